#include "dcmsdk/dcmReader.h"
#include "dcmsdk/DcmCallbacks.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LogLines.h"
#include "tests/support/lib/NestedDataSet.h"
#include "tests/support/lib/PipeRescue.h"
#include "tests/support/lib/RawDeflate.h"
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
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include <thread>
#include <vector>

using bvtest::DicomFixture;
using dcmSDK::dcmReader;

namespace {

std::vector<int> readSamples(const char* data, int count, dcmReader::PixelType type,
                             bool isSigned) {
    std::vector<int> values;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    if (type == dcmReader::PIXEL_RGB) {
        values.assign(bytes, bytes + 3 * count);
    } else if (type == dcmReader::PIXEL_UINT8) {
        for (int i = 0; i < count; ++i) {
            values.push_back(isSigned ? static_cast<signed char>(bytes[i]) : bytes[i]);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            const unsigned word = bytes[2 * i] | (bytes[2 * i + 1] << 8);
            values.push_back(isSigned ? static_cast<short>(word) : static_cast<int>(word));
        }
    }
    return values;
}

std::string readTag(dcmReader& reader, unsigned short group, unsigned short element) {
    char buffer[1024];
    if (!reader.readDicomTagString(group, element, buffer, sizeof(buffer))) {
        return "<absent>";
    }
    return buffer;
}

void replaceInFile(const std::string& path, const std::string& from, const std::string& to) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct PixelCase {
    const char* name;
    DicomFixture::Pixels pixels;
    E_TransferSyntax syntax;
    bool planar;
    dcmReader::PixelType expected;
};

class PixelRoundTrip : public ::testing::TestWithParam<PixelCase> {};

}  // namespace

TEST_P(PixelRoundTrip, DecodesTheStoredValues) {
    const PixelCase& c = GetParam();
    bvtest::TempDir dir;
    DicomFixture fixture;
    fixture.rows = 5;
    fixture.columns = 7;
    fixture.frames = 2;
    fixture.pixels = c.pixels;
    fixture.planar = c.planar;
    fixture.transferSyntax = c.syntax;
    const std::string path = (dir / "image.dcm").string();
    std::string error;
    ASSERT_TRUE(fixture.write(path, &error)) << error;

    dcmReader reader;
    ASSERT_TRUE(reader.setFile(path.c_str()));
    dcmReader::PixelType type = dcmReader::PIXEL_INT16;
    ASSERT_TRUE(reader.readDicomPixelType(type));
    EXPECT_EQ(type, c.expected);
    int count = 0;
    const char* data = reader.readDicomPixelPointer(type, count);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(type, c.expected);
    EXPECT_EQ(count, 2 * 5 * 7);
    const bool isSigned =
        c.pixels == DicomFixture::Pixels::S8 || c.pixels == DicomFixture::Pixels::S16;
    EXPECT_EQ(readSamples(data, count, type, isSigned), fixture.effectiveSamples());
}

