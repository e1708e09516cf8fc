/*
 * Reads one DICOM file at a time through DCMTK. setFile loads it with DcmFileLoader, which also
 * reports where the pixel value lies, and keeps the parsed file, that position and a text
 * converter reset for the data set and the language. Tag readers find an element in the meta
 * header or the data set and turn it into UTF-8 text or a 16-bit number. Pixels are decoded at
 * most once per file into pixels_, which readDicomPixelPointer hands out and convertToPngFile
 * turns into RGB; storedPixels and placeStoredPixels instead describe undecoded samples in the
 * file. reset clears the per-file state, and every load starts with it.
 */
#include "dcmsdk/dcmReader.h"

#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/DcmLibrary.h"
#include "dcmsdk/DcmPngWriter.h"
#include "dcmsdk/DcmRescale.h"
#include "dcmsdk/internal/DcmFileLoader.h"
#include "dcmsdk/internal/DcmPixelDecoder.h"
#include "dcmsdk/internal/DcmTextConverter.h"
#include "dcmsdk/internal/PixelDataAccess.h"
#include "dcmsdk/internal/StoredSampleLocator.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace dcmSDK {

namespace {

// Binary values longer than this are described by their size instead of listed.
const Uint32 kMaxListedBinaryLength = 1024;

// Attributes of the radiopharmaceutical information that many PET files keep only in the first
// item of (0054,0016).
bool isRadiopharmaceuticalTag(unsigned short group, unsigned short element) {
    // Matches group 0018 with element 0031 or any element from 1070 to 1079.
    return group == 0x0018 && (element == 0x0031 || (element >= 0x1070 && element <= 0x1079));
}

// Values of these VRs are described by their size when longer than kMaxListedBinaryLength; shorter
// ones fall through to getOFStringArray in elementText.
bool isBinaryVR(DcmEVR vr) {
    switch (vr) {
    case EVR_OB:
    case EVR_OW:
    case EVR_OF:
    case EVR_OD:
    case EVR_OL:
    case EVR_ox:
    case EVR_px:
    case EVR_lt:
    case EVR_PixelData:
    case EVR_OverlayData:
    case EVR_UN:
    case EVR_UNKNOWN:
    case EVR_UNKNOWN2B:
        return true;
    default:
        return false;
    }
}

// Unknown-VR values that are plain text (private tags in implicit files) are shown as text.
bool printableBytes(const Uint8* data, Uint32 length, std::string& text) {
    // Trailing spaces and NULs are padding and are dropped before the check. Any remaining byte
    // below 0x20 or at 0x7F and above rejects the whole value, so "AB\x01" fails. A value made
    // only of padding gives empty text and true.
    std::string value(reinterpret_cast<const char*>(data), length);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) {
        value.pop_back();
    }
    for (unsigned char c : value) {
        if (c < 0x20 || c >= 0x7F) {
            return false;
        }
    }
    text = value;
    return true;
}

// Largest prefix of text that fits size - 1 bytes without splitting a UTF-8 character.
std::size_t fittingLength(const std::string& text, std::size_t capacity) {
    // text[capacity] is the first byte left out; stepping back while that byte is a continuation
    // byte (10xxxxxx) puts the cut before a lead byte. Example: "aé" is 61 C3 A9; with capacity 2,
    // text[2] is A9, so the length becomes 1 and only "a" is kept.
    if (text.size() <= capacity) {
        return text.size();
    }
    std::size_t length = capacity;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    return length;
}

}  // namespace

dcmReader::dcmReader() : text_(new DcmTextConverter()) {
    dcmsdk_init();
}

dcmReader::~dcmReader() = default;

void dcmReader::setLanguage(LanguageType language) {
    // The converter is rebuilt for the open file. If that throws, the whole file is dropped, so no
    // file is kept with a converter that does not match it.
    language_ = language;
    if (file_ && file_->getDataset() != nullptr) {
        try {
            text_->reset(*file_->getDataset(), language_);
        } catch (...) {
            reset();
        }
    }
}

