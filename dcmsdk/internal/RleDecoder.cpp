/*
 * Decodes RLE Lossless pixel data in two stages. splitFrames gathers the fragments after the
 * offset table and joins them into one byte buffer per frame. decodeFrame then checks each frame's
 * 64-byte header and unpacks each PackBits segment into its byte lane of the interleaved output.
 * decode zero-fills the output first and truncates back on the first failure, so either all frames
 * are appended or none. Each failure returns one of three conditions naming its stage.
 */
#include "dcmsdk/internal/RleDecoder.h"

#include "dcmsdk/internal/EncapsulatedFrames.h"

#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <algorithm>
#include <cstring>

namespace dcmSDK {

namespace {

makeOFConditionConst(kRleFragments, OFM_dcmdata, 0x1401, OF_error,
                     "RLE fragments do not make up the frames");
makeOFConditionConst(kRleHeader, OFM_dcmdata, 0x1402, OF_error,
                     "RLE frame header does not match the image attributes");
makeOFConditionConst(kRleShortSegment, OFM_dcmdata, 0x1403, OF_error,
                     "RLE segment ends before its plane of the frame is complete");

// The header is a segment count plus 15 offsets, 4 bytes each, which makes 64 bytes. That caps a
// frame at 15 segments; 3 samples of 2 bytes, for example, need 6.
constexpr std::size_t kHeaderBytes = 64;
constexpr std::uint32_t kMaxSegments = 15;

using Fragment = EncapsulatedFrames::Fragment;

std::uint32_t readUint32(const std::uint8_t* data) {
    return static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
           (static_cast<std::uint32_t>(data[2]) << 16) |
           (static_cast<std::uint32_t>(data[3]) << 24);
}

// The fragment indices at which frames start, from the basic offset table: byte offsets from the
// first fragment's item tag, each of which must be the start of a fragment.
bool startsFromOffsetTable(DcmPixelSequence& sequence, const std::vector<std::uint32_t>& itemStarts,
                           std::uint32_t frames, std::vector<std::size_t>& starts) {
    // Item 0 of the sequence is the basic offset table, and it must hold exactly one 32-bit offset
    // per frame.
    DcmPixelItem* table = nullptr;
    Uint8* data = nullptr;
    if (sequence.getItem(table, 0).bad() || table == nullptr ||
        table->getLength() != 4ULL * frames || table->getUint8Array(data).bad() ||
        data == nullptr) {
        return false;
    }
    for (std::uint32_t f = 0; f < frames; ++f) {
        const auto found =
            std::find(itemStarts.begin(), itemStarts.end(), readUint32(data + 4ULL * f));
        // Each offset must equal an item start exactly, and the fragment indices must strictly
        // increase, so frames neither overlap nor repeat.
        if (found == itemStarts.end() ||
            (!starts.empty() && std::size_t(found - itemStarts.begin()) <= starts.back())) {
            return false;
        }
        starts.push_back(static_cast<std::size_t>(found - itemStarts.begin()));
    }
    // The first frame must begin at the first fragment, or leading fragments would belong to no
    // frame.
    return starts.front() == 0;
}

// Groups the fragments into frames: one frame takes them all; otherwise one fragment a frame when
// the counts agree, else the frames the offset table names.
OFCondition splitFrames(DcmPixelSequence& sequence, std::uint32_t frames,
                        std::vector<std::vector<std::uint8_t>>& out) {
    std::vector<Fragment> fragments;
    std::vector<std::uint32_t> itemStarts;
    std::uint64_t position = 0;
    const unsigned long items = sequence.card();
    // Fragments start at item 1. Each item start is the running sum of 8 header bytes plus the
    // length of each earlier fragment; fragments of 100 and 50 bytes start at 0 and 108.
    for (unsigned long i = 1; i < items; ++i) {
        DcmPixelItem* item = nullptr;
        if (sequence.getItem(item, i).bad() || item == nullptr) {
            return kRleFragments;
        }
        Uint8* data = nullptr;
        const Uint32 length = item->getLength();
        // An empty fragment is kept with a null data pointer and length 0.
        if (length != 0 && (item->getUint8Array(data).bad() || data == nullptr)) {
            return kRleFragments;
        }
        fragments.push_back({data, length});
        itemStarts.push_back(static_cast<std::uint32_t>(position));
        position += 8ULL + length;
    }
    if (fragments.empty()) {
        return kRleFragments;
    }
    std::vector<std::size_t> starts;
    if (!EncapsulatedFrames::startsByCount(fragments.size(), frames, starts) &&
        !startsFromOffsetTable(sequence, itemStarts, frames, starts)) {
        return kRleFragments;
    }
    EncapsulatedFrames::join(fragments, starts, out);
    return EC_Normal;
}

// Unpacks one PackBits segment into every stride-th byte of target until `count` bytes are
// written; false when the segment ends first. Bytes past the plane are ignored.
bool unpackSegment(const std::uint8_t* data, std::size_t size, std::uint8_t* target,
                   std::size_t count, std::size_t stride) {
    std::size_t in = 0;
    std::size_t written = 0;
    while (written < count && in < size) {
        // A header byte n of 0 to 127 copies the next n+1 literal bytes. A value of -1 to -127
        // repeats the next byte 1-n times, and -128 is skipped.
        const auto header = static_cast<std::int8_t>(data[in++]);
        if (header >= 0) {
            const std::size_t run = static_cast<std::size_t>(header) + 1;
            if (size - in < run) {
                return false;
            }
            // A run that overshoots the plane is clipped to the bytes still needed, but the input
            // still advances past the whole run.
            const std::size_t take = std::min(run, count - written);
            for (std::size_t k = 0; k < take; ++k) {
                target[(written + k) * stride] = data[in + k];
            }
            in += run;
            written += take;
        } else if (header != -128) {
            if (in == size) {
                return false;
            }
            const std::uint8_t value = data[in++];
            // For a header of -3, the byte is repeated 1 - (-3) = 4 times.
            const std::size_t take =
                std::min(static_cast<std::size_t>(1 - header), count - written);
            for (std::size_t k = 0; k < take; ++k) {
                target[(written + k) * stride] = value;
            }
            written += take;
        }
    }
    return written == count;
}

}  // namespace

OFCondition RleDecoder::decodeFrame(const std::uint8_t* data, std::size_t size, const Frame& frame,
                                    std::uint8_t* target) {
    // There is one segment per byte of each sample: 8-bit RGB gives 3 segments, and 16-bit
    // monochrome gives 2.
    const std::uint32_t segments = frame.samplesPerPixel * frame.bytesPerSample;
    if (size < kHeaderBytes || segments == 0 || segments > kMaxSegments ||
        readUint32(data) != segments) {
        return kRleHeader;
    }
    std::uint32_t offsets[kMaxSegments + 1];
    for (std::uint32_t k = 0; k < segments; ++k) {
        offsets[k] = readUint32(data + 4 + 4 * k);
    }
    // A sentinel after the last offset makes the last segment run to the end of the frame. It is
    // clamped so it fits in 32 bits.
    offsets[segments] = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
    // Segment data cannot start inside the header.
    if (offsets[0] < kHeaderBytes) {
        return kRleHeader;
    }
    for (std::uint32_t k = 0; k < segments; ++k) {
        // Offsets must not decrease and must stay within the frame, so each segment length
        // offsets[k+1] - offsets[k] is in bounds.
        if (offsets[k + 1] < offsets[k] || offsets[k + 1] > size) {
            return kRleHeader;
        }
    }
    const std::size_t pixels = static_cast<std::size_t>(frame.rows) * frame.columns;
    // The stride equals the bytes per pixel, because samples are interleaved and each segment
    // fills one byte position of every pixel.
    const std::size_t stride = segments;
    for (std::uint32_t k = 0; k < segments; ++k) {
        // With 2 bytes per sample, segment 3 belongs to sample 1 at byte 2-1-1 = 0, so it fills
        // the low byte at target offset 2.
        const unsigned sample = k / frame.bytesPerSample;
        // Segments run from the most significant byte; samples are stored little endian.
        const unsigned byte = frame.bytesPerSample - 1 - k % frame.bytesPerSample;
        if (!unpackSegment(data + offsets[k], offsets[k + 1] - offsets[k],
                           target + sample * frame.bytesPerSample + byte, pixels, stride)) {
            return kRleShortSegment;
        }
    }
    return EC_Normal;
}

OFCondition RleDecoder::decode(DcmPixelSequence& sequence, std::uint32_t frames, const Frame& frame,
                               std::vector<std::uint8_t>& out) {
    std::vector<std::vector<std::uint8_t>> split;
    OFCondition status = splitFrames(sequence, frames, split);
    if (status.bad()) {
        return status;
    }
    // This is the size of one decoded frame: 512 x 512 x 1 x 2 gives 524288 bytes.
    const std::size_t frameBytes = static_cast<std::size_t>(frame.rows) * frame.columns *
                                   frame.samplesPerPixel * frame.bytesPerSample;
    // Frames are appended after whatever out already holds.
    const std::size_t start = out.size();
    // Zero-filled first, so that no path through the decode can leave a byte as the heap held it.
    out.resize(start + frameBytes * split.size(), 0);
    for (std::size_t f = 0; f < split.size(); ++f) {
        status = decodeFrame(split[f].data(), split[f].size(), frame,
                             out.data() + start + f * frameBytes);
        if (status.bad()) {
            // On failure, out is truncated back to its prior contents.
            out.resize(start);
            return status;
        }
    }
    return EC_Normal;
}

}  // namespace dcmSDK
