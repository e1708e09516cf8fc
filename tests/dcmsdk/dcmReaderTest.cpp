// The reader on sound files: decoded samples of every syntax, tag texts and character sets, PNG
// thumbnails, and readers used in turn and side by side.
#include "dcmsdk/dcmReader.h"
#include "dcmsdk/DcmCallbacks.h"
#include "tests/dcmsdk/ReaderTestFiles.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/TempDir.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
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
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using bvtest::DicomFixture;
using bvtest::mislabelledImplicitFile;
using bvtest::readSamples;
using bvtest::replaceInFile;
using dcmSDK::dcmReader;

namespace {

// Reads a tag into a 1024-byte buffer and returns "<absent>" whenever readDicomTagString reports
// false, so each check below can compare a missing or empty element with a plain string.
std::string readTag(dcmReader& reader, unsigned short group, unsigned short element) {
    char buffer[1024];
    if (!reader.readDicomTagString(group, element, buffer, sizeof(buffer))) {
        return "<absent>";
    }
    return buffer;
}

// One row of the round trip: the kind of samples the fixture writes, the transfer syntax, whether
// colour planes are stored one after another, and the pixel type the reader must report. The name
// becomes the suffix of the generated test name.
struct PixelCase {
    const char* name;
    DicomFixture::Pixels pixels;
    E_TransferSyntax syntax;
    bool planar;
    dcmReader::PixelType expected;
};

class PixelRoundTrip : public ::testing::TestWithParam<PixelCase> {};

}  // namespace

// Each parameter writes a file of two 5 by 7 frames in its syntax and decodes it again. Both
// readDicomPixelType and readDicomPixelPointer must name the expected type. The count must be 2 *
// 5 * 7 = 70 for grey and RGB alike, so the count is pixels and not channel bytes.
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
    // The type is asked for before any pixels are decoded, and must already agree with what the
    // decode reports at the next check.
    ASSERT_TRUE(reader.readDicomPixelType(type));
    EXPECT_EQ(type, c.expected);
    int count = 0;
    const char* data = reader.readDicomPixelPointer(type, count);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(type, c.expected);
    EXPECT_EQ(count, 2 * 5 * 7);
    // The pixel type does not carry the sign, since S8 comes back as PIXEL_UINT8, so the sign is
    // given to readSamples from the fixture's kind.
    const bool isSigned =
        c.pixels == DicomFixture::Pixels::S8 || c.pixels == DicomFixture::Pixels::S16;
    EXPECT_EQ(readSamples(data, count, type, isSigned), fixture.effectiveSamples());
}

// The cases cover 8-bit, 16-bit and RGB samples across uncompressed, big endian, deflated, JPEG
// lossless, JPEG-LS and RLE syntaxes. Rgb_Planar is the only case with planes stored separately.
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

// Each case places the stored bits differently: S16 12/11 is aligned low (bits 0 to 11), S16 12/15
// is aligned high (bits 4 to 15), U16 10/12 spans bits 3 to 12, and U8 6/6 spans bits 1 to 6.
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
                // The samples are changed through the array the data set hands back, and nothing
                // is put back into the data set afterwards.
                Uint8* writable = const_cast<Uint8*>(bytes);
                for (int i = 0; i < 35; ++i) {
                    // 0x81 sets bits 0 and 7, which are the two bits outside the range of the U8
                    // case, whose 6 bits end at bit 6.
                    writable[i] = static_cast<Uint8>(writable[i] | 0x81);
                }
            } else {
                ds.findAndGetUint16Array(DCM_PixelData, words);
                Uint16* writable = const_cast<Uint16*>(words);
                // The mask covers every bit outside the range. For 12 bits with high bit 15:
                // 0x0FFF << 4 = 0xFFF0, giving 0x000F outside. For 10 bits with high bit 12:
                // 0x03FF << 3 = 0x1FF8, giving 0xE007.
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
        // effectiveSamples is the fixture's own expectation of the values, with masking and sign
        // already applied.
        EXPECT_EQ(readSamples(data, count, type, c.pixels == DicomFixture::Pixels::S16),
                  fixture.effectiveSamples())
            << "bits stored " << c.bitsStored << " high bit " << c.highBit;
    }
}

// A 3 by 3 frame of bytes is 9 bytes, an odd length that DICOM pads to an even value length. The
// count must stay 9, so the padding byte is not taken for a pixel.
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

// Multi-valued texts come back with their backslash separators. Patient Sex, written empty, reads
// as absent, just as 0010,1030 does, which is never written. The CT and 4 expectations are the
// fixture's own values.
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
    // The buffer has room for three characters and the terminator. The read still succeeds and
    // gives the name cut to fit, rather than failing.
    char small[4];
    ASSERT_TRUE(reader.readDicomTagString(0x0010, 0x0010, small, sizeof(small)));
    EXPECT_STREQ(small, "Doe");
    unsigned short value = 0;
    ASSERT_TRUE(reader.readDicomTagUint16(0x0028, 0x0011, value));
    EXPECT_EQ(value, 4);
    // The empty element is absent to the numeric read as well.
    EXPECT_FALSE(reader.readDicomTagUint16(0x0010, 0x0040, value));
}

