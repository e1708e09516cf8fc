/*
 * Tests the DICOM reader one file at a time. Each test describes a file with a DicomFixture,
 * writes it into a temporary folder, points the reader at it, updates the output and checks the
 * single slice it yields. It checks pixel type, sign and samples after rescale, header values and
 * window defaults, the placement matrix, PET values and dates, and header values the reader must
 * not take as read. The fixture class owns the reader's lifetime and the write-then-read path.
 * sliceValues and expectedValue bring stored and expected samples to doubles so whole buffers
 * compare with one EXPECT_EQ. A refused file must leave the output with no slice and the reader
 * still usable.
 */
#include "imagesdk/io/isDcmReader.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "imagesdk/data/PixelType.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/TempDir.h"

using bvtest::DicomFixture;
using isImageSDK::isDcmReader;
using isImageSDK::isImageData;
using isImageSDK::isSliceInfo;

namespace {

// A reader with its output, pulled for one file at a time.
class DcmReaderFixture : public ::testing::Test {
protected:
    // Runs before every test; an ASSERT here stops the test, so no test body runs with a null
    // reader or output.
    void SetUp() override {
        reader = isDcmReader::create();
        ASSERT_NE(reader, nullptr);
        data = static_cast<isImageData*>(reader->getOutput());
        ASSERT_NE(data, nullptr);
    }
    // The reader is handed back with release rather than deleted, and only when SetUp got one.
    void TearDown() override {
        if (reader) {
            reader->release();
        }
    }

    // Every fixture is written to a path in the test's own temporary folder. A failed write is
    // reported with the fixture's message, but the path is still returned, so the caller reads
    // whatever is at that path.
    std::string write(const DicomFixture& fixture, const std::string& name = "image.dcm") {
        const std::string path = (dir / name).string();
        std::string error;
        EXPECT_TRUE(fixture.write(path, &error)) << error;
        return path;
    }

    // The single slice read from the file, or null when none was added.
    isSliceInfo* read(const std::string& path) {
        reader->setFileName(path);
        data->update();
        // Each update rebuilds the output from the current file. More than one slice fails the
        // expectation and also returns null, so callers only ever see the one slice or nothing.
        const int slices = data->getNumberOfSlices();
        EXPECT_LE(slices, 1);
        return slices == 1 ? data->getSlice(0) : nullptr;
    }

    // Every call writes to the same default name, overwriting the previous fixture's file, so
    // tests that change one fixture and read again always read the newest version.
    isSliceInfo* read(const DicomFixture& fixture) { return read(write(fixture)); }

