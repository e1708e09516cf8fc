/*
 * Checks the rules that turn DICOM tag text into codes and numbers, test slice geometry, and pick
 * and fill a pixel buffer. Patient position text yields two codes, and those codes map patient
 * axes to world axes and build a slice frame. Decimal lists are split and then judged as an
 * orientation, a position or a pixel spacing. choosePixelType picks a target type from bit depth,
 * library buffer type, modality, rescale and sign code. convertPixels fills that type by
 * truncating and saturating the rescaled sample, and the widest tests check it against a
 * double-precision rule for every possible sample.
 */
#include "imagesdk/io/DcmTagRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dcmsdk/dcmReader.h"
#include "imagesdk/data/PixelType.h"

using namespace isImageSDK;

namespace {

// The library's buffers: bytes, 16-bit words.
constexpr int kBytes = dcmSDK::dcmReader::PIXEL_UINT8;
constexpr int kWords = dcmSDK::dcmReader::PIXEL_INT16;

// One patient position text and the world vector it must give.
struct MappingCase {
    const char* position;
    cocos2d::Vec3 world;  // of patient (1, 2, 3)
};

// The table gives the axis maps. HFS sends (x, y, z) to (x, z, -y), so (1, 2, 3) gives (1, 3, -2).
// FFS negates all three, giving (-1, -3, -2). The decubitus forms swap x and y, so HFDR gives (2,
// 3, 1).
TEST(DcmTagRulesTest, PatientPositionsMapPatientAxesToWorld) {
    const MappingCase cases[] = {
        {"HFS", {1, 3, -2}},   {"HFP", {-1, 3, 2}}, {"HFDR", {2, 3, 1}},   {"HFDL", {-2, 3, -1}},
        {"FFS", {-1, -3, -2}}, {"FFP", {1, -3, 2}}, {"FFDR", {-2, -3, 1}}, {"FFDL", {2, -3, -1}},
    };
    const double patient[3] = {1.0, 2.0, 3.0};
    for (const MappingCase& c : cases) {
        int orientation = -1;
        int headFeet = -1;
        ASSERT_TRUE(patientPositionCodes(c.position, orientation, headFeet)) << c.position;
        const cocos2d::Vec3 world = patientToWorld(patient, orientation, headFeet);
        EXPECT_EQ(world, c.world) << c.position;
    }
}

// The text must match exactly: lowercase or a trailing space is refused. A refusal leaves both
// codes as they were, as the 3 and 1 set beforehand show.
TEST(DcmTagRulesTest, UnknownPositionTextLeavesCodesAndUndeterminedCountsAsHeadFirstSupine) {
    int orientation = 3;
    int headFeet = 1;
    EXPECT_FALSE(patientPositionCodes("hfs", orientation, headFeet));
    EXPECT_FALSE(patientPositionCodes("HFS ", orientation, headFeet));
    EXPECT_EQ(orientation, 3);
    EXPECT_EQ(headFeet, 1);
    const double patient[3] = {1.0, 2.0, 3.0};
    // Codes 1 and 2 map the point as HFS does.
    EXPECT_EQ(patientToWorld(patient, 1, 2), cocos2d::Vec3(1, 3, -2));
}

TEST(DcmTagRulesTest, SliceFrameHoldsMappedDirectionsNormalAndPosition) {
    const double row[3] = {1.0, 0.0, 0.0};
    const double column[3] = {0.0, 1.0, 0.0};
    const double position[3] = {-10.0, 20.0, 30.0};
    const cocos2d::Mat4 m = sliceFrameMatrix(row, column, position, 0, 0);
    // Row (1,0,0), column (0,0,-1), normal row x column = (0,1,0), position (-10,30,-20).
    const float expected[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, -10, 30, -20, 1};
    // The 16 floats are the row direction, the column direction, the normal and then the position
    // with 1, in the order of m.
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(m.m[i], expected[i]) << i;
    }
}

