// The reader refuses files that are not sound DICOM, or whose reading would stall, without
// waiting on them.
#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/dcmReader.h"
#include "tests/dcmsdk/ReaderTestFiles.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LogLines.h"
#include "tests/support/lib/PipeRescue.h"
#include "tests/support/lib/TempDir.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using bvtest::DicomFixture;
using bvtest::readSamples;
using bvtest::replaceInFile;
using dcmSDK::dcmReader;

// The reader must refuse five paths: one holding only 128 zero bytes, one never created, one whose
// header has a UID rewritten, an empty string and a null pointer. After all of these it holds no
// file, so the tag and pixel reads that follow must fail too.
TEST(dcmReader, RefusesFilesThatAreNotSoundDataSets) {
    bvtest::TempDir dir;
    const std::string zeros = (dir / "zeros.dcm").string();
    // The temporary stream is flushed and closed at the end of this statement, so the bytes are on
    // disk before setFile sees them.
    std::ofstream(zeros, std::ios::binary) << std::string(128, '\0');
    const std::string missing = (dir / "missing.dcm").string();

    DicomFixture fixture;
    const std::string unknown = (dir / "unknown.dcm").string();
    ASSERT_TRUE(fixture.write(unknown));
    // The fixture is written soundly first, then one UID string in its bytes is swapped for
    // another, so only that value differs from a file the reader accepts.
    replaceInFile(unknown, "1.2.840.10008.1.2.1", "1.2.840.10008.9.9.9");

    dcmReader reader;
    EXPECT_FALSE(reader.setFile(zeros.c_str()));
    EXPECT_FALSE(reader.setFile(missing.c_str()));
    EXPECT_FALSE(reader.setFile(unknown.c_str()));
    EXPECT_FALSE(reader.setFile(""));
    // A null path must come back false rather than be dereferenced.
    EXPECT_FALSE(reader.setFile(nullptr));
    char buffer[64];
    EXPECT_FALSE(reader.readDicomTagString(0x0010, 0x0010, buffer, sizeof(buffer)));
    dcmReader::PixelType type;
    // Seeding the count with 7 shows that a failed read resets it to 0 rather than leaving the
    // caller's value in place.
    int count = 7;
    EXPECT_EQ(reader.readDicomPixelPointer(type, count), nullptr);
    EXPECT_EQ(count, 0);
}

// A FIFO where a file is expected (one that replaced a scanned file, say) is refused at once
// with a line naming it, by the full read and by the read of the stored samples alike.
TEST(dcmReader, RefusesAPipeWithoutWaitingOnIt) {
    bvtest::TempDir dir;
    const std::string pipe = (dir / "pipe.dcm").string();
    // No writer ever opens this FIFO, so any open of it for reading would block.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    bvtest::LogLines log;
    // Both flags start true, so a false at the end proves each call ran and refused.
    bool opened = true;
    bool placed = true;
    // Both calls run inside the helper, which must report that they returned without a writer ever
    // appearing on the pipe.
    EXPECT_TRUE(bvtest::returnsWithoutWriter(pipe, [&] {
        dcmReader reader;
        opened = reader.setFile(pipe.c_str());
        dcmReader::StoredPixels stored;
        placed = reader.placeStoredPixels(pipe.c_str(), stored);
    }));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(placed);
    EXPECT_TRUE(log.contains(pipe, "Not a regular file"));
}

// A value DCMTK leaves on disk (pixel data past 4 KiB) is read later from the file the reader
// opened, never from its path again: a path that has since become a FIFO is not waited on, and
// the samples are the file's.
TEST(dcmReader, ReadsAValueLeftOnDiskFromTheFileItOpenedNotItsPath) {
    bvtest::TempDir dir;
    const std::string path = (dir / "slice.dcm").string();
    DicomFixture fixture;
    // 64 by 64 gives 4096 samples, enough for the pixel value to stay on disk after setFile.
    fixture.rows = 64;
    fixture.columns = 64;
    ASSERT_TRUE(fixture.write(path));
    dcmReader reader;
    ASSERT_TRUE(reader.setFile(path.c_str()));
    const std::string pipe = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // rename swaps the directory entry in one step, so the path now names the FIFO while the
    // descriptor the reader opened still reaches the old file's data.
    ASSERT_EQ(std::rename(pipe.c_str(), path.c_str()), 0);
    const char* samples = nullptr;
    int count = 0;
    dcmReader::PixelType type = dcmReader::PIXEL_INT16;
    EXPECT_TRUE(bvtest::returnsWithoutWriter(
        path, [&] { samples = reader.readDicomPixelPointer(type, count); }));
    ASSERT_NE(samples, nullptr);
    // The samples must equal what the fixture wrote, which shows they came from the opened file
    // and not from the pipe.
    EXPECT_EQ(readSamples(samples, count, type, false), fixture.effectiveSamples());
}