// Trigger time is read as a number: "250.7" gives 250 and "0" gives 0. "-3" and "70000" fall
// outside an unsigned short and are reported as not present.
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
        // The value is seeded with 12345 so a reported read must really write it. When the read
        // reports false the value is not checked.
        unsigned short value = 12345;
        EXPECT_EQ(reader.readDicomTagUint16(0x0018, 0x1060, value), c.present) << c.text;
        if (c.present) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// The same six radiopharmaceutical and PET texts must come back whether the fixture puts them in
// the sequence or at the top level, so the reader has to look in both places. Only the start date
// and time is set here. The other expected values are the fixture's own.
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
// Stands in for the registered GB conversion: it ignores its source, zero-fills the target and
// copies "converted" into at most size - 1 bytes, so the result stays terminated. A result of
// "converted" shows the callback was used.
void fakeGbConversion(const char*, char* target, int size) {
    std::memset(target, 0, static_cast<std::size_t>(size));
    std::strncpy(target, "converted", static_cast<std::size_t>(size) - 1);
}
}  // namespace

// Each case writes raw name bytes under a declared character set and expects UTF-8 back. Where the
// set is left empty, the reader's language decides how the same bytes are converted, and bytes
// that are already UTF-8 stay as they are.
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
        // The language is set before setFile, since the expected texts depend on it.
        reader.setLanguage(c.language);
        ASSERT_TRUE(reader.setFile(path.c_str()));
        EXPECT_EQ(readTag(reader, 0x0010, 0x0010), c.expected) << c.charset;
    }
    // A GB conversion callback, once registered, takes over from the reader's own conversion for a
    // Chinese reader of a file with no character set. It is cleared at the end because the
    // registration is not tied to one reader.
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

// The name is one three-byte sequence written twice, six bytes in all. A 6-byte buffer leaves room
// for five bytes and the terminator, so cutting by bytes alone would split the second sequence.
// The reader keeps only the first whole sequence instead.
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

// With no PNG callback registered, the file is written directly and starts with the PNG signature,
// whose bytes 1 to 3 read "PNG". Once a callback is registered, it receives the image: width 5
// from the columns and height 6 from the rows.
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

    // The lambda captures nothing, so the sizes it is handed are kept in statics for the checks
    // after the call.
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
        // The bytes are cleared before each conversion, so a conversion that never reaches the
        // callback gives an empty vector rather than the last image.
        seen.clear();
        EXPECT_TRUE(reader.setFile(path.c_str()));
        EXPECT_TRUE(reader.convertToPngFile((dir / "t.png").c_str(), false));
        return seen;
    };
    const std::vector<unsigned char> plain = thumbnail("1", "0");
    ASSERT_EQ(plain.size(), 90u);
    // The plain thumbnail must not be a single grey, otherwise equal thumbnails below would prove
    // nothing.
    EXPECT_NE(std::count(plain.begin(), plain.end(), plain[0]), 90);
    // A zero slope, a NaN slope or intercept, and infinite values all give the thumbnail of slope
    // 1 and intercept 0.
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
    // Worked case "signed, slope -2": the samples -128, -1, 0 and 127 rescale to 256, 2, 0 and
    // -254. From darkest to brightest that is index 3, 2, 1, 0.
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
        // One row of four pixels gives 12 RGB bytes. Only the first channel of each pixel is
        // compared, and it must rise strictly along the listed order.
        ASSERT_EQ(seen.size(), 12u);
        for (std::size_t k = 1; k < c.order.size(); ++k) {
            EXPECT_LT(seen[3 * std::size_t(c.order[k - 1])], seen[3 * std::size_t(c.order[k])]);
        }
    }
    dcmSDK::setSavePngCallback(nullptr);
}

// The meta information labels the file explicit VR little endian, but the data set is written
// implicit. The reader still returns that label as written, and reads the name, the rows and the 3
// * 5 = 15 samples correctly.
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

// One reader reused across files: after the second setFile, the modality and the RGB samples are
// the second file's. A failed setFile on a missing file leaves no tags readable, not the previous
// file's.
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

// Eight files use four syntaxes, two files each, with samples shifted by i * 101 and a name
// carrying the index i, so no two files decode alike.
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
    // Each thread counts its failures in its own slot, so no two threads write to the same count.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    // Each thread has its own reader and takes files t and t + 4, which share one syntax. The four
    // syntaxes therefore decode at the same time, five rounds over.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            dcmReader reader;
            for (int round = 0; round < 5; ++round) {
                for (std::size_t j = static_cast<std::size_t>(t); j < paths.size(); j += 4) {
                    dcmReader::PixelType type;
                    int count = 0;
                    char name[256];
                    const char* data = nullptr;
                    // The checks run in order and stop at the first that fails. The pixel pointer
                    // is assigned inside the condition, and only once the name has matched.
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
    // All four counts must be zero: every file read in every round gave its own name and samples.
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