// Each code compares the whole text, case included. DR and DX share 4, and any other modality text
// gives 7. A decay correction text outside the list, lowercase included, gives 4.
TEST(DcmTagRulesTest, CodesCompareWholeTexts) {
    EXPECT_EQ(modalityCode("CT"), 0);
    EXPECT_EQ(modalityCode("PT"), 1);
    EXPECT_EQ(modalityCode("US"), 2);
    EXPECT_EQ(modalityCode("MR"), 3);
    EXPECT_EQ(modalityCode("DR"), 4);
    EXPECT_EQ(modalityCode("DX"), 4);
    EXPECT_EQ(modalityCode("NM"), 5);
    EXPECT_EQ(modalityCode("XA"), 6);
    EXPECT_EQ(modalityCode("ct"), 7);
    EXPECT_EQ(modalityCode("CTX"), 7);
    EXPECT_EQ(sexCode("M"), 1);
    EXPECT_EQ(sexCode("F"), 2);
    EXPECT_EQ(sexCode("O"), 3);
    EXPECT_EQ(decayCorrectionCode("ADMIN"), 1);
    EXPECT_EQ(decayCorrectionCode("START"), 2);
    EXPECT_EQ(decayCorrectionCode("NONE"), 3);
    EXPECT_EQ(decayCorrectionCode("start"), 4);
    EXPECT_EQ(unitsCode("BQML"), 1);
    EXPECT_EQ(unitsCode("CNTS"), 2);
    EXPECT_EQ(unitsCode("GML"), 3);
}

// Accepted counts run from 1 to 32767. Empty text and text beyond the int range are refused, as
// are zero and negatives.
TEST(DcmTagRulesTest, FramesBelowOneOrAboveTheLimitAreRefused) {
    const struct {
        const char* text;
        bool accepted;
        int frames;
    } cases[] = {{"0", false, 0},
                 {"-3", false, 0},
                 {"7", true, 7},
                 {"1", true, 1},
                 {"32767", true, 32767},
                 {"32768", false, 0},
                 {"99999999999", false, 0},
                 {"", false, 0},
                 {"-99999999999", false, 0}};
    for (const auto& c : cases) {
        int frames = 0;
        // The frame count is checked only when accepted, since a refusal promises nothing about
        // it.
        EXPECT_EQ(framesFromText(c.text, frames), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(frames, c.frames) << c.text;
        }
    }
}

TEST(DcmTagRulesTest, OnlyFiniteValuesPlaceAndMeasure) {
    std::vector<double> values;
    EXPECT_TRUE(splitFiniteDecimals("1.5\\-2\\3e1", values));
    EXPECT_EQ(values, (std::vector<double>{1.5, -2.0, 30.0}));
    // Any NaN, infinity, empty field or non-number fails the whole list. So does 1e39, though a
    // double holds it.
    for (const char* text : {"1\\nan\\3", "inf", "1\\\\3", "x", "", "1e39"}) {
        EXPECT_FALSE(splitFiniteDecimals(text, values)) << text;
    }

    const struct {
        std::vector<double> values;
        bool usable;
    } orientations[] = {
        {{1, 0, 0, 0, 1, 0}, true},
        {{0.6, 0.8, 0, 0, 0, -1}, true},
        {{0, 0, 0, 0, 0, 0}, false},
        {{1, 0, 0, 0, 0, 0}, false},
        {{1, 0, 0, 2, 0, 0}, false},
        {{1, 0, 0, 1, 1e-6, 0}, false},
        {{1, 0, 0, 0, 1}, false},
        // Lengths just inside and just past 1 +- 1e-2, and far from it.
        {{1.0099, 0, 0, 0, 0.9901, 0}, true},
        {{1.0101, 0, 0, 0, 1, 0}, false},
        {{1, 0, 0, 0, 0.9899, 0}, false},
        {{0.6, 0.8, 0, 0, 0, -3}, false},
        {{1e-3, 0, 0, 0, 1e-3, 0}, false},
        // Cosines just inside and just past 1e-2, and nearly parallel.
        {{1, 0, 0, 0.0099, std::sqrt(1 - 0.0099 * 0.0099), 0}, true},
        {{1, 0, 0, 0.0101, std::sqrt(1 - 0.0101 * 0.0101), 0}, false},
        {{1, 0, 0, std::sqrt(1 - 1e-6), 1e-3, 0}, false},
    };
    // Both vectors must have lengths within 1e-2 of 1 and a cosine between them within 1e-2 of 0,
    // and there must be exactly six values. For example, row length 1.0101 fails, and a column
    // 0.0101 off the perpendicular fails.
    for (const auto& c : orientations) {
        EXPECT_EQ(usableOrientation(c.values), c.usable) << ::testing::PrintToString(c.values);
    }
    // A position needs exactly three values, and large or negative ones pass.
    EXPECT_TRUE(usablePosition({-120.5, 0, 3e4}));
    EXPECT_FALSE(usablePosition({1, 2}));
    // Spacing needs exactly two values, each from 1e-6 to 1e4 inclusive. Zero, negatives, 0.99e-6
    // and 1.01e4 fail.
    for (const std::vector<double>& spacing :
         std::vector<std::vector<double>>{{0.5, 0.25}, {1e-6, 1e4}, {1e4, 1e-6}}) {
        EXPECT_TRUE(usablePixelSpacing(spacing)) << ::testing::PrintToString(spacing);
    }
    for (const std::vector<double>& spacing : std::vector<std::vector<double>>{{0, 1},
                                                                               {1, -1},
                                                                               {1},
                                                                               {1, 1, 1},
                                                                               {},
                                                                               {0.99e-6, 1},
                                                                               {1, 1.01e4},
                                                                               {1e-30, 1},
                                                                               {1, 1e30}}) {
        EXPECT_FALSE(usablePixelSpacing(spacing)) << ::testing::PrintToString(spacing);
    }
}