void dcmReader::reset() {
    file_.reset();
    pixelValueKnown_ = false;
    // Swapping with an empty vector frees the memory itself, not only the size. Clearing decoded_
    // lets decodePixels try again for the next file. The saved pixel position fields stay, but
    // pixelValueKnown_ being false keeps storedPixels from using them.
    std::vector<std::uint8_t>().swap(pixels_);
    pixelType_ = 0;
    pixelCount_ = 0;
    decoded_ = false;
}

bool dcmReader::setFile(const char* path) {
    // Reset comes first, so any failure leaves the reader without a file.
    reset();
    if (path == nullptr || *path == '\0') {
        return false;
    }
    try {
        // The file is parsed into a local object and moved into file_ only after the load
        // succeeded; if the converter reset after the move throws, the catch drops it again.
        std::unique_ptr<DcmFileFormat> file(new DcmFileFormat());
        DcmFileLoader::PixelValue pixels;
        const OFCondition status = DcmFileLoader::load(path, *file, pixels);
        if (status.bad()) {
            logMessage("dcmReader: %s: %s", path, status.text());
            return false;
        }
        file_ = std::move(file);
        // Saved for storedPixels, which checks them against what DCMTK read.
        pixelValueKnown_ = pixels.known;
        pixelValueSyntax_ = pixels.syntax;
        pixelValueOffset_ = pixels.offset;
        pixelValueLength_ = pixels.length;
        text_->reset(*file_->getDataset(), language_);
        return true;
    } catch (...) {
        logMessage("dcmReader: %s: not readable", path);
        reset();
        return false;
    }
}

DcmElement* dcmReader::findElement(unsigned short group, unsigned short element) {
    if (!file_) {
        return nullptr;
    }
    const DcmTagKey key(group, element);
    // Group 0002 is the file meta information, which DCMTK keeps apart from the data set.
    DcmItem* owner = group == 0x0002 ? static_cast<DcmItem*>(file_->getMetaInfo())
                                     : static_cast<DcmItem*>(file_->getDataset());
    DcmElement* found = nullptr;
    // OFFalse keeps the search at the top level, not inside sequences.
    if (owner == nullptr || owner->findAndGetElement(key, found, OFFalse).bad()) {
        found = nullptr;
    }
    // Only when the tag is missing at the top level, the first item (index 0) of the
    // radiopharmaceutical sequence is searched; if that sequence is absent, found stays null.
    if (found == nullptr && isRadiopharmaceuticalTag(group, element)) {
        DcmItem* item = nullptr;
        if (file_->getDataset()
                ->findAndGetSequenceItem(DCM_RadiopharmaceuticalInformationSequence, item, 0)
                .good() &&
            item != nullptr && item->findAndGetElement(key, found, OFFalse).bad()) {
            found = nullptr;
        }
    }
    // A zero-length element counts as absent, so an empty tag makes readDicomTagString and tagText
    // return false.
    if (found == nullptr || found->getLength() == 0) {
        return nullptr;
    }
    return found;
}

bool dcmReader::elementText(DcmElement& element, std::string& text) {
    const DcmEVR vr = element.ident();
    // Sequences and items have no value of their own to show.
    if (vr == EVR_SQ || vr == EVR_pixelSQ || vr == EVR_item || vr == EVR_na) {
        return false;
    }
    OFString value;
    if (isBinaryVR(vr)) {
        const Uint32 length = element.getLength();
        // The printable-text test comes before the size limit, so a long unknown value made of
        // text is shown whole.
        if (vr == EVR_UN || vr == EVR_UNKNOWN || vr == EVR_UNKNOWN2B) {
            Uint8* data = nullptr;
            if (element.getUint8Array(data).good() && data != nullptr &&
                printableBytes(data, length, text)) {
                return true;
            }
        }
        if (length > kMaxListedBinaryLength) {
            // A 2048-byte value becomes "(2048 bytes)".
            text = "(" + std::to_string(length) + " bytes)";
            return true;
        }
    }
    // OFTrue asks DCMTK to normalise the values; multiple values come back joined by backslashes.
    if (element.getOFStringArray(value, OFTrue).bad()) {
        return false;
    }
    // Conversion goes through the converter that setFile or setLanguage prepared for this file.
    text = text_->toUtf8(std::string(value.c_str(), value.length()), vr);
    return true;
}

