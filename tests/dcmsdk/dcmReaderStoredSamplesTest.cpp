// Samples a file keeps as they are used: where the reader places them in the file, and where it
// leaves them to the decode.
#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/dcmReader.h"
#include "tests/dcmsdk/ReaderTestFiles.h"
#include "tests/support/lib/DicomFixture.h"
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
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using bvtest::DicomFixture;
using bvtest::mislabelledImplicitFile;
using bvtest::readSamples;
using dcmSDK::dcmReader;

namespace {

// What the file holds from an offset: up to length bytes.
std::string fileBytes(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(static_cast<std::size_t>(length), '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace

// Samples a file keeps as they are used are found in the file, and turned into values there
// they come out as the decode gives them, byte for byte; samples that need decoding, or whose
// place the reader cannot be sure of, are left to the decode.
TEST(dcmReader, StoredSamplesReadFromTheFileGiveTheDecodedValues) {
    const struct Case {
        const char* name;
        DicomFixture::Pixels pixels;
        E_TransferSyntax syntax;
        std::uint16_t bitsStored;
        std::uint16_t highBit;
        bool stored;
        std::function<void(DcmDataset&)> customise;
    } cases[] = {
        {"unsigned 8-bit", DicomFixture::Pixels::U8, EXS_LittleEndianExplicit, 0, 0xFFFF, true,
         nullptr},
        {"signed 8-bit, implicit", DicomFixture::Pixels::S8, EXS_LittleEndianImplicit, 0, 0xFFFF,
         true, nullptr},
        {"unsigned 12 of 16 bits", DicomFixture::Pixels::U16, EXS_LittleEndianExplicit, 12, 0xFFFF,
         true, nullptr},
        {"signed 12 of 16 bits", DicomFixture::Pixels::S16, EXS_LittleEndianExplicit, 12, 0xFFFF,
         true, nullptr},
        {"signed 10 bits ending at bit 13", DicomFixture::Pixels::S16, EXS_LittleEndianImplicit, 10,
         13, true, nullptr},
        {"signed 16-bit", DicomFixture::Pixels::S16, EXS_LittleEndianExplicit, 0, 0xFFFF, true,
         nullptr},
        // The icon's own pixel data, inside a sequence, comes first in the file.
        {"with an icon image", DicomFixture::Pixels::S16, EXS_LittleEndianExplicit, 0, 0xFFFF, true,
         [](DcmDataset& dataSet) {
             DcmItem* icon = nullptr;
             dataSet.findOrCreateSequenceItem(DCM_IconImageSequence, icon, -2);
             icon->putAndInsertUint16(DCM_Rows, 2);
             icon->putAndInsertUint16(DCM_Columns, 2);
             const Uint8 bytes[4] = {9, 9, 9, 9};
             icon->putAndInsertUint8Array(DCM_PixelData, bytes, 4);
         }},
        {"big endian", DicomFixture::Pixels::U16, EXS_BigEndianExplicit, 12, 0xFFFF, false,
         nullptr},
        {"deflated", DicomFixture::Pixels::S16, EXS_DeflatedLittleEndianExplicit, 0, 0xFFFF, false,
         nullptr},
        {"JPEG lossless", DicomFixture::Pixels::S16, EXS_JPEGProcess14SV1, 0, 0xFFFF, false,
         nullptr},
        {"RGB", DicomFixture::Pixels::RGB8, EXS_LittleEndianExplicit, 0, 0xFFFF, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bvtest::TempDir dir;
        DicomFixture fixture;
        fixture.rows = 5;
        fixture.columns = 7;
        fixture.frames = 2;
        fixture.pixels = c.pixels;
        fixture.bitsStored = c.bitsStored;
        fixture.highBit = c.highBit;
        fixture.transferSyntax = c.syntax;
        const bool bytes =
            c.pixels == DicomFixture::Pixels::U8 || c.pixels == DicomFixture::Pixels::S8;
        fixture.customise = [&c, bytes](DcmDataset& dataSet) {
            // Every bit of the samples set somewhere, those outside Bits Stored included.
            if (c.pixels != DicomFixture::Pixels::RGB8) {
                std::vector<Uint16> words(2 * 5 * 7);
                for (std::size_t k = 0; k < words.size(); ++k) {
                    words[k] = static_cast<Uint16>(k * 40503);
                }
                DicomFixture::putPixelWords(dataSet, words, bytes);
            }
            if (c.customise) {
                c.customise(dataSet);
            }
        };
        const std::string path = (dir / "image.dcm").string();
        std::string error;
        ASSERT_TRUE(fixture.write(path, &error)) << error;

        dcmReader reader;
        // From the file alone, and after DCMTK's read of it: the same place.
        dcmReader::StoredPixels alone;
        ASSERT_EQ(reader.placeStoredPixels(path.c_str(), alone), c.stored);
        ASSERT_TRUE(reader.setFile(path.c_str()));
        dcmReader::StoredPixels stored;
        ASSERT_EQ(reader.storedPixels(stored), c.stored);
        if (c.stored) {
            EXPECT_EQ(alone.offset, stored.offset);
            EXPECT_EQ(alone.bytes, stored.bytes);
            EXPECT_EQ(alone.count, stored.count);
            EXPECT_EQ(alone.type, stored.type);
            EXPECT_EQ(alone.bitsStored, stored.bitsStored);
            EXPECT_EQ(alone.highBit, stored.highBit);
            EXPECT_EQ(alone.isSigned, stored.isSigned);
        }
        dcmReader::PixelType type = dcmReader::PIXEL_UINT8;
        int count = 0;
        const char* decoded = reader.readDicomPixelPointer(type, count);
        ASSERT_NE(decoded, nullptr);
        if (!c.stored) {
            continue;
        }
        EXPECT_EQ(stored.type, type);
        ASSERT_EQ(stored.count, count);
        ASSERT_EQ(stored.bytes, std::uint64_t(count) * stored.bytesPerSample);
        const std::string samples = fileBytes(path, stored.offset, stored.bytes);
        ASSERT_EQ(samples.size(), stored.bytes);
        // Converted in two runs, as a caller reading a piece at a time does.
        std::string values(samples.size(), '\0');
        const std::size_t first = 3;
        dcmReader::storedToValues(stored, samples.data(), first, &values[0]);
        dcmReader::storedToValues(stored, samples.data() + first * stored.bytesPerSample,
                                  std::size_t(count) - first,
                                  &values[first * stored.bytesPerSample]);
        EXPECT_EQ(values, std::string(decoded, samples.size()));
    }
}

// A data set the meta information calls explicit but that is implicit, a pixel value that claims
// more bytes than the file holds, and a header that claims more samples than the value holds: the
// reader does not say where the samples lie.
TEST(dcmReader, StoredSamplesAreNotPlacedWhereTheFileMisleads) {
    bvtest::TempDir dir;
    DicomFixture fixture;
    fixture.pixels = DicomFixture::Pixels::S16;
    fixture.rows = 3;
    fixture.columns = 5;
    dcmReader reader;
    dcmReader::StoredPixels stored;
    const std::string mislabelled = mislabelledImplicitFile(dir, fixture);
    EXPECT_FALSE(reader.placeStoredPixels(mislabelled.c_str(), stored));
    ASSERT_TRUE(reader.setFile(mislabelled.c_str()));
    EXPECT_FALSE(reader.storedPixels(stored));

    const std::string path = (dir / "cut.dcm").string();
    ASSERT_TRUE(fixture.write(path));
    ASSERT_TRUE(reader.placeStoredPixels(path.c_str(), stored));
    std::filesystem::resize_file(path, stored.offset + stored.bytes - 2);
    EXPECT_FALSE(reader.placeStoredPixels(path.c_str(), stored));
    EXPECT_FALSE(reader.setFile(path.c_str()) && reader.storedPixels(stored));

    // Rows that claim more samples than the value holds.
    fixture.customise = [](DcmDataset& dataSet) { dataSet.putAndInsertUint16(DCM_Rows, 4); };
    ASSERT_TRUE(fixture.write(path));
    EXPECT_FALSE(reader.placeStoredPixels(path.c_str(), stored));
    ASSERT_TRUE(reader.setFile(path.c_str()));
    EXPECT_FALSE(reader.storedPixels(stored));
}

// Image attributes in forms other than the usual ones (several values, a frame count with a
// sign) are left to DCMTK's read: samples are placed from the file alone only where its
// attributes read as DCMTK reads them, and the decode still gives their values.
TEST(dcmReader, StoredSamplesAreLeftToDcmtkWhenTheirAttributesReadOtherwise) {
    const struct Case {
        const char* name;
        std::function<void(DcmDataset&)> customise;
    } cases[] = {
        {"two values of Rows",
         [](DcmDataset& dataSet) {
             const Uint16 rows[2] = {3, 9};
             dataSet.putAndInsertUint16Array(DCM_Rows, rows, 2);
         }},
        {"frames with a sign",
         [](DcmDataset& dataSet) { dataSet.putAndInsertString(DCM_NumberOfFrames, "+1"); }},
        {"photometric interpretation of two values",
         [](DcmDataset& dataSet) {
             dataSet.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2\\X");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bvtest::TempDir dir;
        DicomFixture fixture;
        fixture.pixels = DicomFixture::Pixels::S16;
        fixture.rows = 3;
        fixture.columns = 5;
        fixture.customise = c.customise;
        const std::string path = (dir / "image.dcm").string();
        ASSERT_TRUE(fixture.write(path));
        dcmReader reader;
        dcmReader::StoredPixels stored;
        EXPECT_FALSE(reader.placeStoredPixels(path.c_str(), stored));
        ASSERT_TRUE(reader.setFile(path.c_str()));
        dcmReader::PixelType type;
        int count = 0;
        const char* pixels = reader.readDicomPixelPointer(type, count);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(readSamples(pixels, count, type, true), fixture.effectiveSamples());
    }
}