INSTANTIATE_TEST_SUITE_P(
    Syntaxes, PixelRoundTrip,
    ::testing::Values(PixelCase{"U8_Explicit", DicomFixture::Pixels::U8, EXS_LittleEndianExplicit,
                                false, dcmReader::PIXEL_UINT8},
                      PixelCase{"S8_Implicit", DicomFixture::Pixels::S8, EXS_LittleEndianImplicit,
                                false, dcmReader::PIXEL_UINT8},
                      PixelCase{"U16_BigEndian", DicomFixture::Pixels::U16, EXS_BigEndianExplicit,
                                false, dcmReader::PIXEL_INT16},
                      PixelCase{"S16_Explicit", DicomFixture::Pixels::S16, EXS_LittleEndianExplicit,
                                false, dcmReader::PIXEL_INT16},
                      PixelCase{"S16_Deflated", DicomFixture::Pixels::S16,
                                EXS_DeflatedLittleEndianExplicit, false, dcmReader::PIXEL_INT16},
                      PixelCase{"S16_JpegLossless", DicomFixture::Pixels::S16, EXS_JPEGProcess14SV1,
                                false, dcmReader::PIXEL_INT16},
                      PixelCase{"U16_JpegLs", DicomFixture::Pixels::U16, EXS_JPEGLSLossless, false,
                                dcmReader::PIXEL_INT16},
                      PixelCase{"S16_Rle", DicomFixture::Pixels::S16, EXS_RLELossless, false,
                                dcmReader::PIXEL_INT16},
                      PixelCase{"U8_Rle", DicomFixture::Pixels::U8, EXS_RLELossless, false,
                                dcmReader::PIXEL_UINT8},
                      PixelCase{"Rgb_Interleaved", DicomFixture::Pixels::RGB8,
                                EXS_LittleEndianExplicit, false, dcmReader::PIXEL_RGB},
                      PixelCase{"Rgb_Planar", DicomFixture::Pixels::RGB8, EXS_LittleEndianExplicit,
                                true, dcmReader::PIXEL_RGB},
                      PixelCase{"Rgb_BigEndian", DicomFixture::Pixels::RGB8, EXS_BigEndianExplicit,
                                false, dcmReader::PIXEL_RGB},
                      PixelCase{"Rgb_Rle", DicomFixture::Pixels::RGB8, EXS_RLELossless, false,
                                dcmReader::PIXEL_RGB},
                      PixelCase{"Rgb_JpegLossless", DicomFixture::Pixels::RGB8,
                                EXS_JPEGProcess14SV1, false, dcmReader::PIXEL_RGB}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

TEST(dcmReader, MasksAndSignExtendsByBitsStoredAndHighBit) {
    struct Case {
        DicomFixture::Pixels pixels;
        unsigned short bitsStored;
        unsigned short highBit;
    };
    const Case cases[] = {{DicomFixture::Pixels::S16, 12, 11},
                          {DicomFixture::Pixels::S16, 12, 15},
                          {DicomFixture::Pixels::U16, 10, 12},
                          {DicomFixture::Pixels::U8, 6, 6}};
    for (const Case& c : cases) {
        bvtest::TempDir dir;
        DicomFixture fixture;
        fixture.pixels = c.pixels;
        fixture.bitsStored = c.bitsStored;
        fixture.highBit = c.highBit;
        // 35 samples: whole blocks of the decoder's word loop and a tail.
        fixture.rows = 5;
        fixture.columns = 7;
        // Bits outside the stored range must not leak into the values.
        fixture.customise = [&](DcmDataset& ds) {
            const Uint16* words = nullptr;
            const Uint8* bytes = nullptr;
            if (c.pixels == DicomFixture::Pixels::U8) {
                ds.findAndGetUint8Array(DCM_PixelData, bytes);
                Uint8* writable = const_cast<Uint8*>(bytes);
                for (int i = 0; i < 35; ++i) {
                    writable[i] = static_cast<Uint8>(writable[i] | 0x81);
                }
            } else {
                ds.findAndGetUint16Array(DCM_PixelData, words);
                Uint16* writable = const_cast<Uint16*>(words);
                const unsigned outside = static_cast<unsigned>(
                    ~(((1U << c.bitsStored) - 1U) << (c.highBit + 1 - c.bitsStored)) & 0xFFFF);
                for (int i = 0; i < 35; ++i) {
                    writable[i] = static_cast<Uint16>(writable[i] | outside);
                }
            }
        };
        const std::string path = (dir / "masked.dcm").string();
        ASSERT_TRUE(fixture.write(path));
        dcmReader reader;
        ASSERT_TRUE(reader.setFile(path.c_str()));
        dcmReader::PixelType type;
        int count = 0;
        const char* data = reader.readDicomPixelPointer(type, count);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(readSamples(data, count, type, c.pixels == DicomFixture::Pixels::S16),
                  fixture.effectiveSamples())
            << "bits stored " << c.bitsStored << " high bit " << c.highBit;
    }
}

TEST(dcmReader, OddSizedEightBitImageCountsPixelsNotPaddingByte) {
    bvtest::TempDir dir;
    DicomFixture fixture;
    fixture.rows = 3;
    fixture.columns = 3;
    fixture.pixels = DicomFixture::Pixels::U8;
    const std::string path = (dir / "odd.dcm").string();
    ASSERT_TRUE(fixture.write(path));
    dcmReader reader;
    ASSERT_TRUE(reader.setFile(path.c_str()));
    dcmReader::PixelType type;
    int count = 0;
    ASSERT_NE(reader.readDicomPixelPointer(type, count), nullptr);
    EXPECT_EQ(count, 9);
}

TEST(dcmReader, ReadsTextsAndTreatsEmptyElementsAsAbsent) {
    bvtest::TempDir dir;
    DicomFixture fixture;
    fixture.pixelSpacing = {0.625, 0.75};
    fixture.customise = [](DcmDataset& ds) {
        ds.putAndInsertString(DCM_PatientSex, "");
        ds.putAndInsertString(DCM_WindowCenter, "40\\400");
    };
    const std::string path = (dir / "tags.dcm").string();
    ASSERT_TRUE(fixture.write(path));
    dcmReader reader;
    ASSERT_TRUE(reader.setFile(path.c_str()));
    EXPECT_EQ(readTag(reader, 0x0028, 0x0030), "0.625\\0.75");
    EXPECT_EQ(readTag(reader, 0x0028, 0x1050), "40\\400");
    EXPECT_EQ(readTag(reader, 0x0008, 0x0060), "CT");
    EXPECT_EQ(readTag(reader, 0x0028, 0x0010), "4");
    EXPECT_EQ(readTag(reader, 0x0010, 0x0040), "<absent>");
    EXPECT_EQ(readTag(reader, 0x0010, 0x1030), "<absent>");
    char small[4];
    ASSERT_TRUE(reader.readDicomTagString(0x0010, 0x0010, small, sizeof(small)));
    EXPECT_STREQ(small, "Doe");
    unsigned short value = 0;
    ASSERT_TRUE(reader.readDicomTagUint16(0x0028, 0x0011, value));
    EXPECT_EQ(value, 4);
    EXPECT_FALSE(reader.readDicomTagUint16(0x0010, 0x0040, value));
}

TEST(dcmReader, TriggerTimeIsReadLenientlyAsNumber) {
    const struct {
        const char* text;
        bool present;
        unsigned short value;
    } cases[] = {{"250.7", true, 250}, {"0", true, 0}, {"-3", false, 0}, {"70000", false, 0}};
    for (const auto& c : cases) {
        bvtest::TempDir dir;
        DicomFixture fixture;
        fixture.modality = "PT";
        fixture.triggerTime = c.text;
        const std::string path = (dir / "trigger.dcm").string();
        ASSERT_TRUE(fixture.write(path));
        dcmReader reader;
        ASSERT_TRUE(reader.setFile(path.c_str()));
        unsigned short value = 12345;
        EXPECT_EQ(reader.readDicomTagUint16(0x0018, 0x1060, value), c.present) << c.text;
        if (c.present) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(dcmReader, ReadsRadiopharmaceuticalValuesFromSequenceOrTopLevel) {
    for (bool inSequence : {true, false}) {
        bvtest::TempDir dir;
        DicomFixture fixture;
        fixture.modality = "PT";
        fixture.pet = true;
        fixture.petInSequence = inSequence;
        fixture.startDateTime = "20240102093000";
        const std::string path = (dir / "pet.dcm").string();
        ASSERT_TRUE(fixture.write(path));
        dcmReader reader;
        ASSERT_TRUE(reader.setFile(path.c_str()));
        EXPECT_EQ(readTag(reader, 0x0018, 0x1074), "370000000");
        EXPECT_EQ(readTag(reader, 0x0018, 0x1075), "6586.2");
        EXPECT_EQ(readTag(reader, 0x0018, 0x1072), "101500");
        EXPECT_EQ(readTag(reader, 0x0018, 0x1078), "20240102093000");
        EXPECT_EQ(readTag(reader, 0x0054, 0x1001), "BQML");
        EXPECT_EQ(readTag(reader, 0x0054, 0x1102), "START");
    }
}

namespace {
void fakeGbConversion(const char*, char* target, int size) {
    std::memset(target, 0, static_cast<std::size_t>(size));
    std::strncpy(target, "converted", static_cast<std::size_t>(size) - 1);
}
}  // namespace

TEST(dcmReader, ConvertsNamesByCharacterSetOrLanguageFallback) {
    const struct {
        const char* charset;
        const char* raw;
        dcmSDK::LanguageType language;
        const char* expected;
    } cases[] = {
        {"ISO_IR 100", "Buc^J\xe9r\xf4me", dcmSDK::LanguageType::ENGLISH,
         "Buc^J\xc3\xa9r\xc3\xb4me"},
        {"ISO_IR 192", "Wang^\xe7\x8e\x8b", dcmSDK::LanguageType::CHINESE, "Wang^\xe7\x8e\x8b"},
        {"GB18030", "Wang^\xcd\xf5", dcmSDK::LanguageType::ENGLISH, "Wang^\xe7\x8e\x8b"},
        {"", "Buc^J\xe9r\xf4me", dcmSDK::LanguageType::ENGLISH, "Buc^J\xc3\xa9r\xc3\xb4me"},
        {"", "Wang^\xcd\xf5", dcmSDK::LanguageType::CHINESE, "Wang^\xe7\x8e\x8b"},
        {"", "Wang^\xe7\x8e\x8b", dcmSDK::LanguageType::ENGLISH, "Wang^\xe7\x8e\x8b"},
        {"\\ISO 2022 IR 87", "\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B", dcmSDK::LanguageType::ENGLISH,
         "\xe5\xb1\xb1\xe7\x94\xb0^\xe5\xa4\xaa\xe9\x83\x8e"},
    };
    for (const auto& c : cases) {
        bvtest::TempDir dir;
        DicomFixture fixture;
        fixture.specificCharacterSet = c.charset;
        fixture.patientName = c.raw;
        const std::string path = (dir / "name.dcm").string();
        ASSERT_TRUE(fixture.write(path));
        dcmReader reader;
        reader.setLanguage(c.language);
        ASSERT_TRUE(reader.setFile(path.c_str()));
        EXPECT_EQ(readTag(reader, 0x0010, 0x0010), c.expected) << c.charset;
    }
    bvtest::TempDir dir;
    DicomFixture fixture;
    fixture.patientName = "Wang^\xcd\xf5";
    const std::string path = (dir / "gb.dcm").string();
    ASSERT_TRUE(fixture.write(path));
    dcmSDK::setgb2utf8Callback(fakeGbConversion);
    dcmReader reader;
    reader.setLanguage(dcmSDK::LanguageType::CHINESE);
    ASSERT_TRUE(reader.setFile(path.c_str()));
    EXPECT_EQ(readTag(reader, 0x0010, 0x0010), "converted");
    dcmSDK::setgb2utf8Callback(nullptr);
}

TEST(dcmReader, CutsTextsAtCharacterBoundaries) {
    bvtest::TempDir dir;
    DicomFixture fixture;
    fixture.specificCharacterSet = "ISO_IR 192";
    fixture.patientName = "\xe7\x8e\x8b\xe7\x8e\x8b";
    const std::string path = (dir / "cut.dcm").string();
    ASSERT_TRUE(fixture.write(path));
    dcmReader reader;
    ASSERT_TRUE(reader.setFile(path.c_str()));
    char buffer[6];
    ASSERT_TRUE(reader.readDicomTagString(0x0010, 0x0010, buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "\xe7\x8e\x8b");
}

TEST(dcmReader, RefusesFilesThatAreNotSoundDataSets) {
    bvtest::TempDir dir;
    const std::string zeros = (dir / "zeros.dcm").string();
    std::ofstream(zeros, std::ios::binary) << std::string(128, '\0');
    const std::string missing = (dir / "missing.dcm").string();

    DicomFixture fixture;
    const std::string unknown = (dir / "unknown.dcm").string();
    ASSERT_TRUE(fixture.write(unknown));
    replaceInFile(unknown, "1.2.840.10008.1.2.1", "1.2.840.10008.9.9.9");

    dcmReader reader;
    EXPECT_FALSE(reader.setFile(zeros.c_str()));
    EXPECT_FALSE(reader.setFile(missing.c_str()));
    EXPECT_FALSE(reader.setFile(unknown.c_str()));
    EXPECT_FALSE(reader.setFile(""));
    EXPECT_FALSE(reader.setFile(nullptr));
    char buffer[64];
    EXPECT_FALSE(reader.readDicomTagString(0x0010, 0x0010, buffer, sizeof(buffer)));
    dcmReader::PixelType type;
    int count = 7;
    EXPECT_EQ(reader.readDicomPixelPointer(type, count), nullptr);
    EXPECT_EQ(count, 0);
}

// A FIFO where a file is expected (one that replaced a scanned file, say) is refused at once
// with a line naming it, by the full read and by the read of the stored samples alike.
TEST(dcmReader, RefusesAPipeWithoutWaitingOnIt) {
    bvtest::TempDir dir;
    const std::string pipe = (dir / "pipe.dcm").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    bvtest::LogLines log;
    bool opened = true;
    bool placed = true;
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
    fixture.rows = 64;
    fixture.columns = 64;
    ASSERT_TRUE(fixture.write(path));
    dcmReader reader;
    ASSERT_TRUE(reader.setFile(path.c_str()));
    const std::string pipe = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(std::rename(pipe.c_str(), path.c_str()), 0);
    const char* samples = nullptr;
    int count = 0;
    dcmReader::PixelType type = dcmReader::PIXEL_INT16;
    EXPECT_TRUE(bvtest::returnsWithoutWriter(
        path, [&] { samples = reader.readDicomPixelPointer(type, count); }));
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(readSamples(samples, count, type, false), fixture.effectiveSamples());
}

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
            if (c.frames != nullptr) {
                ds.putAndInsertString(DCM_NumberOfFrames, c.frames);
            }
        };
        for (E_TransferSyntax syntax : {EXS_LittleEndianExplicit, EXS_RLELossless}) {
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
                ASSERT_TRUE(sequence->getItem(fragment, 1).good());
                Uint8* bytes = nullptr;
                ASSERT_TRUE(fragment->getUint8Array(bytes).good());
                std::vector<Uint8> frame(bytes, bytes + fragment->getLength());
                if (c.replaceWhole) {
                    frame.assign(c.head.begin(), c.head.end());
                } else {
                    std::copy(c.head.begin(), c.head.end(), frame.begin());
                }
                ASSERT_TRUE(fragment->putUint8Array(frame.data(), static_cast<Uint32>(frame.size()))
                                .good());
                ASSERT_TRUE(file.saveFile(path.c_str(), syntax).good());
            }
            dcmReader reader;
            ASSERT_TRUE(reader.setFile(path.c_str())) << c.name;
            dcmReader::PixelType type;
            int count = 0;
            EXPECT_EQ(reader.readDicomPixelPointer(type, count), nullptr) << c.name;
            EXPECT_EQ(count, 0) << c.name;
        }
    }
}

namespace {

using Sink = std::function<void(const unsigned char*, std::size_t)>;

// Writes a file whose meta information names the deflated syntax and whose data set is the
// deflated form of what produce hands to its sink. Elements in metaTail follow the syntax, with a
// group length that counts them.
void writeDeflated(const std::string& path, const std::function<void(const Sink&)>& produce,
                   const std::string& metaTail = std::string()) {
    const std::string uid = "1.2.840.10008.1.2.1.99";
    std::string group = std::string("\x02\x00\x10\x00UI", 6);
    group += static_cast<char>(uid.size());
    group += '\0';
    group += uid + metaTail;
    std::string meta(128, '\0');
    meta += "DICM";
    if (!metaTail.empty()) {
        meta += std::string("\x02\x00\x00\x00UL\x04\x00", 8);
        for (int shift = 0; shift < 32; shift += 8) {
            meta += static_cast<char>((group.size() >> shift) & 0xFF);
        }
    }
    meta += group;
    bvtest::RawDeflate deflate;
    ASSERT_TRUE(deflate.ok());
    produce([&](const unsigned char* data, std::size_t size) { deflate.append(data, size); });
    std::ofstream(path, std::ios::binary) << meta << deflate.finish();
}

void sinkText(const Sink& sink, const std::string& bytes) {
    sink(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The header of an explicit little endian element: tag, VR and its length (in 12 bytes for the
// VRs whose length takes 32 bits, and for items, which have no VR).
std::string elementHeader(std::uint16_t group, std::uint16_t element, const char* vr,
                          std::uint32_t length) {
    std::string header;
    for (const std::uint16_t word : {group, element}) {
        header += static_cast<char>(word & 0xFF);
        header += static_cast<char>(word >> 8);
    }
    const bool item = group == 0xFFFE;
    const bool wide = item || std::string("OB OW UN SQ UT").find(vr) != std::string::npos;
    if (!item) {
        header += vr;
    }
    if (wide && !item) {
        header += std::string(2, '\0');
    }
    for (int shift = 0; shift < (wide ? 32 : 16); shift += 8) {
        header += static_cast<char>((length >> shift) & 0xFF);
    }
    return header;
}

// A deflated data set of one OB element of payload bytes: zeros, which compress about a
// thousandfold, but for the first noise bytes of every MiB, which do not compress.
void writeDeflatedZeros(const std::string& path, unsigned long long payload,
                        std::size_t noise = 0) {
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < noise; ++i) {
        state = state * 1103515245u + 12345u;
        zeros[i] = static_cast<unsigned char>(state >> 16);
    }
    writeDeflated(path, [&](const Sink& sink) {
        sinkText(sink, elementHeader(0x0009, 0x1010, "OB", static_cast<std::uint32_t>(payload)));
        for (unsigned long long left = payload; left > 0;) {
            const std::size_t chunk =
                static_cast<std::size_t>(std::min<unsigned long long>(left, zeros.size()));
            sink(zeros.data(), chunk);
            left -= chunk;
        }
    });
}

}  // namespace

TEST(dcmReader, RefusesDeflatedDataSetsThatInflateIntoBombs) {
    // 11 KiB of noise a MiB keeps the ratio near 93:1, one real data sets reach.
    const struct {
        const char* name;
        unsigned long long payload;
        std::size_t noise;
        bool opens;
    } cases[] = {
        {"past the buffer limit", 1300000000ULL, 0, false},
        {"within the limit, far past any real ratio", 200000000ULL, 0, false},
        {"past the bound for deflated data sets at a real ratio", 280000000ULL, 11 << 10, false},
        {"within the bound at a real ratio", 16000000ULL, 11 << 10, true},
    };
    for (const auto& c : cases) {
        bvtest::TempDir dir;
        const std::string path = (dir / "bomb.dcm").string();
        writeDeflatedZeros(path, c.payload, c.noise);
        dcmReader reader;
        EXPECT_EQ(reader.setFile(path.c_str()), c.opens) << c.name;
    }
}

// A deflated data set may end in a long run (a private value of zeros, of one byte, of a short
// pattern): the last few compressed bytes then inflate to many pieces, all of which count for
// the data set's length, so that its last element is not taken for one longer than the data set.
TEST(dcmReader, ReadsDeflatedDataSetsEndingInLongRuns) {
    const std::string sopClass =
        elementHeader(0x0008, 0x0016, "UI", 26) + std::string(UID_CTImageStorage) + '\0';
    const std::string creator = elementHeader(0x0029, 0x0010, "LO", 4) + "ACME";
    const struct {
        const char* name;
        std::size_t length;
        std::string pattern;
    } runs[] = {
        {"64 KiB of zeros", 64 << 10, std::string(1, '\0')},
        {"1 MiB of zeros", 1 << 20, std::string(1, '\0')},
        {"8 MiB of zeros", 8 << 20, std::string(1, '\0')},
        {"8 MiB and 2 bytes of zeros", (8 << 20) + 2, std::string(1, '\0')},
        {"12 MiB and 6 bytes of 0xFF", (12 << 20) + 6, std::string(1, '\xFF')},
        {"20 MiB of a two-byte pattern", 20 << 20, std::string("\x01\x80", 2)},
        {"40 MiB of zeros", 40 << 20, std::string(1, '\0')},
    };
    for (const auto& run : runs) {
        bvtest::TempDir dir;
        const std::string path = (dir / "run.dcm").string();
        std::string value;
        while (value.size() < run.length) {
            value += run.pattern;
        }
        value.resize(run.length);
        writeDeflated(path, [&](const Sink& sink) {
            sinkText(sink, sopClass + creator +
                               elementHeader(0x0029, 0x1010, "OB",
                                             static_cast<std::uint32_t>(value.size())));
            sinkText(sink, value);
        });
        dcmReader reader;
        EXPECT_TRUE(reader.setFile(path.c_str())) << run.name;
    }
}

namespace {

// What the reader made of a file in a child process whose address space has room for one more
// GiB only: a reservation of the size a small file claims fails there, or ends the child.
struct ChildVerdict {
    bool ended = false;  // the child came to its end by itself
    bool opened = false;
    std::string log;
};

std::uint64_t addressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
        }
    }
    return 0;
}

ChildVerdict openInNarrowChild(const std::string& path) {
    ChildVerdict verdict;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return verdict;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        static std::string log;
        dcmSDK::setLogCallback([](const char* text) { log += std::string(text) + "\n"; });
        const rlimit limit{addressSpaceBytes() + (1ULL << 30), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        dcmReader reader;
        const std::string verdictText = (reader.setFile(path.c_str()) ? "1" : "0") + log;
        _exit(write(pipeEnds[1], verdictText.data(), verdictText.size()) ==
                      static_cast<ssize_t>(verdictText.size())
                  ? 0
                  : 1);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; child > 0 && (got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) {
        verdict.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty();
    }
    verdict.opened = !text.empty() && text[0] == '1';
    verdict.log = text.empty() ? text : text.substr(1);
    return verdict;
}

}  // namespace

// A few KiB of deflated data set whose element claims 3 GiB, at the top, in a sequence item and
// inside an unknown-VR sequence (whose items are implicit): DCMTK cannot leave a value of a
// deflated stream on disk and reserves its whole length before reading it, so the file is refused
// for what it claims, with its reason, before DCMTK sees it. Headers are read as DCMTK reads them:
// an unknown VR takes the long form, a tag of the item group other than an item or delimiter has
// a VR, and the data set starts where the meta information's group length ends it, even past an
// element of another group. Lengths that the data set holds open.
TEST(dcmReader, RefusesADeflatedElementLongerThanItsDataSetBeforeReservingIt) {
    const std::uint32_t kClaim = 0xC0000000u;
    std::string noise(6 << 10, '\0');
    std::uint32_t state = 7;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    const std::string undefinedSequence = elementHeader(0x0008, 0x1115, "SQ", 0xFFFFFFFFu) +
                                          elementHeader(0xFFFE, 0xE000, "", 0xFFFFFFFFu);
    // A private element of the given VR and undefined length, whose implicit item claims 3 GiB.
    auto implicitClaim = [&](const char* vr, std::uint32_t itemLength) {
        return elementHeader(0x0009, 0x0010, "LO", 4) + "ACME" +
               elementHeader(0x0009, 0x1020, "UN", 0xFFFFFFFFu).replace(4, 2, vr) +
               elementHeader(0xFFFE, 0xE000, "", itemLength) +
               elementHeader(0xFFFE, 0xE000, "", kClaim)
                   .replace(0, 4, std::string("\x09\x00\x30\x10", 4));
    };
    const std::string topClaim = elementHeader(0x0009, 0x1010, "OB", kClaim);
    // Read in the wrong form, a long claim's length is a tag (0000,C000) that this makes an
    // empty element, and the rest a sound data set: only the right form finds the claim.
    const std::string soundIfMisread =
        std::string("LO\0\0", 4) +
        elementHeader(0x0009, 0x1011, "OB", static_cast<std::uint32_t>(noise.size())) + noise;
    const std::string oddMetaElement = std::string("\x00\x00\x13\x00SH\x04\x00", 8) + "ACME";
    const struct {
        const char* name;
        std::string dataSet;
        std::string metaTail;
        bool opens;
    } cases[] = {
        {"3 GiB claimed at the top", topClaim + noise, "", false},
        {"3 GiB claimed in a sequence item", undefinedSequence + topClaim + noise, "", false},
        {"3 GiB claimed in an unknown-VR sequence", implicitClaim("UN", 0xFFFFFFFFu) + noise, "",
         false},
        {"3 GiB claimed in a sequence of a VR DCMTK does not know",
         implicitClaim("HS", static_cast<std::uint32_t>(8 + noise.size())) + noise, "", false},
        {"3 GiB claimed by an unknown VR",
         std::string(topClaim).replace(4, 2, "HS") + soundIfMisread, "", false},
        {"3 GiB claimed by a tag of the item group that is no item",
         std::string(topClaim).replace(0, 4, std::string("\xFE\xFF\x01\x00", 4)) + soundIfMisread,
         "", false},
        {"3 GiB claimed after a meta element of another group", topClaim + noise, oddMetaElement,
         false},
        {"two bytes more than follow",
         elementHeader(0x0009, 0x1010, "OB", static_cast<std::uint32_t>(noise.size() + 2)) + noise,
         "", false},
        {"as many bytes as follow",
         elementHeader(0x0009, 0x1010, "OB", static_cast<std::uint32_t>(noise.size())) + noise, "",
         true},
        {"as many bytes as follow, after a meta element of another group",
         elementHeader(0x0009, 0x1010, "OB", static_cast<std::uint32_t>(noise.size())) + noise,
         oddMetaElement, true},
    };
    for (const auto& c : cases) {
        bvtest::TempDir dir;
        const std::string path = (dir / "claim.dcm").string();
        writeDeflated(
            path, [&](const Sink& sink) { sinkText(sink, c.dataSet); }, c.metaTail);
        const ChildVerdict verdict = openInNarrowChild(path);
        ASSERT_TRUE(verdict.ended) << c.name << ": the reader did not come to its end";
        EXPECT_EQ(verdict.opened, c.opens) << c.name << ": " << verdict.log;
        if (!c.opens) {
            EXPECT_NE(verdict.log.find("longer than the data set"), std::string::npos)
                << c.name << ": " << verdict.log;
        }
    }
}

namespace {

// The bytes, count times over, in pieces of about a MiB.
void sinkRepeated(const Sink& sink, const std::string& bytes, std::size_t count) {
    const std::size_t perPiece = std::max<std::size_t>(1, (1 << 20) / bytes.size());
    std::string piece;
    for (std::size_t i = 0; i < perPiece; ++i) {
        piece += bytes;
    }
    for (std::size_t left = count; left > 0;) {
        const std::size_t now = std::min(left, perPiece);
        sink(reinterpret_cast<const unsigned char*>(piece.data()), now * bytes.size());
        left -= now;
    }
}

// A file DCMTK writes as `dcmconv +td` does from one of many sequence items, each holding a
// nested sequence, with the given options for the container lengths.
void writeDcmconvDeflated(const std::string& path, const std::string& lengthOption) {
    DicomFixture fixture;
    fixture.customise = [](DcmDataset& dataSet) {
        for (int i = 0; i < 3000; ++i) {
            DcmItem* item = nullptr;
            dataSet.findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2);
            const std::string uid = "1.2.3." + std::to_string(i);
            item->putAndInsertString(DCM_ReferencedSOPClassUID, UID_CTImageStorage);
            item->putAndInsertString(DCM_ReferencedSOPInstanceUID, uid.c_str());
            DcmItem* nested = nullptr;
            item->findOrCreateSequenceItem(DCM_PurposeOfReferenceCodeSequence, nested, -2);
            nested->putAndInsertString(DCM_CodeValue, "121311");
            nested->putAndInsertString(DCM_CodingSchemeDesignator, "DCM");
            nested->putAndInsertString(DCM_CodeMeaning, "Localizer");
        }
    };
    const std::string plain = path + ".plain";
    ASSERT_TRUE(fixture.write(plain));
    std::string output;
    ASSERT_EQ(bvtest::ChildProcess::run({"dcmconv", "+td", lengthOption, plain, path}, output), 0)
        << output;
}

std::size_t lineCount(const std::string& log) {
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
}

using Writer = std::function<void(const std::string&)>;

// Writes a file as `write` does and opens it in a narrow child: the reader comes to its end,
// opens the file or refuses it as `opens` says, and logs fewer than `mostLines` lines, one of
// them naming `reason`.
void expectNarrowChildVerdict(const char* name, const Writer& write, bool opens,
                              std::size_t mostLines, const std::string& reason) {
    bvtest::TempDir dir;
    const std::string path = (dir / "case.dcm").string();
    ASSERT_NO_FATAL_FAILURE(write(path)) << name;
    const ChildVerdict verdict = openInNarrowChild(path);
    EXPECT_TRUE(verdict.ended) << name << ": the reader did not come to its end";
    if (!verdict.ended) {
        return;
    }
    EXPECT_EQ(verdict.opened, opens) << name << ": " << verdict.log.substr(0, 2000);
    EXPECT_LT(lineCount(verdict.log), mostLines) << name << ": " << verdict.log.substr(0, 2000);
    EXPECT_NE(verdict.log.find(reason), std::string::npos)
        << name << ": " << verdict.log.substr(0, 2000);
}

}  // namespace