    // The temporary folder lives as long as the fixture, so written files survive until TearDown.
    // `data` is the reader's own output, taken once in SetUp.
    bvtest::TempDir dir;
    isDcmReader* reader = nullptr;
    isImageData* data = nullptr;
};

// Copies `count` elements of T into doubles, so every pixel type compares against one vector type.
template <typename T> std::vector<double> valuesOf(const void* data, size_t count) {
    const T* p = static_cast<const T*>(data);
    return std::vector<double>(p, p + count);
}

std::vector<double> sliceValues(const isSliceInfo& slice) {
    // Frames count here, so a multi-frame slice is compared whole. RGB reads three bytes per
    // pixel, and any type not listed is read as float, which is how FLOAT32 slices are compared.
    const size_t count = static_cast<size_t>(slice.width) * slice.height * slice.frames;
    switch (slice.pixelType) {
    case isImageSDK::PIXEL_UINT8:
        return valuesOf<std::uint8_t>(slice.data, count);
    case isImageSDK::PIXEL_RGB24:
        return valuesOf<std::uint8_t>(slice.data, count * 3);
    case isImageSDK::PIXEL_INT16:
        return valuesOf<std::int16_t>(slice.data, count);
    case isImageSDK::PIXEL_UINT16:
        return valuesOf<std::uint16_t>(slice.data, count);
    default:
        return valuesOf<float>(slice.data, count);
    }
}

// One row of the pixel table: the stored sample kind, the modality, whether rescale tags are
// written with the given slope and intercept, and the pixel type and sign code the slice must
// report.
struct PixelCase {
    const char* label;
    DicomFixture::Pixels pixels;
    const char* modality;
    bool rescale;
    double slope;
    double intercept;
    int pixelType;
    int signCode;
};

// Stored value to the value the slice must hold, per pixel type's rules.
double expectedValue(const PixelCase& c, int sample) {
    // For 8-bit outputs only the low byte is kept, e.g. a sample of 300 would give 44.
    if (c.pixelType == isImageSDK::PIXEL_UINT8 || c.pixelType == isImageSDK::PIXEL_RGB24) {
        return sample & 0xFF;
    }
    if (!c.rescale) {
        return sample;
    }
    const double value = sample * c.slope + c.intercept;
    // Computed in float with the same operations as a float buffer would hold, so the exact
    // comparison of doubles does not fail on rounding.
    if (c.pixelType == isImageSDK::PIXEL_FLOAT32) {
        return static_cast<float>(static_cast<float>(sample) * static_cast<float>(c.slope) +
                                  static_cast<float>(c.intercept));
    }
    // A slope whose whole part is 1 with an intercept whose whole part is 0 leaves samples as
    // stored, as in "u16 plain" (slope 1, intercept 0).
    if (std::trunc(c.slope) == 1.0 && std::trunc(c.intercept) == 0.0) {
        return sample;
    }
    // Otherwise the rescaled value is truncated and clamped to the output type. In "u16 ct
    // saturating", 65535 - 1024 = 64511 is clamped to 32767; in "u8 offset", 255 + 1000 = 1255
    // fits UINT16.
    const double low = c.pixelType == isImageSDK::PIXEL_INT16 ? -32768.0 : 0.0;
    const double high = c.pixelType == isImageSDK::PIXEL_INT16 ? 32767.0 : 65535.0;
    return std::min(high, std::max(low, std::trunc(value)));
}

// Read down the table: signed 8-bit widens to INT16, a slope other than 1, a fractional intercept
// or PT modality gives FLOAT32, and a positive offset on unsigned data stays UINT16. A negative
// intercept or slope on unsigned data gives INT16, and signCode is 1 only for signed stored data.
TEST_F(DcmReaderFixture, PixelTypesAndRescaleOfEachKindOfFile) {
    using P = DicomFixture::Pixels;
    const PixelCase cases[] = {
        {"u8", P::U8, "CT", false, 1, 0, isImageSDK::PIXEL_UINT8, 0},
        {"s8", P::S8, "CT", false, 1, 0, isImageSDK::PIXEL_INT16, 1},
        {"s8 rescaled", P::S8, "CT", true, 1, -20, isImageSDK::PIXEL_INT16, 1},
        {"s8 slope 3", P::S8, "MR", true, 3, 7, isImageSDK::PIXEL_FLOAT32, 1},
        {"u8 offset", P::U8, "CT", true, 1, 1000, isImageSDK::PIXEL_UINT16, 0},
        {"u8 fraction", P::U8, "CT", true, 0.5, -0.25, isImageSDK::PIXEL_FLOAT32, 0},
        {"rgb", P::RGB8, "US", false, 1, 0, isImageSDK::PIXEL_RGB24, 0},
        {"u16 plain", P::U16, "CT", true, 1, 0, isImageSDK::PIXEL_UINT16, 0},
        {"s16 plain", P::S16, "MR", false, 1, 0, isImageSDK::PIXEL_INT16, 1},
        {"s16 ct", P::S16, "CT", true, 1, -1024, isImageSDK::PIXEL_INT16, 1},
        // 65535 - 1024 does not fit a signed 16-bit value: it saturates.
        {"u16 ct saturating", P::U16, "CT", true, 1, -1024, isImageSDK::PIXEL_INT16, 0},
        {"u16 offset", P::U16, "CT", true, 1, 1000, isImageSDK::PIXEL_UINT16, 0},
        {"u16 negative slope", P::U16, "CT", true, -1, 0, isImageSDK::PIXEL_INT16, 0},
        {"s16 slope 2", P::S16, "CT", true, 2, 0, isImageSDK::PIXEL_FLOAT32, 1},
        {"u16 fraction", P::U16, "MR", true, 1, 0.5, isImageSDK::PIXEL_FLOAT32, 0},
        {"s16 pet", P::S16, "PT", true, 1, 0, isImageSDK::PIXEL_FLOAT32, 1},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.label);
        DicomFixture fixture;
        // Rows and columns differ (5 by 7) so a swapped width and height cannot pass.
        fixture.rows = 5;
        fixture.columns = 7;
        fixture.pixels = c.pixels;
        fixture.modality = c.modality;
        fixture.writeRescale = c.rescale;
        fixture.rescaleSlope = c.slope;
        fixture.rescaleIntercept = c.intercept;
        const isSliceInfo* slice = read(fixture);
        ASSERT_NE(slice, nullptr);
        EXPECT_EQ(slice->pixelType, c.pixelType);
        EXPECT_EQ(slice->signCode, c.signCode);
        EXPECT_EQ(slice->width, 7);
        EXPECT_EQ(slice->height, 5);
        EXPECT_TRUE(slice->loaded);
        // Rows without rescale tags carry slope 1 and intercept 0, so this also checks the
        // defaults the slice keeps.
        EXPECT_FLOAT_EQ(slice->rescaleSlope, static_cast<float>(c.slope));
        EXPECT_FLOAT_EQ(slice->rescaleIntercept, static_cast<float>(c.intercept));
        const std::vector<int> samples = fixture.effectiveSamples();
        std::vector<double> expected;
        for (const int sample : samples) {
            expected.push_back(expectedValue(c, sample));
        }
        EXPECT_EQ(sliceValues(*slice), expected);
    }
}