// An Instance Number given without a value (or with no number) is none at all, not 0.
TEST(DcmTagRulesTest, AnIntegerIsReadOnlyFromATextThatStartsWithOne) {
    const struct {
        const char* text;
        bool read;
        int value;
    } cases[] = {
        {"12", true, 12}, {" 7 ", true, 7},  {"-3", true, -3},
        {"+4", true, 4},  {"1.5", true, 1},  {"99999999999", true, std::numeric_limits<int>::max()},
        {"", false, 0},   {"   ", false, 0}, {"x1", false, 0},
    };
    for (const auto& c : cases) {
        // The -99 shows that a failed read leaves the output untouched.
        int value = -99;
        EXPECT_EQ(integerFromText(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.read ? c.value : -99) << c.text;
        // textToInt gives the same number, or 0 where nothing could be read.
        EXPECT_EQ(textToInt(c.text), c.value) << c.text;
    }
}

// Unlike splitFiniteDecimals, this keeps every field and turns an unreadable one into 0, as "x\1"
// gives {0, 1}.
TEST(DcmTagRulesTest, SplitDecimalsKeepsEveryValue) {
    EXPECT_EQ(splitDecimals("1.5\\-2\\3e1"), (std::vector<double>{1.5, -2.0, 30.0}));
    EXPECT_EQ(splitDecimals("1\\2\\3\\4\\5").size(), 5u);
    EXPECT_EQ(splitDecimals("x\\1"), (std::vector<double>{0.0, 1.0}));
}

// One input set for choosePixelType. The sign codes follow the case comments, and an expected -1
// means the input is refused.
struct PixelTypeCase {
    int bits;
    int library;
    int modality;
    float slope;
    float intercept;
    int sign;
    int expected;
};

// For 8-bit library-0 samples, an unsigned read with slope 1 and intercept 0 stays UINT8. A signed
// read, a negative intercept or a slope of -1 gives INT16, and a positive intercept gives UINT16.
// A slope other than 1 or -1, values past the signed 16-bit range, or signed PET give FLOAT32.
// 16-bit data follows the same split but turns PET into float outright. Unsupported combinations
// give -1.
TEST(DcmTagRulesTest, PixelTypeFollowsBitsLibraryTypeRescaleAndSign) {
    const PixelTypeCase cases[] = {
        {8, 0, 0, 1, 0, 0, PIXEL_UINT8},
        {8, 0, 0, 1, 0, 2, PIXEL_UINT8},        // MONOCHROME1
        {8, 0, 1, 1, 0, 0, PIXEL_UINT8},        // PET bytes without a rescale
        {8, 0, 0, 1, 0, 1, PIXEL_INT16},        // signed bytes
        {8, 0, 0, 1, 0, 3, PIXEL_INT16},        // signed MONOCHROME1
        {8, 0, 0, 1, -100, 0, PIXEL_INT16},     // negative intercept
        {8, 0, 0, -1, 0, 0, PIXEL_INT16},       // negative slope
        {8, 0, 0, 1, 1000, 0, PIXEL_UINT16},    // positive intercept
        {8, 0, 0, 1, 40000, 1, PIXEL_FLOAT32},  // past the signed 16-bit range
        {8, 0, 0, -300, 0, 0, PIXEL_FLOAT32},   // past it below
        {8, 0, 0, 3, 7, 1, PIXEL_FLOAT32},      // slope above 1
        {8, 0, 0, 0.5f, 0, 0, PIXEL_FLOAT32},   // fractional slope
        {8, 0, 1, 1, 0, 1, PIXEL_FLOAT32},      // signed PET
        {8, 2, 0, 1, 0, 0, PIXEL_RGB24},
        {8, 2, 0, 2, 0, 1, PIXEL_RGB24},
        {8, 1, 0, 1, 0, 0, -1},
        {24, 0, 0, 1, 0, 0, PIXEL_RGB24},
        {24, 1, 0, 1, 0, 0, PIXEL_RGB24},
        {16, 1, 1, 1, 0, 0, PIXEL_FLOAT32},     // PET
        {16, 1, 0, 1.5f, 0, 0, PIXEL_FLOAT32},  // fractional slope
        {16, 1, 0, 1, 0.5f, 1, PIXEL_FLOAT32},  // fractional intercept
        {16, 1, 0, 2, 0, 0, PIXEL_FLOAT32},     // slope above 1
        {16, 1, 0, 1, -1024, 0, PIXEL_INT16},
        {16, 1, 0, -1, 0, 0, PIXEL_INT16},
        {16, 1, 0, 1, 0, 1, PIXEL_INT16},
        {16, 1, 0, 1, 0, 3, PIXEL_INT16},
        {16, 1, 0, 1, 0, 2, PIXEL_UINT16},
        {16, 1, 0, 1, 0, 0, PIXEL_UINT16},
        {16, 0, 0, 1, 0, 0, -1},
        {16, 2, 0, 1, 0, 0, -1},
        {12, 1, 0, 1, 0, 0, -1},
        {32, 1, 0, 1, 0, 0, -1},
    };
    for (const PixelTypeCase& c : cases) {
        EXPECT_EQ(choosePixelType(c.bits, c.library, c.modality, c.slope, c.intercept, c.sign),
                  c.expected)
            << c.bits << " bits, library " << c.library << ", slope " << c.slope << ", intercept "
            << c.intercept << ", sign " << c.sign;
    }
}

// The INT16 target takes trunc(sample x slope + intercept) clamped to its range. 32767 - 1024
// gives 31743, and -32768 - 1024 clamps to -32768.
TEST(DcmTagRulesTest, RescaledSixteenBitValuesTruncateAndSaturate) {
    const std::int16_t signedSamples[] = {-32768, -3, 0, 3, 32767};
    std::int16_t signedOut[5] = {};
    convertPixels(signedSamples, kWords, 5, PIXEL_INT16, 1.0f, -1024.0f, 1, signedOut);
    EXPECT_EQ(std::vector<std::int16_t>(signedOut, signedOut + 5),
              (std::vector<std::int16_t>{-32768, -1027, -1024, -1021, 31743}));

    // With slope -1, -32768 would become 32768, so it saturates at 32767.
    convertPixels(signedSamples, kWords, 5, PIXEL_INT16, -1.0f, 0.0f, 1, signedOut);
    EXPECT_EQ(std::vector<std::int16_t>(signedOut, signedOut + 5),
              (std::vector<std::int16_t>{32767, 3, 0, -3, -32767}));

    const std::uint16_t unsignedSamples[] = {0, 100, 65535};
    std::int16_t fromUnsigned[3] = {};
    // Sign 0 reads the words as unsigned, so 65535 - 1024 = 64511 clamps to 32767.
    convertPixels(unsignedSamples, kWords, 3, PIXEL_INT16, 1.0f, -1024.0f, 0, fromUnsigned);
    EXPECT_EQ(std::vector<std::int16_t>(fromUnsigned, fromUnsigned + 3),
              (std::vector<std::int16_t>{-1024, -924, 32767}));

    std::uint16_t unsignedOut[3] = {};
    convertPixels(unsignedSamples, kWords, 3, PIXEL_UINT16, 1.0f, 2000.0f, 0, unsignedOut);
    EXPECT_EQ(std::vector<std::uint16_t>(unsignedOut, unsignedOut + 3),
              (std::vector<std::uint16_t>{2000, 2100, 65535}));
    const std::int16_t negative[] = {-5, 5};
    // Sign 1 reads -5, and -5 + 2 = -3 clamps to 0 in the unsigned target.
    convertPixels(negative, kWords, 2, PIXEL_UINT16, 1.0f, 2.0f, 1, unsignedOut);
    EXPECT_EQ(unsignedOut[0], 0);
    EXPECT_EQ(unsignedOut[1], 7);
}

// Every 16-bit sample through integral and fractional rescales, both sample signs and both
// target types, against the rule written out in double precision: truncate, then saturate.
TEST(DcmTagRulesTest, RescaleOfEverySampleMatchesTheDoubleRule) {
    // All 65536 bit patterns, read unsigned or signed according to the sign code.
    std::vector<std::uint16_t> samples(65536);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = std::uint16_t(i);
    }
    // An odd count and an odd start cross the block edges of the converter.
    const std::size_t count = samples.size() - 3;
    const std::uint16_t* source = samples.data() + 1;
    const struct {
        float slope;
        float intercept;
    } rescales[] = {{1.0f, -1024.0f},      {-1.0f, 0.0f},       {2.0f, -3000.0f},
                    {0.0f, 7.0f},          {-3.0f, 100000.0f},  {16384.0f, -536870912.0f},
                    {-16385.0f, 1.0f},     {1.0f, 1e9f},        {0.5f, -1024.0f},
                    {1.0f, -1024.5f},      {-2.75f, 3.25f},     {1.0f, 40000.0f},
                    {1.0f, -536870912.0f}, {1.0f, 536870912.0f}};
    for (const auto& r : rescales) {
        for (int sign : {0, 1}) {
            for (int type : {PIXEL_INT16, PIXEL_UINT16}) {
                // The saturation bounds of the target type.
                const double lowest = type == PIXEL_INT16 ? -32768.0 : 0.0;
                const double highest = type == PIXEL_INT16 ? 32767.0 : 65535.0;
                std::vector<std::uint16_t> out(count);
                convertPixels(source, kWords, count, type, r.slope, r.intercept, sign, out.data());
                int wrong = 0;
                for (std::size_t i = 0; i < count; ++i) {
                    // Sign 1 reinterprets the word as int16, so 0xFFFF becomes -1.
                    const double sample =
                        sign ? double(std::int16_t(source[i])) : double(source[i]);
                    const double value = std::min(
                        std::max(std::trunc(sample * double(r.slope) + double(r.intercept)),
                                 lowest),
                        highest);
                    const double got =
                        type == PIXEL_INT16 ? double(std::int16_t(out[i])) : double(out[i]);
                    // Mismatches are counted, so each combination reports one line instead of one
                    // per sample.
                    wrong += got != value;
                }
                EXPECT_EQ(wrong, 0) << "slope " << r.slope << " intercept " << r.intercept
                                    << " sign " << sign << " type " << type;
            }
        }
    }
}