bool dcmReader::tagText(unsigned short group, unsigned short element, std::string& text) {
    // The text is emptied at the start and again on an exception, so a false result never leaves
    // partial text.
    text.clear();
    try {
        DcmElement* found = findElement(group, element);
        return found != nullptr && elementText(*found, text);
    } catch (...) {
        text.clear();
        return false;
    }
}

bool dcmReader::readDicomTagString(unsigned short group, unsigned short element, char* buffer,
                                   int size) {
    // With no room even for the terminator nothing is written.
    if (buffer == nullptr || size <= 0) {
        return false;
    }
    // The buffer holds an empty string whenever the tag cannot be read.
    buffer[0] = '\0';
    std::string text;
    if (!tagText(group, element, text)) {
        return false;
    }
    // Example: size 4 and text "abcdé" give capacity 3 and the buffer "abc".
    const std::size_t length = fittingLength(text, static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return true;
}

bool dcmReader::readDicomTagUint16(unsigned short group, unsigned short element,
                                   unsigned short& value) {
    try {
        DcmElement* found = findElement(group, element);
        if (found == nullptr) {
            return false;
        }
        double number = 0.0;
        switch (found->ident()) {
        // Unsigned 16-bit values are returned as they are; the other types go through a double and
        // the range check below. Only the first value (index 0) is read.
        case EVR_US:
        case EVR_xs: {
            Uint16 word = 0;
            if (found->getUint16(word, 0).bad()) {
                return false;
            }
            value = word;
            return true;
        }
        case EVR_SS: {
            Sint16 word = 0;
            if (found->getSint16(word, 0).bad()) {
                return false;
            }
            number = word;
            break;
        }
        case EVR_UL: {
            Uint32 word = 0;
            if (found->getUint32(word, 0).bad()) {
                return false;
            }
            number = word;
            break;
        }
        case EVR_SL: {
            Sint32 word = 0;
            if (found->getSint32(word, 0).bad()) {
                return false;
            }
            number = word;
            break;
        }
        case EVR_IS:
        case EVR_DS: {
            OFString text;
            if (found->getOFString(text, 0, OFTrue).bad()) {
                return false;
            }
            char* end = nullptr;
            // Only the leading number is parsed; text with no number at all is rejected.
            number = std::strtod(text.c_str(), &end);
            if (end == text.c_str()) {
                return false;
            }
            break;
        }
        default:
            return false;
        }
        // NaN, infinities, negatives and values above 65535 are refused; a DS of "12.7" becomes
        // 12, because the cast drops the fraction.
        if (!std::isfinite(number) || number < 0.0 || number > 65535.0) {
            return false;
        }
        value = static_cast<unsigned short>(number);
        return true;
    } catch (...) {
        return false;
    }
}

bool dcmReader::readDicomPixelType(PixelType& type) {
    if (!file_) {
        return false;
    }
    try {
        PixelLayout layout;
        // inspect only checks the layout; nothing is decoded here.
        const OFCondition status = DcmPixelDecoder::inspect(*file_->getDataset(), layout);
        if (status.bad()) {
            logMessage("dcmReader: pixel data refused: %s", status.text());
            return false;
        }
        type = static_cast<PixelType>(layout.outputType);
        return true;
    } catch (...) {
        return false;
    }
}

bool dcmReader::decodePixels() {
    if (decoded_) {
        return pixelCount_ > 0;
    }
    // Marked before trying, so a failed decode is not repeated until the next reset; later calls
    // answer from pixelCount_.
    decoded_ = true;
    if (!file_) {
        return false;
    }
    try {
        PixelLayout layout;
        const OFCondition status = DcmPixelDecoder::decode(*file_->getDataset(), layout, pixels_);
        if (status.bad()) {
            logMessage("dcmReader: pixel data not decoded: %s", status.text());
            std::vector<std::uint8_t>().swap(pixels_);
            return false;
        }
        pixelType_ = layout.outputType;
        pixelCount_ = static_cast<int>(layout.pixelCount());
        return true;
    } catch (...) {
        std::vector<std::uint8_t>().swap(pixels_);
        pixelCount_ = 0;
        return false;
    }
}

char* dcmReader::readDicomPixelPointer(PixelType& type, int& count) {
    // The pointer stays valid until reset runs, which setFile, placeStoredPixels and a failing
    // setLanguage all do.
    count = 0;
    if (!decodePixels()) {
        return nullptr;
    }
    type = static_cast<PixelType>(pixelType_);
    count = pixelCount_;
    return reinterpret_cast<char*>(pixels_.data());
}

namespace {

// The samples of a checked layout whose pixel value the walk found, when they need no decoding.
bool placedSamples(PixelLayout& layout, const DcmFileLoader::PixelValue& value,
                   dcmReader::StoredPixels& stored) {
    // Bytes per sample is bitsAllocated / 8. Example: 2 frames of 512 x 512 at 16 bits give 524288
    // x 2 = 1048576 bytes, which must not exceed the value's length.
    const std::uint64_t bytes = layout.pixelCount() * (layout.bitsAllocated / 8);
    // A value of odd length is no value of 8- or 16-bit samples.
    if (layout.transferSyntax != value.syntax || layout.samplesPerPixel != 1 ||
        layout.outputType == dcmReader::PIXEL_RGB || value.length % 2 != 0 ||
        bytes > value.length || value.length > kMaxBufferBytes) {
        // The walk must have seen the same transfer syntax DCMTK decodes with, and only one-sample
        // monochrome pixels qualify. On false, stored is left as it was.
        return false;
    }
    stored = dcmReader::StoredPixels();
    stored.type = static_cast<dcmReader::PixelType>(layout.outputType);
    stored.count = static_cast<int>(layout.pixelCount());
    stored.bytesPerSample = layout.bitsAllocated / 8;
    stored.offset = value.offset;
    stored.bytes = bytes;
    stored.bitsStored = layout.bitsStored;
    stored.highBit = layout.highBit;
    stored.isSigned = layout.pixelRepresentation != 0;
    return true;
}

}  // namespace

bool dcmReader::placeStoredPixels(const char* path, StoredPixels& stored) {
    // The reader is left without a file, as it does not parse this path itself.
    reset();
    if (path == nullptr || *path == '\0') {
        return false;
    }
    try {
        PixelLayout layout;
        DcmFileLoader::PixelValue value;
        // The file is walked, the layout checked and the samples placed in that order; the first
        // failure stops the chain.
        return StoredSampleLocator::locate(path, layout, value) &&
               DcmPixelDecoder::checkLayout(layout).good() && placedSamples(layout, value, stored);
    } catch (...) {
        return false;
    }
}

bool dcmReader::storedPixels(StoredPixels& stored) {
    if (!file_ || !pixelValueKnown_) {
        return false;
    }
    try {
        DcmDataset& dataset = *file_->getDataset();
        PixelLayout layout;
        DcmFileLoader::PixelValue value;
        // Rebuilt from the position setFile saved.
        value.known = true;
        value.syntax = static_cast<E_TransferSyntax>(pixelValueSyntax_);
        value.offset = pixelValueOffset_;
        value.length = pixelValueLength_;
        // DCMTK must have read the same element the walk found.
        DcmPixelData* pixelData = findPixelData(dataset);
        // The lengths must match, so the value the walk found and DCMTK's pixel element agree.
        return DcmPixelDecoder::inspect(dataset, layout).good() && pixelData != nullptr &&
               pixelData->getLength() == pixelValueLength_ && placedSamples(layout, value, stored);
    } catch (...) {
        return false;
    }
}

void dcmReader::storedToValues(const StoredPixels& stored, const char* samples, std::size_t count,
                               char* values) {
    PixelLayout layout;
    // Only the fields storedValues reads are filled; bytesPerSample 2 gives 16 bits allocated.
    layout.bitsAllocated = static_cast<std::uint16_t>(stored.bytesPerSample * 8);
    layout.bitsStored = stored.bitsStored;
    layout.highBit = stored.highBit;
    layout.pixelRepresentation = stored.isSigned ? 1 : 0;
    DcmPixelDecoder::storedValues(layout, reinterpret_cast<const std::uint8_t*>(samples), count,
                                  reinterpret_cast<std::uint8_t*>(values));
}

bool dcmReader::convertToPngFile(const char* path, bool useFileWindow) {
    // decodePixels fails without an open file, so file_ is not null below.
    if (path == nullptr || !decodePixels()) {
        return false;
    }
    try {
        DcmDataset* dataset = file_->getDataset();
        Uint16 rows = 0;
        Uint16 columns = 0;
        dataset->findAndGetUint16(DCM_Rows, rows);
        dataset->findAndGetUint16(DCM_Columns, columns);
        const std::size_t pixels = static_cast<std::size_t>(rows) * columns;
        // Rows or columns that cannot be read stay 0 and end here. Only the first frame is
        // written: rows x columns must not exceed the decoded count.
        if (pixels == 0 || pixels > static_cast<std::size_t>(pixelCount_)) {
            return false;
        }
        std::vector<std::uint8_t> rgb(pixels * 3);
        if (pixelType_ == PIXEL_RGB) {
            // Colour pixels are copied as they lie, three bytes each.
            std::copy(pixels_.begin(), pixels_.begin() + static_cast<std::ptrdiff_t>(pixels * 3),
                      rgb.begin());
        } else {
            Uint16 representation = 0;
            dataset->findAndGetUint16(DCM_PixelRepresentation, representation);
            Float64 slope = 1.0;
            Float64 intercept = 0.0;
            if (dataset->findAndGetFloat64(DCM_RescaleSlope, slope).bad()) {
                slope = 1.0;
            }
            if (dataset->findAndGetFloat64(DCM_RescaleIntercept, intercept).bad()) {
                intercept = 0.0;
            }
            // Slope and intercept from the file pass through usableRescaleSlope and
            // usableRescaleIntercept before use; missing ones keep 1 and 0.
            slope = usableRescaleSlope(slope);
            intercept = usableRescaleIntercept(intercept);
            std::vector<double> values(pixels);
            for (std::size_t i = 0; i < pixels; ++i) {
                double stored = 0.0;
                if (pixelType_ == PIXEL_UINT8) {
                    stored =
                        representation != 0 ? static_cast<std::int8_t>(pixels_[i]) : pixels_[i];
                } else {
                    // Decoded 16-bit samples are little-endian; Pixel Representation decides
                    // whether they are signed.
                    const std::uint16_t word =
                        static_cast<std::uint16_t>(pixels_[2 * i] | (pixels_[2 * i + 1] << 8));
                    stored = representation != 0 ? static_cast<std::int16_t>(word) : word;
                }
                values[i] = stored * slope + intercept;
            }
            Float64 centre = 0.0;
            Float64 width = 0.0;
            double low = 0.0;
            double high = 0.0;
            if (useFileWindow && dataset->findAndGetFloat64(DCM_WindowCenter, centre).good() &&
                dataset->findAndGetFloat64(DCM_WindowWidth, width).good() && width >= 1.0) {
                // Example: centre 40 and width 400 give low = 40 - 0.5 - 199.5 = -160 and high =
                // 40 - 0.5 + 199.5 = 239. A missing window or a width below 1 falls back to the
                // frame's minimum and maximum.
                low = centre - 0.5 - (width - 1.0) / 2.0;
                high = centre - 0.5 + (width - 1.0) / 2.0;
            } else {
                const auto range = std::minmax_element(values.begin(), values.end());
                low = *range.first;
                high = *range.second;
            }
            OFString photometric;
            dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
            const bool inverted = photometric == "MONOCHROME1";
            // A flat range (width 1, or equal minimum and maximum) uses span 1, so every pixel
            // maps to 0 instead of dividing by zero.
            const double span = high > low ? high - low : 1.0;
            for (std::size_t i = 0; i < pixels; ++i) {
                const double scaled =
                    std::min(255.0, std::max(0.0, (values[i] - low) / span * 255.0));
                // Scaled values are clamped to 0..255 and rounded by adding 0.5; MONOCHROME1 then
                // turns the scale around so that low values are white.
                std::uint8_t grey = static_cast<std::uint8_t>(scaled + 0.5);
                if (inverted) {
                    grey = static_cast<std::uint8_t>(255 - grey);
                }
                rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey;
            }
        }
        // A registered PNG routine takes precedence over the built-in writer.
        if (SavePngCallback savePng = getSavePngCallback()) {
            return savePng(columns, rows, rgb.data(), path);
        }
        return DcmPngWriter::write(columns, rows, rgb.data(), path);
    } catch (...) {
        return false;
    }
}

}  // namespace dcmSDK
