// The library's RLE decoder on a pixel sequence built from the fuzzer's bytes, given as fields so
// that the image attributes, the frame count, the offset table and the fragments reach the
// decoder in every combination:
//   u8   layout: bit 0 three samples a pixel (else one), bit 1 two bytes a sample (else one)
//   u8   rows - 1, u8 columns - 1
//   u8   frames - 1 (at most kMaxFrames)
//   u8   fragment count (at most kMaxFragments)
//   u16  offset table length, then that many table bytes
//   then per fragment: u16 length, then that many bytes
// Fields past the end of the input read as zero and empty. A decode that succeeds gives exactly
// the frames' bytes, one that fails gives none; anything else is a finding.
#include "dcmsdk/internal/RleDecoder.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/PixelItem.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const unsigned kMaxFrames = 8;
const unsigned kMaxFragments = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bvfuzz::FuzzInput input(data, size);
    const std::uint8_t layout = input.u8();
    dcmSDK::RleDecoder::Frame frame;
    frame.samplesPerPixel = (layout & 1) != 0 ? 3 : 1;
    frame.bytesPerSample = (layout & 2) != 0 ? 2 : 1;
    frame.rows = input.u8() + 1U;
    frame.columns = input.u8() + 1U;
    const std::uint32_t frames = input.u8() % kMaxFrames + 1U;
    const unsigned fragments = input.u8() % (kMaxFragments + 1);

    DcmPixelSequence sequence(DCM_PixelSequenceTag);
    sequence.insert(bvfuzz::pixelItemOf(input.bytes(input.u16())));
    for (unsigned i = 0; i < fragments; ++i) {
        sequence.insert(bvfuzz::pixelItemOf(input.bytes(input.u16())));
    }
    std::vector<std::uint8_t> out;
    const OFCondition status = dcmSDK::RleDecoder::decode(sequence, frames, frame, out);
    const std::size_t expected = std::size_t(frames) * frame.rows * frame.columns *
                                 frame.samplesPerPixel * frame.bytesPerSample;
    if (out.size() != (status.good() ? expected : 0)) {
        std::abort();
    }
    return 0;
}