// Every byte, read as an unsigned or a signed sample, through the rescales of the 8-bit pixel
// types into the type choosePixelType gives it: the value pydicom's modality rescale gives
// (sample x slope + intercept), truncated toward zero for the 16-bit types.
TEST(DcmTagRulesTest, EightBitSamplesConvertSignedAndRescaled) {
    std::vector<std::uint8_t> samples(256);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = std::uint8_t(i);
    }
    const struct {
        float slope;
        float intercept;
    } rescales[] = {{1.0f, 0.0f},   {1.0f, -100.0f}, {1.0f, 1000.0f}, {-1.0f, 0.0f},
                    {3.0f, 7.0f},   {0.5f, -0.25f},  {1.0f, 0.5f},    {-2.0f, -300.0f},
                    {100.0f, 0.0f}, {1.0f, 40000.0f}};
    for (const auto& r : rescales) {
        for (int sign : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "slope " << r.slope << " intercept " << r.intercept
                                            << " sign " << sign);
            const int type = choosePixelType(8, kBytes, 0, r.slope, r.intercept, sign);
            ASSERT_TRUE(convertsFrom(kBytes, type));
            // The output size follows the chosen type, since FLOAT32 takes four bytes per sample
            // and UINT8 one.
            std::vector<std::uint8_t> out(samples.size() * std::size_t(bytesPerPixel(type)));
            convertPixels(samples.data(), kBytes, samples.size(), type, r.slope, r.intercept, sign,
                          out.data());
            for (std::size_t i = 0; i < samples.size(); ++i) {
                // For example, byte 255 read signed is -1, and with slope 1 and intercept -100 it
                // must come out as -101.
                const double stored =
                    hasSignedSamples(sign) ? double(std::int8_t(samples[i])) : double(samples[i]);
                const double value = stored * double(r.slope) + double(r.intercept);
                double got = 0.0;
                switch (type) {
                case PIXEL_UINT8:
                    got = out[i];
                    break;
                case PIXEL_INT16:
                    got = reinterpret_cast<const std::int16_t*>(out.data())[i];
                    break;
                case PIXEL_UINT16:
                    got = reinterpret_cast<const std::uint16_t*>(out.data())[i];
                    break;
                default:
                    got = reinterpret_cast<const float*>(out.data())[i];
                    break;
                }
                if (type == PIXEL_FLOAT32) {
                    // Float output allows a relative error of 1e-6; the integer types must equal
                    // the truncated value exactly.
                    ASSERT_NEAR(got, value, 1e-6 * std::max(1.0, std::fabs(value))) << i;
                } else {
                    ASSERT_EQ(got, std::trunc(value)) << i;
                }
            }
        }
    }
}