// A few KiB of deflated data set that inflates into millions of elements DCMTK keeps nothing of:
// zero bytes (each 8 an element (0000,0000) of no VR), one empty element repeated or two in turn,
// a million empty items, or sequences nested past what DCMTK's recursion survives. Each is refused
// for its shape, with its reason and a few log lines, before DCMTK reads it; files DCMTK writes,
// data sets that are mostly regular, and a sequence of thousands of empty items (legal, and no
// elements out of place) still open, with a few of DCMTK's warnings and a count of the rest.
TEST(dcmReader, RefusesDeflatedRunsOfHollowElementsBeforeDcmtkReadsThem) {
    const std::string sopClass =
        elementHeader(0x0008, 0x0016, "UI", 26) + std::string(UID_CTImageStorage) + '\0';
    const std::string emptyElement = elementHeader(0x0008, 0x0005, "CS", 0);
    const std::string nextEmptyElement = elementHeader(0x0008, 0x0006, "CS", 0);
    const std::string undefinedSequence = elementHeader(0x0008, 0x1115, "SQ", 0xFFFFFFFFu);
    const std::string openItem = elementHeader(0xFFFE, 0xE000, "", 0xFFFFFFFFu);
    const std::string itemEnd = elementHeader(0xFFFE, 0xE00D, "", 0);
    const std::string sequenceEnd = elementHeader(0xFFFE, 0xE0DD, "", 0);
    // Two elements of an item the wrong way round: DCMTK warns of the second and keeps both.
    const std::string swappedItem = elementHeader(0xFFFE, 0xE000, "", 28) +
                                    elementHeader(0x0008, 0x1155, "UI", 6) + "1.2.3" + '\0' +
                                    elementHeader(0x0008, 0x1150, "UI", 6) + "1.2.3" + '\0';
    const std::string zeros(1 << 20, '\0');
    const auto deflated = [](std::function<void(const Sink&)> produce) -> Writer {
        return [produce](const std::string& path) { writeDeflated(path, produce); };
    };
    const struct {
        const char* name;
        Writer write;
        bool opens;
        const char* reason;
    } cases[] = {
        {"8 MiB of zero bytes", deflated([&](const Sink& sink) { sinkRepeated(sink, zeros, 8); }),
         false, "mostly elements out of order"},
        {"63 MiB of zero bytes", deflated([&](const Sink& sink) { sinkRepeated(sink, zeros, 63); }),
         false, "mostly elements out of order"},
        {"one empty element a million times", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass);
             sinkRepeated(sink, emptyElement, 1 << 20);
         }),
         false, "mostly elements out of order"},
        {"two empty elements in turn", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass);
             sinkRepeated(sink, emptyElement + nextEmptyElement, 1 << 19);
         }),
         false, "mostly elements out of order"},
        {"a million empty items", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass + undefinedSequence);
             sinkRepeated(sink, elementHeader(0xFFFE, 0xE000, "", 0), 1 << 20);
             sinkText(sink, sequenceEnd);
         }),
         false, "mostly elements out of order"},
        {"a million empty items of undefined length", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass + undefinedSequence);
             sinkRepeated(sink, openItem + itemEnd, 1 << 20);
             sinkText(sink, sequenceEnd);
         }),
         false, "mostly elements out of order"},
        {"sequences nested ten thousand deep", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass);
             sinkRepeated(sink, undefinedSequence + openItem, 10000);
             sinkRepeated(sink, itemEnd + sequenceEnd, 10000);
         }),
         false, "nests sequences deeper"},
        {"dcmconv +td, containers of explicit length",
         [](const std::string& path) { writeDcmconvDeflated(path, "+e"); }, true, ""},
        {"dcmconv +td, containers of undefined length",
         [](const std::string& path) { writeDcmconvDeflated(path, "-e"); }, true, ""},
        {"five thousand empty items", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass + undefinedSequence);
             sinkRepeated(sink, elementHeader(0xFFFE, 0xE000, "", 0), 5000);
             sinkText(sink, sequenceEnd);
         }),
         true, ""},
        {"five thousand empty items of undefined length", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass + undefinedSequence);
             sinkRepeated(sink, openItem + itemEnd, 5000);
             sinkText(sink, sequenceEnd);
         }),
         true, ""},
        {"five thousand items with two elements the wrong way round",
         deflated([&](const Sink& sink) {
             sinkText(sink, sopClass + undefinedSequence);
             sinkRepeated(sink, swappedItem, 5000);
             sinkText(sink, sequenceEnd);
         }),
         true, "more DCMTK messages suppressed"},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(expectNarrowChildVerdict(c.name, c.write, c.opens, 20, c.reason));
    }
}