// Three reads of one fixture, each changed between reads, so values left over from the previous
// read would show.
TEST_F(DcmReaderFixture, HeaderValuesAndWindowDefaults) {
    DicomFixture fixture;
    fixture.pixelSpacing = {0.5, 0.75};
    fixture.instanceNumber = 9;
    fixture.customise = [](DcmDataset& ds) {
        ds.putAndInsertString(DCM_PatientSex, "F");
        ds.putAndInsertString(DCM_PatientWeight, "71.5");
        ds.putAndInsertString(DCM_PatientSize, "1.68");
        ds.putAndInsertString(DCM_ScanOptions, "HELICAL_MODE");
        ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME1");
    };
    const isSliceInfo* slice = read(fixture);
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->path, (dir / "image.dcm").string());
    EXPECT_EQ(slice->modality, 0);
    // Pixel Spacing lists row spacing first, so the first value (0.5) is the Y spacing and the
    // second (0.75) is the X spacing.
    EXPECT_FLOAT_EQ(slice->pixelSpacingX, 0.75f);
    EXPECT_FLOAT_EQ(slice->pixelSpacingY, 0.5f);
    EXPECT_TRUE(slice->hasPixelSpacing);
    EXPECT_EQ(slice->sex, 2);
    EXPECT_FLOAT_EQ(slice->patientWeight, 71.5f);
    EXPECT_FLOAT_EQ(slice->patientSize, 1.68f);
    // Only the first nine characters of the scan options are kept.
    EXPECT_EQ(slice->scanOptions, "HELICAL_M");
    // MONOCHROME1 is reported as sign code 2; with no window tags, the window is width 255 centre
    // 128.
    EXPECT_EQ(slice->signCode, 2);
    EXPECT_FLOAT_EQ(slice->windowWidth, 255.0f);
    EXPECT_FLOAT_EQ(slice->windowCentre, 128.0f);

    fixture.modality = "MR";
    fixture.writeWindow = true;
    fixture.windowCentre = 40;
    fixture.windowWidth = 400;
    fixture.pixelSpacing = {0.5, 0.75, 1.0};
    fixture.customise = nullptr;
    slice = read(fixture);
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->modality, 3);
    // With the customise step cleared, sex, weight and scan options are absent: sex is code 3 and
    // weight is -1.
    EXPECT_EQ(slice->sex, 3);
    EXPECT_FLOAT_EQ(slice->patientWeight, -1.0f);
    EXPECT_EQ(slice->scanOptions, "");
    // Three values are no pixel spacing: the image is measured in pixels.
    EXPECT_FLOAT_EQ(slice->pixelSpacingX, 1.0f);
    EXPECT_FLOAT_EQ(slice->pixelSpacingY, 1.0f);
    EXPECT_FALSE(slice->hasPixelSpacing);
    EXPECT_FLOAT_EQ(slice->windowWidth, 400.0f);
    EXPECT_FLOAT_EQ(slice->windowCentre, 40.0f);

    fixture.pixelSpacing.clear();
    fixture.modality = "OT";
    slice = read(fixture);
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->modality, 7);
    EXPECT_FALSE(slice->hasPixelSpacing);
    EXPECT_FLOAT_EQ(slice->pixelSpacingX, 1.0f);
}

