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
// the frames' bytes, each frame as the plain decoder below gives it; one that fails gives none,
// and the plain decoder refuses the input too. Anything else is a finding.
#include "dcmsdk/internal/RleDecoder.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/PixelItem.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const unsigned kMaxFrames = 8;
const unsigned kMaxFragments = 32;

using Bytes = std::vector<std::uint8_t>;

std::uint32_t le32(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
}

// The bytes of each item of the sequence as it holds them: the offset table first.
std::vector<Bytes> itemsOf(DcmPixelSequence& sequence) {
    std::vector<Bytes> items;
    for (unsigned long i = 0; i < sequence.card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* data = nullptr;
        sequence.getItem(item, i);
        const Uint32 length = item->getLength();
        if (length > 0) {
            item->getUint8Array(data);
        }
        items.push_back(data != nullptr ? Bytes(data, data + length) : Bytes());
    }
    return items;
}

// The frames the fragments make up, written out plainly, apart from the library's code: all of
// them for one frame, one each when there are as many as frames, else those the offset table
// points at (byte offsets from the first fragment's item tag, increasing, the first 0). False
// when they make up none.
bool framesOf(const std::vector<Bytes>& items, std::uint32_t frames, std::vector<Bytes>& out) {
    const std::size_t fragments = items.size() - 1;
    if (fragments == 0) {
        return false;
    }
    std::vector<std::size_t> firsts;
    if (frames == 1) {
        firsts = {0};
    } else if (fragments == frames) {
        for (std::size_t i = 0; i < fragments; ++i) {
            firsts.push_back(i);
        }
    } else {
        const Bytes& table = items[0];
        if (table.size() != 4ULL * frames) {
            return false;
        }
        for (std::uint32_t f = 0; f < frames; ++f) {
            const std::uint32_t offset = le32(table.data() + 4 * f);
            std::uint64_t position = 0;
            std::size_t i = 0;
            while (i < fragments && position < offset) {
                position += 8 + items[1 + i].size();
                ++i;
            }
            if (i == fragments || position != offset || (!firsts.empty() && i <= firsts.back())) {
                return false;
            }
            firsts.push_back(i);
        }
        if (firsts.front() != 0) {
            return false;
        }
    }
    for (std::size_t f = 0; f < firsts.size(); ++f) {
        const std::size_t last = f + 1 < firsts.size() ? firsts[f + 1] : fragments;
        Bytes frame;
        for (std::size_t i = firsts[f]; i < last; ++i) {
            frame.insert(frame.end(), items[1 + i].begin(), items[1 + i].end());
        }
        out.push_back(frame);
    }
    return true;
}

// The first `count` bytes a PackBits segment unpacks to; false when it ends before (a literal run
// must be whole).
bool unpack(const std::uint8_t* data, std::size_t size, std::size_t count, Bytes& plane) {
    plane.clear();
    std::size_t at = 0;
    while (plane.size() < count) {
        if (at == size) {
            return false;
        }
        const int n = static_cast<std::int8_t>(data[at++]);
        if (n >= 0) {
            if (size - at < std::size_t(n) + 1) {
                return false;
            }
            plane.insert(plane.end(), data + at, data + at + n + 1);
            at += std::size_t(n) + 1;
        } else if (n != -128) {
            if (at == size) {
                return false;
            }
            plane.insert(plane.end(), std::size_t(1 - n), data[at++]);
        }
    }
    plane.resize(count);
    return true;
}

// One frame: a 64-byte header (segment count, then its offsets, the first at least 64, none
// before the one above it nor past the frame), then a segment per byte of a sample, most
// significant first; the pixels interleaved, each sample little endian.
bool decodePlainly(const Bytes& frame, const dcmSDK::RleDecoder::Frame& shape, Bytes& out) {
    const std::size_t segments = shape.samplesPerPixel * shape.bytesPerSample;
    if (frame.size() < 64 || le32(frame.data()) != segments) {
        return false;
    }
    std::vector<std::size_t> bounds;
    for (std::size_t k = 0; k < segments; ++k) {
        bounds.push_back(le32(frame.data() + 4 + 4 * k));
    }
    bounds.push_back(frame.size());
    if (bounds[0] < 64) {
        return false;
    }
    for (std::size_t k = 0; k < segments; ++k) {
        if (bounds[k + 1] < bounds[k] || bounds[k + 1] > frame.size()) {
            return false;
        }
    }
    const std::size_t pixels = std::size_t(shape.rows) * shape.columns;
    std::vector<Bytes> planes(segments);
    for (std::size_t k = 0; k < segments; ++k) {
        if (!unpack(frame.data() + bounds[k], bounds[k + 1] - bounds[k], pixels, planes[k])) {
            return false;
        }
    }
    out.clear();
    for (std::size_t p = 0; p < pixels; ++p) {
        for (unsigned sample = 0; sample < shape.samplesPerPixel; ++sample) {
            for (unsigned byte = 0; byte < shape.bytesPerSample; ++byte) {
                const std::size_t segment =
                    sample * shape.bytesPerSample + (shape.bytesPerSample - 1 - byte);
                out.push_back(planes[segment][p]);
            }
        }
    }
    return true;
}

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
    std::vector<Bytes> split;
    bool plain = framesOf(itemsOf(sequence), frames, split);
    const std::size_t frameBytes = expected / frames;
    Bytes decoded;
    for (std::size_t f = 0; plain && f < split.size(); ++f) {
        plain = decodePlainly(split[f], frame, decoded);
        if (plain && status.good() &&
            !std::equal(decoded.begin(), decoded.end(), out.begin() + f * frameBytes)) {
            std::abort();
        }
    }
    if (plain != status.good()) {
        std::abort();
    }
    return 0;
}
