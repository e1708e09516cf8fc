#include "dcmsdk/dcmReader.h"
#include "tests/support/lib/DamagedRle.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/EncapsulatedPixels.h"
#include "tests/support/lib/LogLines.h"
#include "tests/support/lib/TempDir.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <string>
#include <vector>

using bvtest::DicomFixture;
using bvtest::EncapsulatedPixels;
using dcmSDK::dcmReader;

namespace {

using Bytes = EncapsulatedPixels::Bytes;

// The decoded pixels of a file; empty when the reader refuses them.
std::string readerPixels(const std::string& path) {
    dcmReader reader;
    dcmReader::PixelType type = dcmReader::PIXEL_UINT8;
    int count = 0;
    const char* pixels =
        reader.setFile(path.c_str()) ? reader.readDicomPixelPointer(type, count) : nullptr;
    const std::size_t bytes = std::size_t(count) * (type == dcmReader::PIXEL_UINT8   ? 1
                                                    : type == dcmReader::PIXEL_INT16 ? 2
                                                                                     : 3);
    return pixels == nullptr ? std::string() : std::string(pixels, bytes);
}

}  // namespace

// A frame whose last segment ends rows before its plane does is refused with that reason by the
// decode the viewer's loaders and the thumbnail share, and the same every time: with the heap
// poisoned two ways (glibc's perturbation of fresh and freed blocks) nothing of it shows.
TEST(RleDecode, AFrameWithAShortSegmentIsRefusedWithItsReason) {
    bvtest::TempDir dir;
    const std::string path = (dir / "short-stripe.dcm").string();
    std::string error;
    ASSERT_TRUE(bvtest::DamagedRle().write(path, &error)) << error;
    bvtest::LogLines log;
    std::vector<std::string> decodes;
    for (int poison : {0x11, 0xEE}) {
        mallopt(M_PERTURB, poison);
        decodes.push_back(readerPixels(path));
    }
    mallopt(M_PERTURB, 0);
    EXPECT_EQ(decodes[0], decodes[1]);
    EXPECT_TRUE(decodes[0].empty()) << decodes[0].size() << " bytes decoded";
    EXPECT_TRUE(log.contains(path) || log.contains("pixel data not decoded"));
    EXPECT_TRUE(log.contains("RLE segment ends before its plane of the frame is complete"));

    dcmReader reader;
    ASSERT_TRUE(reader.setFile(path.c_str()));
    EXPECT_FALSE(reader.convertToPngFile((dir / "thumbnail.png").c_str(), true));
}

// Frames whose segments are whole decode to what the encoder was given, however the frames lie
// in fragments: one fragment, a frame split in two, a fragment a frame, frames split and named by
// the offset table; grey of both widths, signed, with high bits, and colour of both planar
// configurations.
TEST(RleDecode, WholeFramesDecodeAsTheNativeFileDoesHoweverTheFragmentsLie) {
    struct Case {
        const char* name;
        DicomFixture::Pixels pixels;
        std::uint16_t bitsStored;
        bool planar;
        int frames;
        // 0 as encoded, 1 every frame in two fragments named by the offset table (one frame: no
        // table).
        int split;
    };
    const Case cases[] = {
        {"u8", DicomFixture::Pixels::U8, 0, false, 1, 0},
        {"u8 split", DicomFixture::Pixels::U8, 0, false, 1, 1},
        {"s8 6 bits", DicomFixture::Pixels::S8, 6, false, 1, 1},
        {"u16 12 bits", DicomFixture::Pixels::U16, 12, false, 1, 1},
        {"s16 three frames", DicomFixture::Pixels::S16, 0, false, 3, 0},
        {"s16 three frames split", DicomFixture::Pixels::S16, 0, false, 3, 1},
        {"rgb", DicomFixture::Pixels::RGB8, 0, false, 1, 1},
        {"rgb planar two frames split", DicomFixture::Pixels::RGB8, 0, true, 2, 1},
    };
    bvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DicomFixture fixture;
        fixture.rows = 23;
        fixture.columns = 17;
        fixture.pixels = c.pixels;
        fixture.bitsStored = c.bitsStored;
        fixture.planar = c.planar;
        fixture.frames = c.frames;
        // Runs of equal samples and stretches of changing ones, so both kinds of PackBits run
        // occur.
        std::vector<int> samples = fixture.effectiveSamples();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (i % 50 < 20) {
                samples[i] = samples[i - i % 50];
            }
        }
        fixture.samples = samples;
        const std::string native = (dir / "native.dcm").string();
        const std::string rle = (dir / "rle.dcm").string();
        ASSERT_TRUE(fixture.write(native));
        fixture.transferSyntax = EXS_RLELossless;
        ASSERT_TRUE(fixture.write(rle));
        if (c.split == 1) {
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(rle.c_str()).good());
            const std::vector<Bytes> encoded = EncapsulatedPixels::fragmentsOf(*file.getDataset());
            ASSERT_EQ(encoded.size(), std::size_t(c.frames));
            EncapsulatedPixels pixels;
            std::vector<std::size_t> starts;
            for (const Bytes& frame : encoded) {
                const std::size_t half = frame.size() / 2 & ~std::size_t(1);
                starts.push_back(pixels.fragments.size());
                pixels.fragments.emplace_back(frame.begin(), frame.begin() + std::ptrdiff_t(half));
                pixels.fragments.emplace_back(frame.begin() + std::ptrdiff_t(half), frame.end());
            }
            if (c.frames > 1) {
                pixels.offsetTable = EncapsulatedPixels::tableFor(pixels.fragments, starts);
            }
            pixels.replace(*file.getDataset());
            ASSERT_TRUE(file.saveFile(rle.c_str(), EXS_RLELossless).good());
        }
        const std::string expected = readerPixels(native);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(readerPixels(rle) == expected);
    }
}

