/*
 * Converts a data set's pixel data to an uncompressed form so it can be written in a target
 * transfer syntax. toUncompressed reads the whole data set into memory and sizes the decoded image
 * from Rows, Columns, Samples per Pixel, Bits Allocated and Number of Frames. It refuses
 * encapsulated data past kMaxBufferBytes before decoding anything. JPEG 2000 and RLE sequences go
 * to decodeHere, which runs the library's own decoder, swaps in a new native Pixel Data element,
 * and adjusts Photometric Interpretation and Planar Configuration. Everything else runs
 * JpegFrameCheck and then DCMTK's chooseRepresentation, and both paths end by asking DCMTK whether
 * the target can now be written.
 */
#include "dcmsdk/internal/DcmTranscoder.h"

#include "dcmsdk/DcmLibrary.h"
#include "dcmsdk/internal/Jpeg2000Decoder.h"
#include "dcmsdk/internal/JpegFrameCheck.h"
#include "dcmsdk/internal/PixelDataAccess.h"
#include "dcmsdk/internal/RleDecoder.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>

#include <cstdint>
#include <vector>

namespace dcmSDK {

namespace {

// Returned only by this file: kTooLarge before any decoding, kNotDecodable for an unsupported Bits
// Allocated or a data set that still cannot be written in the target.
makeOFConditionConst(kTooLarge, OFM_dcmdata, 0x1301, OF_error,
                     "Image larger than the single-buffer limit");
makeOFConditionConst(kNotDecodable, OFM_dcmdata, 0x1302, OF_error,
                     "Pixel data does not decode to an uncompressed syntax");

// Gives fallback when the attribute is absent or does not read as a 16-bit value.
std::uint16_t uint16Of(DcmDataset& dataset, const DcmTagKey& key, std::uint16_t fallback) {
    Uint16 value = 0;
    return dataset.findAndGetUint16(key, value).good() ? value : fallback;
}

// The image attributes that size the decoded pixel data.
struct Extent {
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t bitsAllocated = 0;
    std::uint32_t frames = 1;

    // A missing Rows, Columns or Bits Allocated gives 0, which makes decodedBytes 0; a missing
    // Samples per Pixel gives 1.
    explicit Extent(DcmDataset& dataset)
        : rows(uint16Of(dataset, DCM_Rows, 0)), columns(uint16Of(dataset, DCM_Columns, 0)),
          samplesPerPixel(uint16Of(dataset, DCM_SamplesPerPixel, 1)),
          bitsAllocated(uint16Of(dataset, DCM_BitsAllocated, 0)) {
        // A Number of Frames that is missing, unreadable, zero, negative or 1 leaves frames at 1.
        Sint32 count = 1;
        if (dataset.findAndGetSint32(DCM_NumberOfFrames, count).good() && count > 1) {
            frames = static_cast<std::uint32_t>(count);
        }
    }

    // Rounds up to whole bytes: 8 bits give 1, and 12 or 16 give 2.
    unsigned bytesPerSample() const { return (bitsAllocated + 7U) / 8U; }

    // The frame description of a decoder of the library's own.
    template <typename Frame> Frame frameOf() const {
        Frame frame;
        frame.rows = rows;
        frame.columns = columns;
        frame.samplesPerPixel = samplesPerPixel;
        frame.bytesPerSample = bytesPerSample();
        return frame;
    }

    // The first factor is 64-bit, so the product cannot wrap: 512 x 512 x 3 samples x 2 bytes x 10
    // frames gives 15,728,640.
    std::uint64_t decodedBytes() const {
        return static_cast<std::uint64_t>(rows) * columns * samplesPerPixel * bytesPerSample() *
               frames;
    }
};

// Puts the frames, decoded by the library's own decoder of the syntax, in place of the
// encapsulated ones. A JPEG 2000 code stream undoes its own colour transform, so YBR_ICT and
// YBR_RCT samples come out as interleaved RGB; RLE keeps the photometric interpretation.
OFCondition decodeHere(DcmDataset& dataset, DcmPixelSequence& sequence, const Extent& extent) {
    // The decoders write one or two bytes a sample, and the new element is typed OB or OW from
    // that.
    if (extent.bitsAllocated != 8 && extent.bitsAllocated != 16) {
        return kNotDecodable;
    }
    std::vector<std::uint8_t> samples;
    OFCondition status =
        isJpeg2000(dataset.getOriginalXfer())
            ? Jpeg2000Decoder::decode(sequence, extent.frames,
                                      extent.frameOf<Jpeg2000Decoder::Frame>(), samples)
            : RleDecoder::decode(sequence, extent.frames, extent.frameOf<RleDecoder::Frame>(),
                                 samples);
    if (status.bad()) {
        return status;
    }
    // Owned here until insert succeeds, which is why each failure before that deletes it.
    auto* pixels = new DcmPixelData(DCM_PixelData);
    if (extent.bytesPerSample() == 2) {
        pixels->setVR(EVR_OW);
        // Two-byte samples are passed as words, half as many as there are bytes.
        status = pixels->putUint16Array(reinterpret_cast<const Uint16*>(samples.data()),
                                        static_cast<unsigned long>(samples.size() / 2));
    } else {
        pixels->setVR(EVR_OB);
        status = pixels->putUint8Array(samples.data(), static_cast<unsigned long>(samples.size()));
    }
    std::vector<std::uint8_t>().swap(samples);
    if (status.bad()) {
        delete pixels;
        return status;
    }
    // The true flag has the new element take the place of the existing Pixel Data.
    status = dataset.insert(pixels, true);
    if (status.bad()) {
        delete pixels;
        return status;
    }
    OFString photometric;
    dataset.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    if (photometric == "YBR_ICT" || photometric == "YBR_RCT") {
        dataset.putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    }
    // The decoders interleave samples, so a colour image is marked interleaved whatever the
    // encapsulated form declared.
    if (extent.samplesPerPixel > 1) {
        dataset.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    }
    return EC_Normal;
}

}  // namespace

OFCondition DcmTranscoder::toUncompressed(DcmDataset& dataset, E_TransferSyntax target) {
    // Everything is brought into memory first, so the pixel items and attributes read below are
    // available.
    dataset.loadAllDataIntoMemory();
    DcmPixelSequence* sequence = encapsulatedPixels(dataset);
    const Extent extent(dataset);
    // Only encapsulated pixel data is size-checked, and this happens before any frame is decoded.
    if (sequence != nullptr && extent.decodedBytes() > kMaxBufferBytes) {
        return kTooLarge;
    }
    // Without an encapsulated sequence the DCMTK path is taken, even when the syntax is JPEG 2000
    // or RLE.
    if (sequence != nullptr &&
        (isJpeg2000(dataset.getOriginalXfer()) || dataset.getOriginalXfer() == EXS_RLELossless)) {
        OFCondition status = decodeHere(dataset, *sequence, extent);
        if (status.bad()) {
            return status;
        }
    } else {
        OFCondition status = JpegFrameCheck::check(dataset);
        if (status.bad()) {
            return status;
        }
        status = dataset.chooseRepresentation(target, nullptr);
        if (status.bad()) {
            return status;
        }
        // Drops the compressed representation, so only the chosen one stays in memory.
        dataset.removeAllButCurrentRepresentations();
    }
    return dataset.canWriteXfer(target) ? EC_Normal : kNotDecodable;
}

}  // namespace dcmSDK