namespace {

// Writes the fixture's file in the given syntax, then `zeros` MiB of zero bytes after it.
Writer headThenZeros(E_TransferSyntax syntax, std::size_t zeros) {
    return [=](const std::string& path) {
        DicomFixture fixture;
        fixture.transferSyntax = syntax;
        ASSERT_TRUE(fixture.write(path));
        std::ofstream out(path, std::ios::binary | std::ios::app);
        const std::string mebibyte(1 << 20, '\0');
        for (std::size_t i = 0; i < zeros; ++i) {
            out << mebibyte;
        }
    };
}

// A fixture whose data set holds a private value of `bytes` zero bytes, between its image
// attributes and its samples.
Writer largePrivateValue(E_TransferSyntax syntax, std::size_t bytes) {
    return [=](const std::string& path) {
        DicomFixture fixture;
        fixture.transferSyntax = syntax;
        fixture.customise = [bytes](DcmDataset& dataSet) {
            dataSet.putAndInsertString(DcmTag(0x0029, 0x0010, EVR_LO), "ACME");
            const std::vector<Uint8> zeros(bytes, 0);
            dataSet.putAndInsertUint8Array(DcmTag(0x0029, 0x1010, EVR_OB), zeros.data(),
                                           static_cast<unsigned long>(zeros.size()));
        };
        ASSERT_TRUE(fixture.write(path));
    };
}

}  // namespace