// Frames of a 1 x 4 grey image written by hand: what the header and the runs say decides
// whether the frame decodes, and a frame refused says why.
TEST(RleDecode, HeadersAndRunsThatCannotMakeTheFrameAreRefusedWithTheirReason) {
    // The 64-byte header for segments at the given offsets.
    auto header = [](std::uint32_t count, std::vector<std::uint32_t> offsets) {
        Bytes bytes(64, 0);
        offsets.insert(offsets.begin(), count);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            for (int b = 0; b < 4; ++b) {
                bytes[4 * i + std::size_t(b)] = static_cast<std::uint8_t>(offsets[i] >> (8 * b));
            }
        }
        return bytes;
    };
    auto frame = [](Bytes head, const Bytes& segment) {
        head.insert(head.end(), segment.begin(), segment.end());
        if (head.size() % 2 != 0) {
            head.push_back(0x80);
        }
        return head;
    };
    const char* const kHeaderReason = "RLE frame header does not match the image attributes";
    const char* const kShortReason = "RLE segment ends before its plane of the frame is complete";
    const struct Case {
        const char* name;
        Bytes frame;
        // Empty: the frame decodes to 10 20 30 40.
        const char* reason;
    } cases[] = {
        {"a literal run", frame(header(1, {64}), {3, 10, 20, 30, 40}), nullptr},
        {"runs with a no-op between them, then a repeat past the plane",
         frame(header(1, {64}), {0, 10, 0x80, 0, 20, 1, 30, 40, 0xFE, 99}), nullptr},
        {"the first segment past the header's end",
         frame(header(1, {66}), {0, 0, 3, 10, 20, 30, 40}), nullptr},
        {"two segments for one byte a pixel", frame(header(2, {64, 66}), {3, 10, 20, 30, 40}),
         kHeaderReason},
        {"the first segment inside the header", frame(header(1, {60}), {3, 10, 20, 30, 40}),
         kHeaderReason},
        {"a segment past the frame's end", frame(header(1, {200}), {3, 10, 20, 30, 40}),
         kHeaderReason},
        {"a header cut short", Bytes(40, 0), kHeaderReason},
        {"a literal run past the segment's end", frame(header(1, {64}), {3, 10, 20, 30}),
         kShortReason},
        {"a repeat without its byte", frame(header(1, {64}), {1, 10, 20, 0xFF}), kShortReason},
        {"three samples of four", frame(header(1, {64}), {2, 10, 20, 30}), kShortReason},
    };
    bvtest::TempDir dir;
    DicomFixture fixture;
    fixture.rows = 1;
    fixture.columns = 4;
    fixture.pixels = DicomFixture::Pixels::U8;
    fixture.transferSyntax = EXS_RLELossless;
    const std::string path = (dir / "hand-made.dcm").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixture.write(path));
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path.c_str()).good());
        EncapsulatedPixels pixels;
        pixels.fragments = {c.frame};
        pixels.replace(*file.getDataset());
        ASSERT_TRUE(file.saveFile(path.c_str(), EXS_RLELossless).good());
        bvtest::LogLines log;
        const std::string decoded = readerPixels(path);
        if (c.reason == nullptr) {
            EXPECT_EQ(decoded, std::string("\x0A\x14\x1E\x28", 4));
        } else {
            EXPECT_TRUE(decoded.empty());
            EXPECT_TRUE(log.contains(c.reason));
        }
    }
}