// `column` holds the first three rows of each matrix column. The test reads matrix.m column by
// column, at col * 4 + row.
struct GeometryCase {
    const char* label;
    const char* modality;
    const char* position;  // null: no Patient Position
    std::vector<double> imagePosition;
    std::vector<double> orientation;
    int orientationCode;
    int headFeetCode;
    bool geometryValid;
    float column[4][3];  // row, column, normal, position in world coordinates
};

// For "hfs", DICOM (x, y, z) lands at world (x, z, -y), so position (1, 2, 3) becomes (1, 3, -2).
// FFP flips both axes, giving (1, -3, 2).
TEST_F(DcmReaderFixture, GeometryFromPatientPositionOrientationAndPosition) {
    const std::vector<double> axial = {1, 0, 0, 0, 1, 0};
    const GeometryCase cases[] = {
        {"hfs",
         "CT",
         "HFS",
         {1, 2, 3},
         axial,
         0,
         0,
         true,
         {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 3, -2}}},
        {"ffp",
         "CT",
         "FFP",
         {1, 2, 3},
         axial,
         1,
         1,
         true,
         {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, -3, 2}}},
        {"ct without position",
         "CT",
         nullptr,
         {1, 2, 3},
         axial,
         0,
         2,
         true,
         {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 3, -2}}},
        {"us without position",
         "US",
         nullptr,
         {1, 2, 3},
         axial,
         0,
         0,
         false,
         {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 3, -2}}},
        {"unknown position",
         "MR",
         "SITTING",
         {1, 2, 3},
         axial,
         0,
         2,
         false,
         {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 3, -2}}},
        {"directions a shade long and short, used at unit length",
         "CT",
         "HFS",
         {1, 2, 3},
         {1.008, 0, 0, 0, 0.992, 0},
         0,
         0,
         true,
         {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 3, -2}}},
        {"oblique directions a shade long and short, used at unit length",
         "CT",
         "HFS",
         {1, 2, 3},
         {0.6048, 0.8064, 0, -0.7936, 0.5952, 0},
         0,
         0,
         true,
         {{0.6, 0, -0.8}, {-0.8, 0, -0.6}, {0, 1, 0}, {1, 3, -2}}},
        {"five orientation values",
         "CT",
         "HFS",
         {1, 2, 3},
         {0, 1, 0, 0, 0},
         0,
         0,
         false,
         {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 3, -2}}},
        {"two position values",
         "CT",
         "HFS",
         {1, 2},
         {0, 1, 0, 0, 0, -1},
         0,
         0,
         false,
         {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {0, 0, 0}}},
    };
    // A missing patient position still places a CT image (head-feet code 2), but not an
    // ultrasound. An unknown position is invalid. In "two position values", the orientation still
    // fills the first three columns while the position stays at the origin.
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.label);
        DicomFixture fixture;
        fixture.modality = c.modality;
        fixture.patientPosition = c.position ? c.position : "";
        fixture.imagePosition = c.imagePosition;
        fixture.imageOrientation = c.orientation;
        const isSliceInfo* slice = read(fixture);
        ASSERT_NE(slice, nullptr);
        EXPECT_EQ(slice->orientationCode, c.orientationCode);
        EXPECT_EQ(slice->headFeetCode, c.headFeetCode);
        EXPECT_EQ(slice->geometryValid, c.geometryValid);
        for (int col = 0; col < 4; ++col) {
            for (int row = 0; row < 3; ++row) {
                EXPECT_FLOAT_EQ(slice->matrix.m[col * 4 + row], c.column[col][row])
                    << "column " << col << " row " << row;
            }
            // The bottom row must be 0, 0, 0, 1 whatever the geometry.
            EXPECT_FLOAT_EQ(slice->matrix.m[col * 4 + 3], col == 3 ? 1.0f : 0.0f);
        }
    }
}