// Data sets of empty records, in every encoding and wherever they lie: a sound head followed by
// zero bytes (each 8 an element (0000,0000), out of order and, explicit, of no VR), or zeros in a
// value of undefined length, where only items or delimiters may come. DCMTK would spend seconds
// to minutes on each: each is refused for its shape, with its reason and a few log lines, by the
// walk before DCMTK reads it. Images that hold a large private value of zeros read, their samples
// placed in the file.
TEST(dcmReader, RefusesHollowDataSetsOfEveryEncodingBeforeDcmtkReadsThem) {
    const std::string sopClass =
        elementHeader(0x0008, 0x0016, "UI", 26) + std::string(UID_CTImageStorage) + '\0';
    const std::string creator = elementHeader(0x0029, 0x0010, "LO", 4) + "ACME";
    const std::string zeros(1 << 20, '\0');
    const std::string sequenceEnd = elementHeader(0xFFFE, 0xE0DD, "", 0);
    const auto deflatedOpenValue = [&](const char* vr) -> Writer {
        return [=](const std::string& path) {
            writeDeflated(path, [&](const Sink& sink) {
                sinkText(sink,
                         sopClass + creator +
                             elementHeader(0x0029, 0x1010, "UN", 0xFFFFFFFFu).replace(4, 2, vr));
                sinkRepeated(sink, zeros, 8);
                sinkText(sink, sequenceEnd);
            });
        };
    };
    const struct {
        const char* name;
        Writer write;
    } hollow[] = {
        {"explicit little endian head, then 8 MiB of zeros",
         headThenZeros(EXS_LittleEndianExplicit, 8)},
        {"explicit little endian head, then 63 MiB of zeros",
         headThenZeros(EXS_LittleEndianExplicit, 63)},
        {"implicit little endian head, then 8 MiB of zeros",
         headThenZeros(EXS_LittleEndianImplicit, 8)},
        {"explicit big endian head, then 8 MiB of zeros", headThenZeros(EXS_BigEndianExplicit, 8)},
        {"deflated, 8 MiB of zeros in an unknown-VR value of undefined length",
         deflatedOpenValue("UN")},
        {"deflated, 8 MiB of zeros in a sequence of undefined length", deflatedOpenValue("SQ")},
        {"deflated, 8 MiB of zeros in an OB value of undefined length", deflatedOpenValue("OB")},
    };
    for (const auto& c : hollow) {
        ASSERT_NO_FATAL_FAILURE(
            expectNarrowChildVerdict(c.name, c.write, false, 20, "mostly elements out of order"));
    }
    for (const E_TransferSyntax syntax : {EXS_LittleEndianExplicit, EXS_LittleEndianImplicit}) {
        SCOPED_TRACE(DcmXfer(syntax).getXferName());
        bvtest::TempDir dir;
        const std::string path = (dir / "private.dcm").string();
        ASSERT_NO_FATAL_FAILURE(largePrivateValue(syntax, 8 << 20)(path));
        dcmReader reader;
        ASSERT_TRUE(reader.setFile(path.c_str()));
        dcmReader::StoredPixels stored;
        EXPECT_TRUE(reader.storedPixels(stored));
    }
}