// Each case writes a 2 by 2 image but raises the header's claim: 65535 × 65535 is 4,294,836,225
// samples, 4 × 4 × 3 is 48, and 16 × 2147483647 overflows a 32-bit int. Each should be refused,
// not read past the 4 real samples.
TEST(dcmReader, RefusesPixelDataShorterThanTheHeaderClaims) {
    const struct {
        unsigned short rows;
        unsigned short columns;
        const char* frames;
    } cases[] = {{65535, 65535, nullptr}, {4, 4, "3"}, {4, 4, "2147483647"}};
    for (const auto& c : cases) {
        bvtest::TempDir dir;
        DicomFixture fixture;
        fixture.rows = 2;
        fixture.columns = 2;
        fixture.customise = [&](DcmDataset& ds) {
            ds.putAndInsertUint16(DCM_Rows, c.rows);
            ds.putAndInsertUint16(DCM_Columns, c.columns);
            // A null frame count leaves the tag absent, so the claim rests on rows and columns
            // alone.
            if (c.frames != nullptr) {
                ds.putAndInsertString(DCM_NumberOfFrames, c.frames);
            }
        };
        for (E_TransferSyntax syntax : {EXS_LittleEndianExplicit, EXS_RLELossless}) {
            // The RLE branch compresses a real rows × columns image, over four billion samples
            // here, and this case has no frame count to inflate.
            if (syntax == EXS_RLELossless && c.rows == 65535) {
                continue;
            }
            fixture.transferSyntax = syntax;
            const std::string path = (dir / "short.dcm").string();
            if (syntax == EXS_RLELossless) {
                // Compress a consistent image, then make the header claim more frames.
                fixture.customise = nullptr;
                fixture.rows = c.rows;
                fixture.columns = c.columns;
                ASSERT_TRUE(fixture.write(path));
                DcmFileFormat file;
                ASSERT_TRUE(file.loadFile(path.c_str()).good());
                file.getDataset()->putAndInsertString(DCM_NumberOfFrames, c.frames);
                ASSERT_TRUE(file.saveFile(path.c_str(), EXS_RLELossless).good());
            } else {
                ASSERT_TRUE(fixture.write(path));
            }
            dcmReader reader;
            ASSERT_TRUE(reader.setFile(path.c_str()));
            dcmReader::PixelType type;
            int count = 0;
            if (syntax == EXS_LittleEndianExplicit) {
                EXPECT_FALSE(reader.readDicomPixelType(type)) << c.rows << " " << c.frames;
            }
            EXPECT_EQ(reader.readDicomPixelPointer(type, count), nullptr) << c.rows;
            EXPECT_EQ(count, 0);
        }
    }
}

TEST(dcmReader, RefusesJpegFramesWhoseMarkersWouldStallTheDecoder) {
    // Each of these once kept DCMTK's marker walk going round forever.
    const struct {
        const char* name;
        std::vector<unsigned char> head;  // replaces the frame's first bytes
        bool replaceWhole;
    } cases[] = {
        {"five fuzzed bytes", {0xFF, 0x01, 0x00, 0x7F, 0xE0}, true},
        {"SOI turned into TEM", {0xFF, 0x01}, false},
        {"TEM before an empty APP0", {0xFF, 0x01, 0xFF, 0xE0, 0x00, 0x00}, false},
        {"TEM after a short APP0", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0x01}, false},
        {"APP0 of length zero", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00}, false},
    };
    // Baseline JPEG carries only 8-bit samples, so the baseline syntax gets U8 pixels and the
    // lossless one U16.
    for (E_TransferSyntax syntax : {EXS_JPEGProcess14SV1, EXS_JPEGProcess1}) {
        for (const auto& c : cases) {
            bvtest::TempDir dir;
            DicomFixture fixture;
            fixture.rows = 16;
            fixture.columns = 16;
            fixture.pixels =
                syntax == EXS_JPEGProcess1 ? DicomFixture::Pixels::U8 : DicomFixture::Pixels::U16;
            fixture.transferSyntax = syntax;
            const std::string path = (dir / "frame.dcm").string();
            ASSERT_TRUE(fixture.write(path));
            {
                DcmFileFormat file;
                ASSERT_TRUE(file.loadFile(path.c_str()).good());
                DcmPixelData* pixels = nullptr;
                DcmElement* element = nullptr;
                ASSERT_TRUE(file.getDataset()->findAndGetElement(DCM_PixelData, element).good());
                pixels = static_cast<DcmPixelData*>(element);
                DcmPixelSequence* sequence = nullptr;
                ASSERT_TRUE(
                    pixels->getEncapsulatedRepresentation(syntax, nullptr, sequence).good());
                DcmPixelItem* fragment = nullptr;
                // Item 0 of a pixel sequence is the basic offset table, so index 1 is the first
                // fragment.
                ASSERT_TRUE(sequence->getItem(fragment, 1).good());
                Uint8* bytes = nullptr;
                ASSERT_TRUE(fragment->getUint8Array(bytes).good());
                // The bytes are copied out because the fragment owns its array and putUint8Array
                // replaces it below.
                std::vector<Uint8> frame(bytes, bytes + fragment->getLength());
                // A whole replacement leaves the fragment as just these bytes. Otherwise only its
                // prefix is overwritten and the rest of the compressed frame stays.
                if (c.replaceWhole) {
                    frame.assign(c.head.begin(), c.head.end());
                } else {
                    std::copy(c.head.begin(), c.head.end(), frame.begin());
                }
                ASSERT_TRUE(fragment->putUint8Array(frame.data(), static_cast<Uint32>(frame.size()))
                                .good());
                // The inner scope ends here, so the loaded copy is gone before the reader opens
                // the file.
                ASSERT_TRUE(file.saveFile(path.c_str(), syntax).good());
            }
            dcmReader reader;
            // The damage is confined to the fragment's contents, so the file still opens and only
            // decoding must fail.
            ASSERT_TRUE(reader.setFile(path.c_str())) << c.name;
            dcmReader::PixelType type;
            int count = 0;
            // Returning null with a zero count shows the marker walk ended instead of looping.
            EXPECT_EQ(reader.readDicomPixelPointer(type, count), nullptr) << c.name;
            EXPECT_EQ(count, 0) << c.name;
        }
    }
}