// In the oblique case the row (0.6048, 0.8064, 0) has length 1.008 and is scaled to (0.6, 0.8, 0),
// which lands at world (0.6, 0, -0.8).
TEST_F(DcmReaderFixture, PetValuesAndDates) {
    DicomFixture fixture;
    fixture.modality = "PT";
    fixture.pixels = DicomFixture::Pixels::S16;
    fixture.pet = true;
    fixture.triggerTime = "250";
    fixture.customise = [](DcmDataset& ds) {
        ds.putAndInsertString(DCM_AcquisitionDate, "20240105");
        ds.putAndInsertString(DCM_AcquisitionTime, "093000.25");
        ds.putAndInsertString(DcmTag(0x7053, 0x0010, EVR_LO), "Philips PET Private Group");
        ds.putAndInsertString(DcmTag(0x7053, 0x1000, EVR_DS), "0.00042");
    };
    const isSliceInfo* slice = read(fixture);
    ASSERT_NE(slice, nullptr);
    // PET slices are FLOAT32 and, with no window tags, get width 20000 and centre 10000.
    EXPECT_EQ(slice->pixelType, isImageSDK::PIXEL_FLOAT32);
    EXPECT_FLOAT_EQ(slice->windowWidth, 20000.0f);
    EXPECT_FLOAT_EQ(slice->windowCentre, 10000.0f);
    EXPECT_FLOAT_EQ(slice->totalDose, 370000000.0f);
    EXPECT_FLOAT_EQ(slice->halfLife, 6586.2f);
    EXPECT_FLOAT_EQ(slice->decayFactor, 1.02f);
    EXPECT_EQ(slice->decayCorrection, 2);
    EXPECT_EQ(slice->units, 1);
    // The private element written by the customise step is read as the SUV factor.
    EXPECT_FLOAT_EQ(slice->suvFactor, 0.00042f);
    EXPECT_EQ(slice->triggerTime, 250);
    EXPECT_TRUE(slice->decayValid);
    const isImageSDK::DicomDateTime& a = slice->acquired;
    // The fraction in the acquisition time 093000.25 is dropped, so seconds read 0.
    EXPECT_EQ(std::vector<int>({a.year, a.month, a.day, a.hour, a.minute, a.second}),
              std::vector<int>({2024, 1, 5, 9, 30, 0}));
    const isImageSDK::DicomDateTime& i = slice->injected;
    EXPECT_EQ(std::vector<int>({i.year, i.month, i.day, i.hour, i.minute, i.second}),
              std::vector<int>({2024, 1, 5, 10, 15, 0}));

    // Without any date pair the acquisition year is 1900 and the dates are not usable; a start
    // date-time still gives the injection moment.
    fixture.studyDate = "2024";
    fixture.startDateTime = "20231230221100";
    fixture.units = "CNTS";
    fixture.decayCorrection = "ADMIN";
    fixture.customise = nullptr;
    slice = read(fixture);
    ASSERT_NE(slice, nullptr);
    EXPECT_FALSE(slice->decayValid);
    EXPECT_EQ(slice->acquired.year, 1900);
    EXPECT_EQ(std::vector<int>({slice->injected.year, slice->injected.month, slice->injected.day,
                                slice->injected.hour, slice->injected.minute}),
              std::vector<int>({2023, 12, 30, 22, 11}));
    // Units CNTS read as code 2 and decay correction ADMIN as code 1.
    EXPECT_EQ(slice->units, 2);
    EXPECT_EQ(slice->decayCorrection, 1);

    // A CT file keeps the record's PET defaults.
    fixture.modality = "CT";
    slice = read(fixture);
    ASSERT_NE(slice, nullptr);
    EXPECT_FLOAT_EQ(slice->halfLife, 0.0f);
    EXPECT_EQ(slice->triggerTime, 0);
    EXPECT_FALSE(slice->decayValid);
}

TEST_F(DcmReaderFixture, MultiFrameFileIsOneSliceHoldingEveryFrame) {
    DicomFixture fixture;
    fixture.pixels = DicomFixture::Pixels::S16;
    fixture.frames = 3;
    fixture.rows = 4;
    fixture.columns = 6;
    const isSliceInfo* slice = read(fixture);
    ASSERT_NE(slice, nullptr);
    // All three frames of 4 by 6 samples sit in one buffer, 72 values compared in order.
    EXPECT_EQ(slice->frames, 3);
    const std::vector<int> samples = fixture.effectiveSamples();
    EXPECT_EQ(sliceValues(*slice), std::vector<double>(samples.begin(), samples.end()));
}

