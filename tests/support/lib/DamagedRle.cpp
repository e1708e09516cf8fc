/*
 * Builds an RLE Lossless RGB file whose frame has one PackBits segment cut short. It writes a
 * plain fixture through DicomFixture, loads it back, and joins its fragments into one frame. It
 * then checks the RLE header for three segments and removes the tail of the chosen segment from a
 * run boundary onward. Finally it shifts the header offsets of the later segments, splits the
 * frame into two even fragments, and saves it again. Any failing DCMTK condition ends the work,
 * and its text goes to error.
 */
#include "tests/support/lib/DamagedRle.h"

#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/EncapsulatedPixels.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <cstddef>
#include <vector>

namespace bvtest {

namespace {

using Bytes = EncapsulatedPixels::Bytes;

// Reads a little-endian 32-bit word; callers read only within the first 16 bytes, after checking
// for at least 64.
std::uint32_t readUint32(const Bytes& data, std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
           (static_cast<std::uint32_t>(data[at + 2]) << 16) |
           (static_cast<std::uint32_t>(data[at + 3]) << 24);
}

// The frame as the encoder wrote it: every fragment of the pixel sequence, joined.
bool encodedFrame(DcmDataset& dataset, Bytes& frame) {
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad() ||
        static_cast<DcmPixelData*>(element)
            ->getEncapsulatedRepresentation(EXS_RLELossless, nullptr, sequence)
            .bad() ||
        sequence == nullptr) {
        return false;
    }
    // Item 0 of an encapsulated pixel sequence is the Basic Offset Table, so the frame's bytes
    // start at item 1.
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* data = nullptr;
        if (sequence->getItem(item, i).bad() || item->getUint8Array(data).bad()) {
            return false;
        }
        frame.insert(frame.end(), data, data + item->getLength());
    }
    return true;
}

// Where the PackBits segment starting at `from` has given `wanted` bytes: the end of the run that
// reaches them.
std::size_t runBoundaryAfter(const Bytes& frame, std::size_t from, std::size_t wanted) {
    // A PackBits header n from 0 to 127 is followed by n + 1 literal bytes. A header from -1 to
    // -127 repeats the next byte 1 - n times, so 0xFD (-3) gives 4 bytes in 2. A header of -128
    // gives nothing. The loop stops at the end of the first run that brings given to wanted or
    // past it.
    std::size_t at = from;
    std::size_t given = 0;
    while (given < wanted && at < frame.size()) {
        const auto header = static_cast<std::int8_t>(frame[at]);
        if (header >= 0) {
            given += static_cast<std::size_t>(header) + 1;
            at += static_cast<std::size_t>(header) + 2;
        } else if (header != -128) {
            given += static_cast<std::size_t>(1 - header);
            at += 2;
        } else {
            at += 1;
        }
    }
    return at;
}

}  // namespace

bool DamagedRle::write(const std::string& path, std::string* error) const {
    DicomFixture fixture;
    fixture.rows = side;
    fixture.columns = side;
    fixture.pixels = DicomFixture::Pixels::RGB8;
    fixture.transferSyntax = EXS_RLELossless;
    fixture.studyInstanceUID = "1.2.826.0.1.3680043.10.1";
    // Fixed UIDs, so every file written has the same study, series and instance identifiers.
    fixture.seriesInstanceUID = "1.2.826.0.1.3680043.10.1.1";
    fixture.sopInstanceUID = "1.2.826.0.1.3680043.10.1.1.1";
    // Each row one colour, so that every segment is a run a row and the file stays small.
    for (std::size_t row = 0; row < side; ++row) {
        for (std::size_t pixel = 0; pixel < side; ++pixel) {
            for (int channel = 0; channel < 3; ++channel) {
                // Channel values step by 7 per row and are offset by 60 per channel; for example,
                // row 2 gives green (14 + 60) % 256 = 74.
                fixture.samples.push_back(static_cast<int>((row * 7 + 60 * channel) % 256));
            }
        }
    }
    if (!fixture.write(path, error)) {
        return false;
    }
    DcmFileFormat file;
    OFCondition status = file.loadFile(path.c_str());
    Bytes frame;
    // The RLE header takes 64 bytes, and its first word is the segment count; 8-bit RGB must give
    // 3 segments.
    if (status.good() && (!encodedFrame(*file.getDataset(), frame) || frame.size() < 64 ||
                          readUint32(frame, 0) != 3)) {
        status = EC_CorruptedData;
    }
    if (status.good()) {
        const std::size_t plane = std::size_t(side) * side;
        // The frame size serves as a fourth offset, so offsets[cutSegment + 1] is the end of the
        // cut segment even when that segment is the last one.
        std::uint32_t offsets[4] = {readUint32(frame, 4), readUint32(frame, 8),
                                    readUint32(frame, 12), std::uint32_t(frame.size())};
        // An out-of-range choice falls back to the blue segment.
        const int cutSegment = shortSegment < 0 || shortSegment > 2 ? 2 : shortSegment;
        // With side 100 and keptFraction 0.8, wanted is 8000 of the plane's 10000 bytes; the cut
        // lands at the end of the run that reaches them.
        const std::size_t cut = runBoundaryAfter(frame, offsets[cutSegment],
                                                 static_cast<std::size_t>(plane * keptFraction));
        // The header's offsets move with the segments after the cut one.
        const std::uint32_t removed = offsets[cutSegment + 1] - std::uint32_t(cut);
        frame.erase(frame.begin() + std::ptrdiff_t(cut),
                    frame.begin() + std::ptrdiff_t(offsets[cutSegment + 1]));
        // Only segments after the cut one move; for cutSegment 0, the words at bytes 8 and 12 are
        // rewritten. For cutSegment 2, nothing moves.
        for (int k = cutSegment + 1; k < 3; ++k) {
            const std::uint32_t moved = offsets[k] - removed;
            for (int b = 0; b < 4; ++b) {
                frame[std::size_t(4 + 4 * k + b)] = static_cast<std::uint8_t>(moved >> (8 * b));
            }
        }
        // Fragments are of even length; a PackBits no-op keeps the last segment as it is.
        if (frame.size() % 2 != 0) {
            frame.push_back(0x80);
        }
        // Half is rounded down to even, so with an even total both fragments are even; for
        // example, 2350 bytes split into 1174 and 1176.
        const std::size_t half = frame.size() / 2 & ~std::size_t(1);
        EncapsulatedPixels pixels;
        pixels.fragments = {Bytes(frame.begin(), frame.begin() + std::ptrdiff_t(half)),
                            Bytes(frame.begin() + std::ptrdiff_t(half), frame.end())};
        pixels.replace(*file.getDataset());
        status = file.saveFile(path.c_str(), EXS_RLELossless);
    }
    // EC_CorruptedData stands for a reloaded frame that did not have the expected shape;
    // otherwise, the text is DCMTK's.
    if (status.bad() && error != nullptr) {
        *error = status.text();
    }
    return status.good();
}

}  // namespace bvtest