namespace {

// A report of code items nested depth sequences deep, as DCMTK writes it in the given syntax
// and with sequences and items of explicit (+e) or undefined (-e) length.
void writeDcmconvNested(const std::string& path, int depth, const std::string& syntaxOption,
                        const std::string& lengthOption) {
    DicomFixture fixture;
    fixture.customise = [depth](DcmDataset& dataSet) {
        DcmItem* item = &dataSet;
        for (int level = 0; level < depth; ++level) {
            DcmItem* nested = nullptr;
            item->findOrCreateSequenceItem(DCM_ContentSequence, nested, -2);
            nested->putAndInsertString(DCM_CodeValue, "121071");
            nested->putAndInsertString(DCM_CodeMeaning, "Finding");
            item = nested;
        }
    };
    const std::string plain = path + ".plain";
    ASSERT_TRUE(fixture.write(plain));
    std::string output;
    ASSERT_EQ(
        bvtest::ChildProcess::run({"dcmconv", syntaxOption, lengthOption, plain, path}, output), 0)
        << output;
}

}  // namespace

// Sequences nested ten thousand deep in 200 to 360 KB take DCMTK's recursive reader past its
// stack: in every uncompressed encoding, with a meta information that names it or without one
// (DCMTK guesses the encoding), the file is refused with its reason before DCMTK reads it, in a
// child process so that a crash fails the case. Real nesting, as DCMTK writes it in each syntax
// and with either kind of length, and nesting just under the bound, keep opening.
TEST(dcmReader, RefusesSequencesNestedPastDcmtksStackBeforeDcmtkReadsThem) {
    using Encoding = bvtest::NestedDataSet::Encoding;
    const auto nested = [](Encoding encoding, int depth, bool withMeta) -> Writer {
        return [=](const std::string& path) {
            bvtest::NestedDataSet dataSet;
            dataSet.encoding = encoding;
            dataSet.depth = depth;
            ASSERT_TRUE(dataSet.write(path, withMeta));
        };
    };
    // DCMTK reads the data set as it detects it, whatever the meta information names.
    const auto mislabelled = [](Encoding encoding, Encoding labelled) -> Writer {
        return [=](const std::string& path) {
            bvtest::NestedDataSet dataSet;
            dataSet.encoding = encoding;
            dataSet.labelled = labelled;
            ASSERT_TRUE(dataSet.write(path, true));
        };
    };
    const auto dcmconv = [](int depth, const char* syntax, const char* length) -> Writer {
        return [=](const std::string& path) { writeDcmconvNested(path, depth, syntax, length); };
    };
    const struct {
        const char* name;
        Writer write;
        bool opens;
    } cases[] = {
        {"explicit little endian", nested(Encoding::ExplicitLittle, 10000, true), false},
        {"implicit little endian", nested(Encoding::ImplicitLittle, 10000, true), false},
        {"explicit big endian", nested(Encoding::ExplicitBig, 10000, true), false},
        {"explicit little endian, no meta information",
         nested(Encoding::ExplicitLittle, 10000, false), false},
        {"implicit little endian, no meta information",
         nested(Encoding::ImplicitLittle, 10000, false), false},
        {"explicit big endian, no meta information", nested(Encoding::ExplicitBig, 10000, false),
         false},
        {"implicit little endian named explicit little endian",
         mislabelled(Encoding::ImplicitLittle, Encoding::ExplicitLittle), false},
        {"explicit big endian named explicit little endian",
         mislabelled(Encoding::ExplicitBig, Encoding::ExplicitLittle), false},
        {"explicit little endian named implicit little endian",
         mislabelled(Encoding::ExplicitLittle, Encoding::ImplicitLittle), false},
        {"explicit little endian, 129 deep", nested(Encoding::ExplicitLittle, 129, true), false},
        {"explicit little endian, 128 deep", nested(Encoding::ExplicitLittle, 128, true), true},
        {"implicit little endian, 128 deep, no meta information",
         nested(Encoding::ImplicitLittle, 128, false), true},
        {"explicit big endian, 128 deep", nested(Encoding::ExplicitBig, 128, true), true},
        {"dcmconv +te -e, 40 deep", dcmconv(40, "+te", "-e"), true},
        {"dcmconv +te +e, 40 deep", dcmconv(40, "+te", "+e"), true},
        {"dcmconv +ti -e, 40 deep", dcmconv(40, "+ti", "-e"), true},
        {"dcmconv +tb +e, 40 deep", dcmconv(40, "+tb", "+e"), true},
    };
    for (const auto& c : cases) {
        // A file that opens need name no reason.
        ASSERT_NO_FATAL_FAILURE(expectNarrowChildVerdict(c.name, c.write, c.opens, 5,
                                                         c.opens ? "" : "nests sequences deeper"));
    }
}