// A header that counts fewer than one frame does not describe its pixels: like one that counts
// more than a slice can hold, it is refused.
TEST_F(DcmReaderFixture, NumberOfFramesBelowOneIsRefused) {
    // Each refused read leaves no slice, so a count below one is not read as one frame. "1" is
    // then read normally.
    for (const char* frames : {"0", "-3"}) {
        DicomFixture fixture;
        fixture.customise = [frames](DcmDataset& ds) {
            ds.putAndInsertString(DCM_NumberOfFrames, frames);
        };
        EXPECT_EQ(read(fixture), nullptr) << frames;
        EXPECT_EQ(data->getNumberOfSlices(), 0) << frames;
    }
    DicomFixture one;
    one.customise = [](DcmDataset& ds) { ds.putAndInsertString(DCM_NumberOfFrames, "1"); };
    const isSliceInfo* slice = read(one);
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->frames, 1);
}

// Values that would place, scale or window an image wrongly are not taken as read.
struct HeaderTextCase {
    const char* label;
    const char* modality;
    std::vector<std::pair<DcmTagKey, const char*>> texts;
};

// Invalid geometry leaves the defaults in the matrix: no NaN or infinity reaches a viewer.
void expectIdentityPlacement(const isSliceInfo& slice) {
    // The default columns are the axial mapping above, placed at the origin. Only the first three
    // rows are checked.
    const float columns[4][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, 0}};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 3; ++row) {
            EXPECT_FLOAT_EQ(slice.matrix.m[col * 4 + row], columns[col][row])
                << "column " << col << " row " << row;
        }
    }
}

TEST_F(DcmReaderFixture, PositionOrOrientationThatPlacesNothingIsInvalidGeometry) {
    const HeaderTextCase cases[] = {
        {"position NaN", "CT", {{DCM_ImagePositionPatient, "NaN\\0\\0"}}},
        {"position infinite", "CT", {{DCM_ImagePositionPatient, "0\\inf\\0"}}},
        {"position beyond float", "CT", {{DCM_ImagePositionPatient, "0\\0\\1e300"}}},
        {"position not a number", "CT", {{DCM_ImagePositionPatient, "0\\x\\0"}}},
        {"orientation zeros", "CT", {{DCM_ImageOrientationPatient, "0\\0\\0\\0\\0\\0"}}},
        {"orientation zero row", "MR", {{DCM_ImageOrientationPatient, "0\\0\\0\\0\\1\\0"}}},
        {"orientation parallel", "CT", {{DCM_ImageOrientationPatient, "1\\0\\0\\-1\\0\\0"}}},
        {"orientation NaN", "PT", {{DCM_ImageOrientationPatient, "1\\0\\0\\0\\NaN\\0"}}},
        {"orientation far from unit length",
         "CT",
         {{DCM_ImageOrientationPatient, "2\\0\\0\\0\\0.5\\0"}}},
        {"orientation nearly parallel",
         "CT",
         {{DCM_ImageOrientationPatient, "1\\0\\0\\0.9999\\0.0141\\0"}}},
    };
    for (const HeaderTextCase& c : cases) {
        SCOPED_TRACE(c.label);
        DicomFixture fixture;
        fixture.modality = c.modality;
        fixture.pixels = DicomFixture::Pixels::S16;
        fixture.customise = [&c](DcmDataset& ds) {
            // A valid position is written first, so each case differs from a good file only in the
            // element it overrides.
            ds.putAndInsertString(DCM_ImagePositionPatient, "0\\0\\0");
            for (const auto& text : c.texts) {
                ds.putAndInsertString(text.first, text.second);
            }
        };
        const isSliceInfo* slice = read(fixture);
        ASSERT_NE(slice, nullptr);
        EXPECT_FALSE(slice->geometryValid);
        expectIdentityPlacement(*slice);
    }
    // Directions written with few decimals, a little off unit length, still place the image.
    DicomFixture rounded;
    // Lengths 1.005 and 0.995 are close enough to one to be used. The cases above, at 2 and 0.5 or
    // at nearly parallel directions, are not.
    rounded.imageOrientation = {1.005, 0, 0, 0, 0.995, 0};
    const isSliceInfo* slice = read(rounded);
    ASSERT_NE(slice, nullptr);
    EXPECT_TRUE(slice->geometryValid);
}

