#pragma once

#include "dcmsdk/internal/EncapsulatedFrames.h"

#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/ofstd/ofcond.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dcmSDK {

// Decodes the RLE Lossless frames of an encapsulated pixel sequence in place of DCMTK's decoder,
// which passes a segment that ends early with a warning and leaves the rest of its buffer as the
// heap held it. A frame is a 64-byte header (the segment count and fifteen offsets, little
// endian) and one PackBits segment per byte of each sample, most significant byte first; every
// segment must give a whole plane of the frame, or the pixel data is refused with the reason.
class RleDecoder {
public:
    using Frame = EncapsulatedFrames::Shape;

    // Appends frames x rows x columns pixels to out: samples interleaved, little endian, in
    // bytesPerSample bytes each. Nothing is appended on failure.
    static OFCondition decode(DcmPixelSequence& sequence, std::uint32_t frames, const Frame& frame,
                              std::vector<std::uint8_t>& out);
    // One frame's bytes (header and segments) into target, which holds rows x columns x
    // samplesPerPixel x bytesPerSample bytes.
    static OFCondition decodeFrame(const std::uint8_t* data, std::size_t size, const Frame& frame,
                                   std::uint8_t* target);
};

}  // namespace dcmSDK