TEST(dcmReader, WritesPngOfFirstFrameThroughRegisteredRoutine) {
    bvtest::TempDir dir;
    DicomFixture fixture;
    fixture.rows = 6;
    fixture.columns = 5;
    fixture.writeWindow = true;
    const std::string path = (dir / "png.dcm").string();
    ASSERT_TRUE(fixture.write(path));
    dcmReader reader;
    ASSERT_TRUE(reader.setFile(path.c_str()));
    const std::string direct = (dir / "direct.png").string();
    ASSERT_TRUE(reader.convertToPngFile(direct.c_str(), true));
    std::ifstream png(direct, std::ios::binary);
    char signature[8] = {};
    png.read(signature, sizeof(signature));
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");

    static int seenWidth;
    static int seenHeight;
    dcmSDK::setSavePngCallback([](int width, int height, const unsigned char*, const char*) {
        seenWidth = width;
        seenHeight = height;
        return true;
    });
    EXPECT_TRUE(reader.convertToPngFile((dir / "routed.png").c_str(), false));
    dcmSDK::setSavePngCallback(nullptr);
    EXPECT_EQ(seenWidth, 5);
    EXPECT_EQ(seenHeight, 6);
}

// The thumbnail of a file with an unusable rescale is the thumbnail of the same file without one.
TEST(dcmReader, PngTakesTheRescaleRuleOfThePixelReaders) {
    bvtest::TempDir dir;
    static std::vector<unsigned char> seen;
    dcmSDK::setSavePngCallback([](int width, int height, const unsigned char* rgb, const char*) {
        seen.assign(rgb, rgb + 3 * width * height);
        return true;
    });
    auto thumbnail = [&](const char* slope, const char* intercept) {
        DicomFixture fixture;
        fixture.pixels = DicomFixture::Pixels::S16;
        fixture.rows = 5;
        fixture.columns = 6;
        fixture.customise = [=](DcmDataset& ds) {
            ds.putAndInsertString(DCM_RescaleSlope, slope);
            ds.putAndInsertString(DCM_RescaleIntercept, intercept);
        };
        const std::string path = (dir / "rescale.dcm").string();
        EXPECT_TRUE(fixture.write(path));
        dcmReader reader;
        seen.clear();
        EXPECT_TRUE(reader.setFile(path.c_str()));
        EXPECT_TRUE(reader.convertToPngFile((dir / "t.png").c_str(), false));
        return seen;
    };
    const std::vector<unsigned char> plain = thumbnail("1", "0");
    ASSERT_EQ(plain.size(), 90u);
    EXPECT_NE(std::count(plain.begin(), plain.end(), plain[0]), 90);
    EXPECT_EQ(thumbnail("0", "0"), plain);
    EXPECT_EQ(thumbnail("NaN", "0"), plain);
    EXPECT_EQ(thumbnail("1", "NaN"), plain);
    EXPECT_EQ(thumbnail("inf", "-inf"), plain);
    dcmSDK::setSavePngCallback(nullptr);
}