// A slope of 1e39 lies beyond the float range, so it is treated like infinity and read as 1.
TEST_F(DcmReaderFixture, SlopeZeroOrNotFiniteIsOneAndAnInterceptNotFiniteIsZero) {
    const struct {
        const char* slope;
        const char* intercept;
        float expectedSlope;
        float expectedIntercept;
    } cases[] = {
        {"0", "-1024", 1.0f, -1024.0f},   {"NaN", "-1024", 1.0f, -1024.0f},
        {"inf", "-1024", 1.0f, -1024.0f}, {"1e39", "-1024", 1.0f, -1024.0f},
        {"1", "NaN", 1.0f, 0.0f},         {"0", "-inf", 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.slope) + " " + c.intercept);
        DicomFixture fixture;
        fixture.pixels = DicomFixture::Pixels::S16;
        fixture.customise = [&c](DcmDataset& ds) {
            ds.putAndInsertString(DCM_RescaleSlope, c.slope);
            ds.putAndInsertString(DCM_RescaleIntercept, c.intercept);
        };
        const isSliceInfo* slice = read(fixture);
        ASSERT_NE(slice, nullptr);
        EXPECT_FLOAT_EQ(slice->rescaleSlope, c.expectedSlope);
        EXPECT_FLOAT_EQ(slice->rescaleIntercept, c.expectedIntercept);
        EXPECT_EQ(slice->pixelType, isImageSDK::PIXEL_INT16);
        std::vector<double> expected;
        for (const int sample : fixture.effectiveSamples()) {
            // With slope 1 and an integer intercept the data stays INT16, so samples are shifted
            // and clamped, e.g. -32000 with intercept -1024 would give -32768.
            expected.push_back(
                std::min(32767.0, std::max(-32768.0, sample + double(c.expectedIntercept))));
        }
        EXPECT_EQ(sliceValues(*slice), expected);
    }
}

TEST_F(DcmReaderFixture, SpacingAndWindowThatCannotBeUsedAreAbsent) {
    // Any spacing that is non-positive, not finite, single-valued, far out of range or unreadable
    // leaves spacing absent and both axes at 1.
    const HeaderTextCase spacing[] = {
        {"zero", "CT", {{DCM_PixelSpacing, "0\\0.5"}}},
        {"negative", "CT", {{DCM_PixelSpacing, "0.5\\-0.5"}}},
        {"infinite", "CT", {{DCM_PixelSpacing, "inf\\0.5"}}},
        {"NaN", "CT", {{DCM_PixelSpacing, "0.5\\NaN"}}},
        {"one value", "CT", {{DCM_PixelSpacing, "0.5"}}},
        {"far too small", "CT", {{DCM_PixelSpacing, "1e-30\\0.5"}}},
        {"far too large", "CT", {{DCM_PixelSpacing, "0.5\\1e30"}}},
        {"not a number", "CT", {{DCM_PixelSpacing, "x\\0.5"}}},
    };
    for (const HeaderTextCase& c : spacing) {
        SCOPED_TRACE(c.label);
        DicomFixture fixture;
        fixture.customise = [&c](DcmDataset& ds) {
            for (const auto& text : c.texts) {
                ds.putAndInsertString(text.first, text.second);
            }
        };
        const isSliceInfo* slice = read(fixture);
        ASSERT_NE(slice, nullptr);
        EXPECT_FALSE(slice->hasPixelSpacing);
        EXPECT_FLOAT_EQ(slice->pixelSpacingX, 1.0f);
        EXPECT_FLOAT_EQ(slice->pixelSpacingY, 1.0f);
    }

    // Width and centre fall back independently: an unusable width takes 255 but keeps a readable
    // centre, and an unreadable centre takes 128 but keeps the width. PET falls back to its own
    // 20000 and 10000.
    const struct {
        HeaderTextCase header;
        float width;
        float centre;
    } windows[] = {
        {{"width zero", "CT", {{DCM_WindowCenter, "40"}, {DCM_WindowWidth, "0"}}}, 255.0f, 40.0f},
        {{"width negative", "MR", {{DCM_WindowCenter, "-400"}, {DCM_WindowWidth, "-5"}}},
         255.0f,
         -400.0f},
        {{"width unreadable", "CT", {{DCM_WindowCenter, "40"}, {DCM_WindowWidth, "wide"}}},
         255.0f,
         40.0f},
        {{"centre not a number", "CT", {{DCM_WindowCenter, "abc"}, {DCM_WindowWidth, "400"}}},
         400.0f,
         128.0f},
        {{"pet width zero", "PT", {{DCM_WindowCenter, "NaN"}, {DCM_WindowWidth, "0"}}},
         20000.0f,
         10000.0f},
        {{"first of several",
          "CT",
          {{DCM_WindowCenter, "40\\300"}, {DCM_WindowWidth, "400\\1500"}}},
         400.0f,
         40.0f},
    };
    for (const auto& c : windows) {
        SCOPED_TRACE(c.header.label);
        DicomFixture fixture;
        fixture.modality = c.header.modality;
        fixture.pixels = DicomFixture::Pixels::S16;
        fixture.customise = [&c](DcmDataset& ds) {
            for (const auto& text : c.header.texts) {
                ds.putAndInsertString(text.first, text.second);
            }
        };
        const isSliceInfo* slice = read(fixture);
        ASSERT_NE(slice, nullptr);
        EXPECT_FLOAT_EQ(slice->windowWidth, c.width);
        EXPECT_FLOAT_EQ(slice->windowCentre, c.centre);
    }
}

