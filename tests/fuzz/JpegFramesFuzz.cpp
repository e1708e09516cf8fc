// The JPEG frame check on a data set built from the fuzzer's bytes: a whole file rarely keeps
// Number of Frames, the offset table and the fragments consistent enough to reach the check's
// walk, so the input gives them as fields:
//   u8   transfer syntax, an index into kSyntaxes
//   u32  Number of Frames, written as its signed decimal text
//   u8   fragment count (at most kMaxFragments)
//   u16  offset table length, then that many table bytes
//   then per fragment: u16 length, then that many bytes
// Fields past the end of the input read as zero and empty.
#include "dcmsdk/internal/JpegFrameCheck.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/PixelItem.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The syntaxes the check walks, and one it leaves alone.
const E_TransferSyntax kSyntaxes[] = {
    EXS_JPEGProcess1,   EXS_JPEGProcess2_4, EXS_JPEGProcess14, EXS_JPEGProcess14SV1,
    EXS_JPEGLSLossless, EXS_JPEGLSLossy,    EXS_RLELossless,
};
const std::size_t kSyntaxCount = sizeof(kSyntaxes) / sizeof(kSyntaxes[0]);
const unsigned kMaxFragments = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bvfuzz::FuzzInput input(data, size);
    const E_TransferSyntax syntax = kSyntaxes[input.u8() % kSyntaxCount];
    const auto frames = static_cast<std::int32_t>(input.u32());
    const unsigned fragments = input.u8() % (kMaxFragments + 1);

    DcmDataset dataset;
    dataset.putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(bvfuzz::pixelItemOf(input.bytes(input.u16())));
    for (unsigned i = 0; i < fragments; ++i) {
        sequence->insert(bvfuzz::pixelItemOf(input.bytes(input.u16())));
    }
    auto* pixels = new DcmPixelData(DCM_PixelData);
    pixels->putOriginalRepresentation(syntax, nullptr, sequence);
    dataset.insert(pixels, true);
    dataset.updateOriginalXfer();
    dcmSDK::JpegFrameCheck::check(dataset);
    return 0;
}