TEST(DcmTagRulesTest, IntegerUnitRescaleCopiesSamplesUnchanged) {
    // Slope and intercept that truncate to 1 and 0 copy the stored bits as they are.
    const std::uint16_t samples[] = {0, 40000, 65535};
    std::uint16_t out[3] = {};
    convertPixels(samples, kWords, 3, PIXEL_INT16, 1.0f, 0.0f, 1, out);
    EXPECT_EQ(std::vector<std::uint16_t>(out, out + 3),
              (std::vector<std::uint16_t>{0, 40000, 65535}));
}

TEST(DcmTagRulesTest, FloatConversionReadsSamplesBySignCode) {
    const std::uint16_t samples[] = {0xFFFF, 2};
    float out[2] = {};
    // Sign 1 reads 0xFFFF as -1, giving -1 x 0.5 + 1 = 0.5, and reads 2 as 2 x 0.5 + 1 = 2.
    convertPixels(samples, kWords, 2, PIXEL_FLOAT32, 0.5f, 1.0f, 1, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 2.0f);
    // Sign 2 reads 0xFFFF unsigned, giving 65535 x 0.5 + 1 = 32768.5.
    convertPixels(samples, kWords, 2, PIXEL_FLOAT32, 0.5f, 1.0f, 2, out);
    EXPECT_FLOAT_EQ(out[0], 32768.5f);
}

// Compares the six fields to the second.
bool sameDateTime(const DicomDateTime& a, const DicomDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

TEST(DcmTagRulesTest, DatesAndTimesReadFixedWidthDigitsIgnoringFractionsAndZones) {
    DicomDateTime value{0, 0, 0, 0, 0, 0};
    // A date and then a time fill the same value; the fraction after the seconds is dropped.
    parseDicomDate("20240229", value);
    parseDicomTime("235958.123456", value);
    EXPECT_TRUE(sameDateTime(value, DicomDateTime{2024, 2, 29, 23, 59, 58}));
    // A combined date-time overwrites all six fields, and its fraction and +0100 zone are ignored.
    parseDicomDateTime("19991231010203.5+0100", value);
    EXPECT_TRUE(sameDateTime(value, DicomDateTime{1999, 12, 31, 1, 2, 3}));
}

}  // namespace
