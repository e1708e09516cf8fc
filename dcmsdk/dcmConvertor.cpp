/*
 * Turns a fixed-layout record of pixels and texts into a Secondary Capture DICOM file. convert
 * checks the record and copies the patient, study and modality attributes of an optional source
 * file through copySource. It then fills the series, instance, geometry and pixel attributes from
 * the record. The file is written under a partial name, which is then hard-linked to the output
 * path, so an existing output is never replaced. Text fields are fixed arrays, read by field up to
 * their first NUL.
 */
#include "dcmsdk/dcmConvertor.h"

#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/DcmLibrary.h"
#include "dcmsdk/DcmNames.h"
#include "dcmsdk/internal/DcmFileLoader.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace dcmSDK {

// The record crosses a boundary as raw bytes. Its size and offsets are pinned, so a change to the
// struct fails to compile instead of misreading fields.
static_assert(sizeof(PIXEL_Mem_ConvertorData) == 3264, "the record is exchanged as 3264 bytes");
static_assert(offsetof(PIXEL_Mem_ConvertorData, pixels) == 1024 &&
                  offsetof(PIXEL_Mem_ConvertorData, sameSeries) == 1032 &&
                  offsetof(PIXEL_Mem_ConvertorData, sourcePath) == 1033 &&
                  offsetof(PIXEL_Mem_ConvertorData, seriesText) == 2057 &&
                  offsetof(PIXEL_Mem_ConvertorData, seriesText2) == 2313 &&
                  offsetof(PIXEL_Mem_ConvertorData, instanceText) == 2569 &&
                  offsetof(PIXEL_Mem_ConvertorData, instanceNumber) == 2825 &&
                  offsetof(PIXEL_Mem_ConvertorData, seriesDescription) == 2925 &&
                  offsetof(PIXEL_Mem_ConvertorData, seriesNumber) == 3025 &&
                  offsetof(PIXEL_Mem_ConvertorData, date) == 3125 &&
                  offsetof(PIXEL_Mem_ConvertorData, time) == 3155 &&
                  offsetof(PIXEL_Mem_ConvertorData, rows) == 3188 &&
                  offsetof(PIXEL_Mem_ConvertorData, windowWidth) == 3196 &&
                  offsetof(PIXEL_Mem_ConvertorData, spacingX) == 3204 &&
                  offsetof(PIXEL_Mem_ConvertorData, origin) == 3212 &&
                  offsetof(PIXEL_Mem_ConvertorData, rowDirection) == 3224 &&
                  offsetof(PIXEL_Mem_ConvertorData, columnDirection) == 3236 &&
                  offsetof(PIXEL_Mem_ConvertorData, highBit) == 3248 &&
                  offsetof(PIXEL_Mem_ConvertorData, rescaleSlope) == 3252 &&
                  offsetof(PIXEL_Mem_ConvertorData, rescaleIntercept) == 3256 &&
                  offsetof(PIXEL_Mem_ConvertorData, isSigned) == 3260,
              "the record's writers use fixed offsets");

namespace {

// The patient and study attributes that make the new image part of the source's study.
const DcmTagKey kCopied[] = {
    DCM_SpecificCharacterSet,
    DCM_PatientName,
    DCM_PatientID,
    DCM_PatientBirthDate,
    DCM_PatientSex,
    DCM_PatientAge,
    DCM_StudyInstanceUID,
    DCM_StudyDate,
    DCM_StudyTime,
    DCM_ReferringPhysicianName,
    DCM_StudyID,
    DCM_AccessionNumber,
    DCM_StudyDescription,
    DCM_FrameOfReferenceUID,
};
// Attributes the images of this kind must carry, even when empty.
const DcmTagKey kRequired[] = {
    DCM_PatientName,    DCM_PatientID, DCM_PatientBirthDate,       DCM_PatientSex,
    DCM_StudyDate,      DCM_StudyTime, DCM_ReferringPhysicianName, DCM_StudyID,
    DCM_AccessionNumber};

// A field that fills its whole array without a NUL is read to the array's end and never past it.
std::string field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

bool isInteger(const std::string& text) {
    // At most twelve characters, made of an optional leading minus and digits. "-12" and "0042"
    // pass, while "-", "+5" and "1.0" fail, and callers then write the attribute empty.
    if (text.empty() || text.size() > 12) {
        return false;
    }
    std::size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size()) {
        return false;
    }
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// Seven significant digits: all a float carries.
std::string decimal(float value) {
    char text[32];
    // For example, 0.5 gives "0.5" and 1234567.8 gives "1234568".
    std::snprintf(text, sizeof(text), "%.7g", static_cast<double>(value));
    return text;
}

// A zero vector is no direction: the record then gives no place for the image.
bool isDirection(const float* values) {
    return values[0] != 0.0f || values[1] != 0.0f || values[2] != 0.0f;
}

std::string vector3(const float* values) {
    // Backslashes separate the values of a multi-valued DICOM string, as in "1\0\0".
    return decimal(values[0]) + "\\" + decimal(values[1]) + "\\" + decimal(values[2]);
}

void copySource(const std::string& path, DcmDataset& target) {
    DcmFileFormat source;
    // With no path, or a file that fails to load, nothing is copied and the target stays as it
    // was.
    if (path.empty() || DcmFileLoader::load(path, source).bad()) {
        return;
    }
    DcmDataset* dataset = source.getDataset();
    for (const DcmTagKey& key : kCopied) {
        DcmElement* element = nullptr;
        if (dataset->findAndGetElement(key, element).good() && element != nullptr) {
            // The clone is inserted with replace set, so it overwrites a value already in the
            // target.
            target.insert(static_cast<DcmElement*>(element->clone()), true);
        }
    }
    OFString modality;
    // An empty modality is not copied, which leaves the "OT" default below to apply.
    if (dataset->findAndGetOFString(DCM_Modality, modality).good() && !modality.empty()) {
        target.putAndInsertOFStringArray(DCM_Modality, modality);
    }
}

}  // namespace