TEST_F(DcmReaderFixture, RefusedFilesLeaveTheOutputEmptyAndTheReaderReusable) {
    DicomFixture good;
    const std::string goodPath = write(good, "good.dcm");

    // 128 zero bytes and "DICM" form a DICOM preamble and prefix, so parsing starts and then meets
    // garbage.
    std::ofstream(dir / "junk.dcm") << std::string(128, '\0') << "DICM garbage";
    DicomFixture noRows;
    noRows.customise = [](DcmDataset& ds) { ds.findAndDeleteElement(DCM_Rows); };
    DicomFixture manyFrames;
    manyFrames.customise = [](DcmDataset& ds) {
        ds.putAndInsertString(DCM_NumberOfFrames, "40000");
    };
    DicomFixture claimsMoreFrames;
    claimsMoreFrames.customise = [](DcmDataset& ds) {
        ds.putAndInsertString(DCM_NumberOfFrames, "2");
    };
    DicomFixture twelveBits;
    twelveBits.customise = [](DcmDataset& ds) { ds.putAndInsertUint16(DCM_BitsAllocated, 12); };

    const std::string refused[] = {
        (dir / "missing.dcm").string(),
        (dir / "junk.dcm").string(),
        write(noRows, "norows.dcm"),
        write(manyFrames, "manyframes.dcm"),
        write(claimsMoreFrames, "claimsmore.dcm"),
        write(twelveBits, "twelvebits.dcm"),
    };
    // A good file is read before each refused one, so a refusal must clear that slice rather than
    // leave it. The final good read shows the reader still works after all the refusals.
    for (const std::string& path : refused) {
        ASSERT_NE(read(goodPath), nullptr);
        EXPECT_EQ(read(path), nullptr) << path;
        EXPECT_EQ(data->getNumberOfSlices(), 0) << path;
    }
    EXPECT_NE(read(goodPath), nullptr);
}

// Real files written by other tools (shipped by Debian's python3-pydicom): each is read into a
// slice whose every sample can be touched, or leaves the output empty.
TEST_F(DcmReaderFixture, ShippedFilesAreReadWholeOrRefused) {
    const std::filesystem::path folder = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    int read = 0;
    int refused = 0;
    // Script files in the data folder are skipped; every other regular file is tried.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".py") {
            continue;
        }
        // `this->` is needed because the local counter `read` hides the member function.
        const isSliceInfo* slice = this->read(entry.path().string());
        if (!slice) {
            ++refused;
            continue;
        }
        ++read;
        const size_t bytes = static_cast<size_t>(slice->width) * slice->height * slice->frames *
                             isImageSDK::bytesPerPixel(slice->pixelType);
        ASSERT_GT(bytes, 0u) << entry.path();
        const auto* p = static_cast<const std::uint8_t*>(slice->data);
        // Every byte the dimensions claim is touched, and the sum goes into the message so the
        // reads are used.
        unsigned sum = 0;
        for (size_t i = 0; i < bytes; ++i) {
            sum += p[i];
        }
        EXPECT_TRUE(slice->loaded) << entry.path() << sum;
    }
    // Both outcomes must occur: more than 50 files read and at least one refused.
    EXPECT_GT(read, 50);
    EXPECT_GT(refused, 0);
}

TEST_F(DcmReaderFixture, ReaderIsAReaderAndStartsWithoutPath) {
    EXPECT_TRUE(reader->isReader());
    EXPECT_EQ(reader->getFileName(), "");
    EXPECT_EQ(reader->getOutput(), data);
    // An update with no file name set adds no slice.
    data->update();
    EXPECT_EQ(data->getNumberOfSlices(), 0);
}

}  // namespace
