#include "imagesdk/io/SliceFill.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dcmsdk/dcmReader.h"
#include "imagesdk/data/PixelType.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/TempDir.h"

using dcmSDK::dcmReader;
using isImageSDK::SliceConversion;
using isImageSDK::SliceFill;

namespace {

constexpr std::uint8_t kUnwritten = 0x5A;
// Bytes past the slice that no fill may touch.
constexpr std::size_t kGuard = 64;

struct Slice {
    std::size_t bytes;
    std::vector<std::uint8_t> memory;

    explicit Slice(std::size_t size) : bytes(size), memory(size + kGuard, kUnwritten) {}
    bool zeroed() const {
        for (std::size_t i = 0; i < bytes; ++i) {
            if (memory[i] != 0) {
                return false;
            }
        }
        return true;
    }
    bool guardKept() const {
        for (std::size_t i = bytes; i < memory.size(); ++i) {
            if (memory[i] != kUnwritten) {
                return false;
            }
        }
        return true;
    }
};

// A layout of samples in the file and how the fill converts them.
struct Conversion {
    const char* name;
    bvtest::DicomFixture::Pixels pixels;
    std::uint16_t bitsStored;
    SliceConversion conversion;
};

// Writes a slice of rows x columns samples to path and gives where the reader places them in it.
::testing::AssertionResult writeSlice(const std::string& path, std::uint16_t rows,
                                      std::uint16_t columns, bvtest::DicomFixture::Pixels pixels,
                                      std::uint16_t bitsStored, dcmReader::StoredPixels& stored) {
    bvtest::DicomFixture fixture;
    fixture.rows = rows;
    fixture.columns = columns;
    fixture.pixels = pixels;
    fixture.bitsStored = bitsStored;
    if (!fixture.write(path)) {
        return ::testing::AssertionFailure() << "the fixture is not written";
    }
    dcmReader reader;
    if (!reader.setFile(path.c_str())) {
        return ::testing::AssertionFailure() << "the reader does not open the fixture";
    }
    if (!reader.storedPixels(stored)) {
        return ::testing::AssertionFailure() << "the reader gives no stored pixels";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// A file that ends inside its samples after the reader placed them (cut, or replaced by a
// shorter one), a file gone, and a request for more samples than the file's place holds: the
// fill fails without reading past the samples or writing past the slice, and leaves the slice
// zero-filled, as a failed slice stays. Both ways of filling: straight into the slice and a
// piece at a time through the scratch buffer.
TEST(SliceFill, AFileThatCannotGiveItsSamplesFailsTheSliceZeroFilled) {
    const Conversion conversions[] = {
        {"as stored",
         bvtest::DicomFixture::Pixels::S16,
         0,
         {isImageSDK::PIXEL_INT16, 1, 0, 1, dcmReader::PIXEL_INT16}},
        {"converted",
         bvtest::DicomFixture::Pixels::U16,
         12,
         {isImageSDK::PIXEL_INT16, 1, -1024, 0, dcmReader::PIXEL_INT16}},
    };
    const struct Damage {
        const char* name;
        // The samples the fill is asked for beyond those the file's place holds.
        int extraSamples;
        void (*apply)(const std::string& path, const dcmReader::StoredPixels& stored);
        SliceFill::End end;
    } damages[] = {
        {"cut one byte short", 0,
         [](const std::string& path, const dcmReader::StoredPixels& stored) {
             std::filesystem::resize_file(path, stored.offset + stored.bytes - 1);
         },
         SliceFill::End::Short},
        {"cut just past the start of the samples", 0,
         [](const std::string& path, const dcmReader::StoredPixels& stored) {
             std::filesystem::resize_file(path, stored.offset + 100);
         },
         SliceFill::End::Short},
        {"gone", 0,
         [](const std::string& path, const dcmReader::StoredPixels&) {
             std::filesystem::remove(path);
         },
         SliceFill::End::Unopened},
        {"asked for more samples", 1, [](const std::string&, const dcmReader::StoredPixels&) {},
         SliceFill::End::Unfit},
        {"replaced by a FIFO", 0,
         [](const std::string& path, const dcmReader::StoredPixels&) {
             std::filesystem::remove(path);
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         SliceFill::End::NotRegular},
    };
    for (const Conversion& c : conversions) {
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(c.name) + ", " + d.name);
            bvtest::TempDir dir;
            const std::string path = (dir / "slice.dcm").string();
            dcmReader::StoredPixels stored;
            ASSERT_TRUE(writeSlice(path, 200, 200, c.pixels, c.bitsStored, stored));
            d.apply(path, stored);

            const std::size_t count = std::size_t(stored.count + d.extraSamples);
            Slice slice(count * std::size_t(isImageSDK::bytesPerPixel(c.conversion.pixelType)));
            std::vector<char> scratch;
            isImageSDK::PixelValueSpan span;
            span.known = true;
            EXPECT_EQ(SliceFill::fromFile(path, stored, count, c.conversion, slice.memory.data(),
                                          scratch, span),
                      d.end);
            EXPECT_FALSE(span.known);
            EXPECT_TRUE(slice.zeroed());
            EXPECT_TRUE(slice.guardKept());
        }
    }
}

// A fill asked to stop once its first read is in reads no further: a slice larger than a read
// keeps what lies past the first piece untouched, in both ways of filling, and a fill never
// asked to stop gives the whole slice.
TEST(SliceFill, AFillAskedToStopEndsAfterTheReadUnderWay) {
    const Conversion conversions[] = {
        {"as stored", bvtest::DicomFixture::Pixels::S16, 0, {isImageSDK::PIXEL_INT16, 1, 0, 1}},
        {"converted",
         bvtest::DicomFixture::Pixels::U16,
         12,
         {isImageSDK::PIXEL_INT16, 1, -1024, 0}},
    };
    for (const Conversion& c : conversions) {
        SCOPED_TRACE(c.name);
        bvtest::TempDir dir;
        const std::string path = (dir / "slice.dcm").string();
        dcmReader::StoredPixels stored;
        // Three reads, the last a short one: 8.6 MB of 16-bit samples.
        ASSERT_TRUE(writeSlice(path, 2048, 2100, c.pixels, c.bitsStored, stored));
        const std::size_t count = std::size_t(stored.count);
        const std::size_t bytes = count * 2;
        ASSERT_GT(bytes, 2 * SliceFill::kReadPiece);

        Slice slice(bytes);
        std::vector<char> scratch;
        isImageSDK::PixelValueSpan span;
        int asked = 0;
        EXPECT_EQ(SliceFill::fromFile(path, stored, count, c.conversion, slice.memory.data(),
                                      scratch, span, [&asked] { return ++asked > 1; }),
                  SliceFill::End::Stopped);
        EXPECT_EQ(asked, 2);
        EXPECT_FALSE(span.known);
        // What a second read would have filled is as it was: the samples of a converted fill
        // lie at the slice's end, its values at its start.
        std::size_t untouched = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            untouched += slice.memory[i] == kUnwritten ? 1 : 0;
        }
        EXPECT_GE(untouched, bytes - 2 * SliceFill::kReadPiece);
        EXPECT_TRUE(slice.guardKept());

        Slice whole(bytes);
        EXPECT_EQ(SliceFill::fromFile(path, stored, count, c.conversion, whole.memory.data(),
                                      scratch, span, [] { return false; }),
                  SliceFill::End::Filled);
        EXPECT_TRUE(span.known);
        EXPECT_TRUE(whole.guardKept());
        std::size_t unwritten = 0;
        for (std::size_t i = 0; i + 1 < bytes; i += 2) {
            unwritten += whole.memory[i] == kUnwritten && whole.memory[i + 1] == kUnwritten;
        }
        EXPECT_LT(unwritten, count / 100);
    }
}