bool dcmConvertor::convert(const PIXEL_Mem_ConvertorData* data) {
    // Rows and columns must fit the 16-bit Rows and Columns attributes. The highBit field selects
    // the pixel layout, and only kGrey16 and kRgb8 are accepted.
    if (data == nullptr || data->pixels == nullptr || data->rows <= 0 || data->columns <= 0 ||
        data->rows > 65535 || data->columns > 65535 ||
        (data->highBit != kGrey16 && data->highBit != kRgb8)) {
        logMessage("convert: unusable conversion record");
        return false;
    }
    const std::string output = field(data->outputPath, sizeof(data->outputPath));
    // An output that already exists is refused here, before any work is done.
    if (output.empty() || access(output.c_str(), F_OK) == 0) {
        logMessage("convert: %s exists or is not named", output.c_str());
        return false;
    }
    const bool rgb = data->highBit == kRgb8;
    // Both sides are at most 65535, so the product stays below 2^32 and the byte count cannot
    // overflow. For example, 512 x 512 grey gives 524288 bytes.
    const unsigned long long pixelCount = static_cast<unsigned long long>(data->rows) *
                                          static_cast<unsigned long long>(data->columns);
    const unsigned long long bytes = pixelCount * (rgb ? 3ULL : 2ULL);
    if (bytes > kMaxBufferBytes) {
        logMessage("convert: image larger than the single-buffer limit");
        return false;
    }
    dcmsdk_init();
    DcmFileFormat file;
    DcmDataset& dataset = *file.getDataset();
    copySource(field(data->sourcePath, sizeof(data->sourcePath)), dataset);
    OFString study;
    // A missing or invalid study UID is replaced by a fresh one.
    if (dataset.findAndGetOFString(DCM_StudyInstanceUID, study).bad() ||
        !DcmNames::isValidUid(study.c_str())) {
        dataset.putAndInsertString(DCM_StudyInstanceUID, DcmNames::newUid().c_str());
    }
    for (const DcmTagKey& key : kRequired) {
        // These attributes are written empty rather than left out when the source gave none.
        if (!dataset.tagExists(key)) {
            dataset.insertEmptyElement(key);
        }
    }
    if (!dataset.tagExists(DCM_Modality)) {
        dataset.putAndInsertString(DCM_Modality, "OT");
    }
    // With sameSeries set, the UID comes from uidFromText over the study text read above, then
    // "|", seriesText, "|" and seriesText2. Otherwise each image gets a new series UID.
    const std::string seriesUid =
        data->sameSeries != 0
            ? DcmNames::uidFromText(study.c_str() + std::string("|") +
                                    field(data->seriesText, sizeof(data->seriesText)) + "|" +
                                    field(data->seriesText2, sizeof(data->seriesText2)))
            : DcmNames::newUid();
    const std::string sopUid = DcmNames::newUid();
    const std::string date = field(data->date, sizeof(data->date));
    const std::string time = field(data->time, sizeof(data->time));
    const std::string instanceNumber = field(data->instanceNumber, sizeof(data->instanceNumber));
    const std::string seriesNumber = field(data->seriesNumber, sizeof(data->seriesNumber));
    std::string description = field(data->seriesDescription, sizeof(data->seriesDescription));
    // Cut to 64 characters, the longest a Long String value holds.
    if (description.size() > 64) {
        description.resize(64);
    }

    dataset.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    dataset.putAndInsertString(DCM_SOPInstanceUID, sopUid.c_str());
    dataset.putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
    // A number that is not a plain integer is written empty.
    dataset.putAndInsertString(DCM_SeriesNumber,
                               isInteger(seriesNumber) ? seriesNumber.c_str() : "");
    dataset.putAndInsertString(DCM_SeriesDescription, description.c_str());
    dataset.putAndInsertString(DCM_ConversionType, "WSD");
    dataset.putAndInsertString(DCM_InstanceNumber,
                               isInteger(instanceNumber) ? instanceNumber.c_str() : "");
    dataset.putAndInsertString(DCM_PatientOrientation, "");
    if (!dataset.tagExists(DCM_Laterality)) {
        dataset.insertEmptyElement(DCM_Laterality);
    }
    // Only an eight-character date (YYYYMMDD) and a six-character time (HHMMSS) are written. Any
    // other length leaves both the content and the capture date or time out.
    if (date.size() == 8) {
        dataset.putAndInsertString(DCM_ContentDate, date.c_str());
        dataset.putAndInsertString(DCM_DateOfSecondaryCapture, date.c_str());
    }
    if (time.size() == 6) {
        dataset.putAndInsertString(DCM_ContentTime, time.c_str());
        dataset.putAndInsertString(DCM_TimeOfSecondaryCapture, time.c_str());
    }
    if (data->spacingX > 0.0f && data->spacingY > 0.0f) {
        // Pixel Spacing gives the row spacing first, so spacingX 0.5 and spacingY 0.8 give
        // "0.8\0.5". Both spacings must be positive.
        const std::string spacing = decimal(data->spacingY) + "\\" + decimal(data->spacingX);
        dataset.putAndInsertString(DCM_PixelSpacing, spacing.c_str());
    }
    // Position and orientation are written together, and only when both directions are non-zero;
    // the origin itself is not checked.
    if (isDirection(data->rowDirection) && isDirection(data->columnDirection)) {
        dataset.putAndInsertString(DCM_ImagePositionPatient, vector3(data->origin).c_str());
        dataset.putAndInsertString(
            DCM_ImageOrientationPatient,
            (vector3(data->rowDirection) + "\\" + vector3(data->columnDirection)).c_str());
    }

    dataset.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(data->rows));
    dataset.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(data->columns));
    // RGB samples are interleaved per pixel at 8 bits each, and bytes counts them. Grey pixels are
    // 16 bits each, signed when isSigned is set, and pixelCount counts those words.
    if (rgb) {
        dataset.putAndInsertUint16(DCM_SamplesPerPixel, 3);
        dataset.putAndInsertString(DCM_PhotometricInterpretation, "RGB");
        dataset.putAndInsertUint16(DCM_PlanarConfiguration, 0);
        dataset.putAndInsertUint16(DCM_BitsAllocated, 8);
        dataset.putAndInsertUint16(DCM_BitsStored, 8);
        dataset.putAndInsertUint16(DCM_HighBit, 7);
        dataset.putAndInsertUint16(DCM_PixelRepresentation, 0);
        dataset.putAndInsertUint8Array(DCM_PixelData, static_cast<const Uint8*>(data->pixels),
                                       static_cast<unsigned long>(bytes));
    } else {
        dataset.putAndInsertUint16(DCM_SamplesPerPixel, 1);
        dataset.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        dataset.putAndInsertUint16(DCM_BitsAllocated, 16);
        dataset.putAndInsertUint16(DCM_BitsStored, 16);
        dataset.putAndInsertUint16(DCM_HighBit, 15);
        dataset.putAndInsertUint16(DCM_PixelRepresentation, data->isSigned != 0 ? 1 : 0);
        dataset.putAndInsertUint16Array(DCM_PixelData, static_cast<const Uint16*>(data->pixels),
                                        static_cast<unsigned long>(pixelCount));
        // A zero slope becomes 1, so a record that leaves it unset maps stored values unchanged.
        const float slope = data->rescaleSlope != 0.0f ? data->rescaleSlope : 1.0f;
        dataset.putAndInsertString(DCM_RescaleIntercept, decimal(data->rescaleIntercept).c_str());
        dataset.putAndInsertString(DCM_RescaleSlope, decimal(slope).c_str());
        dataset.putAndInsertString(DCM_RescaleType, "US");
        // A window narrower than 1 is left out.
        if (data->windowWidth >= 1.0f) {
            dataset.putAndInsertString(DCM_WindowCenter, decimal(data->windowCentre).c_str());
            dataset.putAndInsertString(DCM_WindowWidth, decimal(data->windowWidth).c_str());
        }
    }

    // Written beside the target and then linked to its name, which fails rather than replace a
    // file that appeared meanwhile.
    const std::string partial = output + ".part" + std::to_string(getpid()) + "-" +
                                std::to_string(reinterpret_cast<std::uintptr_t>(data));
    const OFCondition status = file.saveFile(OFFilename(partial.c_str()), EXS_LittleEndianExplicit,
                                             EET_ExplicitLength, EGL_recalcGL, EPD_withoutPadding);
    if (status.bad()) {
        logMessage("convert: cannot write %s: %s", output.c_str(), status.text());
        // A failed write removes whatever partial file it left.
        unlink(partial.c_str());
        return false;
    }
    const bool linked = link(partial.c_str(), output.c_str()) == 0;
    // The partial name is removed in both cases. On success the output remains the file's only
    // name, and on failure nothing is left behind.
    unlink(partial.c_str());
    if (!linked) {
        logMessage("convert: %s exists or cannot be created", output.c_str());
    }
    return linked;
}

}  // namespace dcmSDK