// The thumbnail of 8-bit samples orders its greys by pydicom's values: signed samples from -128
// up (so -1 is darker than 0, not the brightest grey), a negative slope from the top down.
TEST(dcmReader, PngOfEightBitSamplesOrdersGreysBySignedRescaledValues) {
    bvtest::TempDir dir;
    static std::vector<unsigned char> seen;
    dcmSDK::setSavePngCallback([](int width, int height, const unsigned char* rgb, const char*) {
        seen.assign(rgb, rgb + 3 * width * height);
        return true;
    });
    const struct {
        const char* name;
        DicomFixture::Pixels pixels;
        std::uint16_t bitsStored;
        double slope;
        std::vector<int> samples;
        // Indices of the samples from the darkest grey to the brightest.
        std::vector<int> order;
    } cases[] = {
        {"signed", DicomFixture::Pixels::S8, 0, 1.0, {-128, -1, 0, 127}, {0, 1, 2, 3}},
        {"signed 6 bits", DicomFixture::Pixels::S8, 6, 1.0, {-32, -1, 0, 31}, {0, 1, 2, 3}},
        {"signed, slope -2", DicomFixture::Pixels::S8, 0, -2.0, {-128, -1, 0, 127}, {3, 2, 1, 0}},
        {"unsigned, slope -1", DicomFixture::Pixels::U8, 0, -1.0, {0, 1, 128, 255}, {3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DicomFixture fixture;
        fixture.pixels = c.pixels;
        fixture.bitsStored = c.bitsStored;
        fixture.rows = 1;
        fixture.columns = 4;
        fixture.samples = c.samples;
        fixture.writeRescale = true;
        fixture.rescaleSlope = c.slope;
        const std::string path = (dir / "eight.dcm").string();
        ASSERT_TRUE(fixture.write(path));
        dcmReader reader;
        seen.clear();
        ASSERT_TRUE(reader.setFile(path.c_str()));
        ASSERT_TRUE(reader.convertToPngFile((dir / "t.png").c_str(), true));
        ASSERT_EQ(seen.size(), 12u);
        for (std::size_t k = 1; k < c.order.size(); ++k) {
            EXPECT_LT(seen[3 * std::size_t(c.order[k - 1])], seen[3 * std::size_t(c.order[k])]);
        }
    }
    dcmSDK::setSavePngCallback(nullptr);
}

// Written as implicit VR little endian, labelled explicit in the meta header: the preamble and
// meta header of one file, the data set of the other.
std::string mislabelledImplicitFile(const bvtest::TempDir& dir, const DicomFixture& fixture) {
    DicomFixture explicitOne = fixture;
    explicitOne.transferSyntax = EXS_LittleEndianExplicit;
    DicomFixture implicitOne = fixture;
    implicitOne.transferSyntax = EXS_LittleEndianImplicit;
    const std::string explicitPath = (dir / "explicit.dcm").string();
    const std::string implicitPath = (dir / "implicit.dcm").string();
    EXPECT_TRUE(explicitOne.write(explicitPath));
    EXPECT_TRUE(implicitOne.write(implicitPath));
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The meta header ends where its group length (the value after the 12-byte element header
    // that follows the preamble) says.
    auto dataSetOffset = [](const std::string& bytes) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 140;
        return std::size_t(144) + (p[0] | (p[1] << 8) | (p[2] << 16) | (std::size_t(p[3]) << 24));
    };
    const std::string head = bytesOf(explicitPath);
    const std::string body = bytesOf(implicitPath);
    EXPECT_EQ(head.compare(128, 8, std::string("DICM\x02\x00\x00\x00", 8)), 0);
    const std::string path = (dir / "mislabelled.dcm").string();
    std::ofstream(path, std::ios::binary)
        << head.substr(0, dataSetOffset(head)) << body.substr(dataSetOffset(body));
    return path;
}

TEST(dcmReader, ReadsAnImplicitDataSetLabelledExplicit) {
    bvtest::TempDir dir;
    DicomFixture fixture;
    fixture.pixels = DicomFixture::Pixels::S16;
    fixture.rows = 3;
    fixture.columns = 5;
    fixture.patientName = "Mislabelled^Jane";
    const std::string path = mislabelledImplicitFile(dir, fixture);
    dcmReader reader;
    ASSERT_TRUE(reader.setFile(path.c_str()));
    EXPECT_EQ(readTag(reader, 0x0002, 0x0010), "1.2.840.10008.1.2.1");
    EXPECT_EQ(readTag(reader, 0x0010, 0x0010), "Mislabelled^Jane");
    unsigned short rows = 0;
    ASSERT_TRUE(reader.readDicomTagUint16(0x0028, 0x0010, rows));
    EXPECT_EQ(rows, 3);
    dcmReader::PixelType type;
    int count = 0;
    const char* pixels = reader.readDicomPixelPointer(type, count);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(count, 15);
    EXPECT_EQ(readSamples(pixels, count, type, true), fixture.effectiveSamples());

    // An unknown label is refused still, whatever the data set holds.
    replaceInFile(path, "1.2.840.10008.1.2.1", "1.2.840.10008.9.9.9");
    EXPECT_FALSE(reader.setFile(path.c_str()));
}

// What the file holds from an offset: up to length bytes.
std::string fileBytes(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(static_cast<std::size_t>(length), '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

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

TEST(dcmReader, ReaderServesFilesInTurn) {
    bvtest::TempDir dir;
    DicomFixture first;
    first.modality = "MR";
    DicomFixture second;
    second.modality = "CT";
    second.pixels = DicomFixture::Pixels::RGB8;
    ASSERT_TRUE(first.write((dir / "a.dcm").string()));
    ASSERT_TRUE(second.write((dir / "b.dcm").string()));
    dcmReader reader;
    ASSERT_TRUE(reader.setFile((dir / "a.dcm").c_str()));
    dcmReader::PixelType type;
    int count = 0;
    ASSERT_NE(reader.readDicomPixelPointer(type, count), nullptr);
    ASSERT_TRUE(reader.setFile((dir / "b.dcm").c_str()));
    EXPECT_EQ(readTag(reader, 0x0008, 0x0060), "CT");
    const char* data = reader.readDicomPixelPointer(type, count);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(type, dcmReader::PIXEL_RGB);
    EXPECT_EQ(readSamples(data, count, type, false), second.effectiveSamples());
    EXPECT_FALSE(reader.setFile((dir / "none.dcm").c_str()));
    EXPECT_EQ(readTag(reader, 0x0008, 0x0060), "<absent>");
}

TEST(dcmReader, ReadersOnSeveralThreadsDecodeTheirOwnFiles) {
    bvtest::TempDir dir;
    const E_TransferSyntax syntaxes[] = {EXS_JPEGProcess14SV1, EXS_JPEGLSLossless, EXS_RLELossless,
                                         EXS_DeflatedLittleEndianExplicit};
    std::vector<DicomFixture> fixtures;
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        DicomFixture fixture;
        fixture.rows = 16;
        fixture.columns = 16;
        fixture.pixels = DicomFixture::Pixels::S16;
        fixture.transferSyntax = syntaxes[i % 4];
        fixture.specificCharacterSet = "ISO_IR 100";
        fixture.patientName = "J\xe9r\xf4me^" + std::to_string(i);
        fixture.samples = fixture.effectiveSamples();
        for (int& sample : fixture.samples) {
            sample = (sample + i * 101) % 30000;
        }
        paths.push_back((dir / ("f" + std::to_string(i) + ".dcm")).string());
        ASSERT_TRUE(fixture.write(paths.back()));
        fixtures.push_back(fixture);
    }
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            dcmReader reader;
            for (int round = 0; round < 5; ++round) {
                for (std::size_t j = static_cast<std::size_t>(t); j < paths.size(); j += 4) {
                    dcmReader::PixelType type;
                    int count = 0;
                    char name[256];
                    const char* data = nullptr;
                    if (!reader.setFile(paths[j].c_str()) ||
                        !reader.readDicomTagString(0x0010, 0x0010, name, sizeof(name)) ||
                        std::string(name) != "J\xc3\xa9r\xc3\xb4me^" + std::to_string(j) ||
                        (data = reader.readDicomPixelPointer(type, count)) == nullptr ||
                        readSamples(data, count, type, true) != fixtures[j].samples) {
                        ++failures[static_cast<std::size_t>(t)];
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
