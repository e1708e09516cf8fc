/*
 * Checks the favourite writer in two layers: favoriteSamples, which turns a captured region into
 * 16-bit or RGB samples with a rescale slope, and writeFavoriteDicom, which writes a region into a
 * favorite folder under a data root and returns the file's path. The file tests first write a 4x4
 * signed 16-bit source DICOM with DicomFixture and point each region's path at it. They then read
 * the output back in three ways: raw header tags through DCMTK, the dciodvfy validator's report,
 * and the SDK's own isDcmReader. SetUp creates the data root and TearDown removes all of it, so
 * every test starts with no favorite files.
 */
#include "viewerscreen/FavoriteDicomWriter.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/FileUtils.h"
#include "imagesdk/data/PixelType.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isSliceInfo.h"
#include "imagesdk/io/isDcmReader.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/WaitLimit.h"

using isImageSDK::isSliceInfo;

namespace {

// A captured region over a copy of `bytes`, as a viewer hands it over.
template <typename T>
isSliceInfo regionOf(int pixelType, int width, int height, const std::vector<T>& values,
                     std::vector<T>& storage) {
    // The region points into storage, not into values, so storage must outlive every use of the
    // returned slice; each test keeps its own vector for that.
    storage = values;
    isSliceInfo slice;
    slice.pixelType = pixelType;
    slice.width = width;
    slice.height = height;
    slice.data = storage.data();
    return slice;
}

// Reads the first n samples as int16, which fits grey output; RGB output is checked by pointer
// instead.
std::vector<std::int16_t> samplesOf(const FavoriteSamples& samples, std::size_t n) {
    const auto* values = static_cast<const std::int16_t*>(samples.pixels);
    return std::vector<std::int16_t>(values, values + n);
}

// Every file the tests write lives under this folder, which TearDown deletes.
std::string dataRoot() {
    return cocos2d::FileUtils::getInstance()->getWritablePath() + "qn/";
}

// Runs a shell command with stderr merged into stdout, so the validator's findings on either
// stream land in the returned text; WaitLimit bounds how long the read may take.
std::string run(const std::string& command) {
    const bvtest::WaitLimit limit("the end of " + command);
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        std::array<char, 512> chunk{};
        // fgets stops at each newline or after 511 bytes, so a long line simply arrives over
        // several passes.
        while (fgets(chunk.data(), chunk.size(), pipe)) {
            output += chunk.data();
        }
        pclose(pipe);
    }
    return output;
}

// The header tags the tests compare, as plain values.
struct Written {
    int rows = 0;
    int columns = 0;
    int samplesPerPixel = 0;
    int bitsAllocated = 0;
    // Starts at -1 rather than 0, because 0 is a real value (unsigned) and a missing tag must
    // differ from it.
    int pixelRepresentation = -1;
    std::string photometric;
    double slope = 0.0;
    std::string seriesDescription;
};

Written readHeader(const std::string& path) {
    DcmFileFormat file;
    Written written;
    // A file that fails to load yields the defaults, so every check made on it fails instead of
    // crashing.
    if (file.loadFile(path.c_str()).bad()) {
        return written;
    }
    DcmDataset* set = file.getDataset();
    // One buffer is reused for each tag; an absent tag leaves its field at the default.
    Uint16 value = 0;
    if (set->findAndGetUint16(DCM_Rows, value).good())
        written.rows = value;
    if (set->findAndGetUint16(DCM_Columns, value).good())
        written.columns = value;
    if (set->findAndGetUint16(DCM_SamplesPerPixel, value).good())
        written.samplesPerPixel = value;
    if (set->findAndGetUint16(DCM_BitsAllocated, value).good())
        written.bitsAllocated = value;
    if (set->findAndGetUint16(DCM_PixelRepresentation, value).good()) {
        written.pixelRepresentation = value;
    }
    OFString text;
    if (set->findAndGetOFString(DCM_PhotometricInterpretation, text).good()) {
        written.photometric = text.c_str();
    }
    if (set->findAndGetOFString(DCM_RescaleSlope, text).good()) {
        // RescaleSlope is stored as a decimal string, so it is parsed with atof.
        written.slope = std::atof(text.c_str());
    }
    if (set->findAndGetOFString(DCM_SeriesDescription, text).good()) {
        written.seriesDescription = text.c_str();
    }
    return written;
}

class FavoriteFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dataRoot());
        // The source DICOM that each written favourite refers to through slice.path.
        source = dataRoot() + "source.dcm";
        bvtest::DicomFixture fixture;
        fixture.pixels = bvtest::DicomFixture::Pixels::S16;
        fixture.rows = 4;
        fixture.columns = 4;
        std::string error;
        // An ASSERT in SetUp stops the test before its body runs if the fixture cannot be written.
        ASSERT_TRUE(fixture.write(source, &error)) << error;
    }
    // Removes the source and every favourite written, so names like favorite/42.dcm are free again
    // in the next test.
    void TearDown() override { std::filesystem::remove_all(dataRoot()); }

    std::string source;
};

}  // namespace

TEST(FavoriteSamplesTest, FloatSlicesAreScaledToTheirLargestMagnitude) {
    struct Case {
        std::vector<float> values;
        float slope;
        std::vector<std::int16_t> samples;
    };
    // Slope is the largest magnitude over 32000 and each sample is value / slope, truncated: in
    // the second case 3000 / 32000 = 0.09375, so -1000 gives -10666.67, kept as -10666, and 1.5
    // gives 16; in the third, 64 gives a slope of 0.002 and 2 becomes 1000.
    const Case cases[] = {
        // Too small a range to scale: written as they are, truncated toward zero.
        {{-0.005f, 0.004f, 0.0f, 0.001f}, 1.0f, {0, 0, 0, 0}},
        // The largest magnitude, 3000, becomes 32000.
        {{-1000.0f, 3000.0f, 0.0f, 1.5f}, 3000.0f / 32000.0f, {-10666, 32000, 0, 16}},
        // A negative extreme sets the scale as well.
        {{-64.0f, 2.0f, 0.0f, 0.0f}, 64.0f / 32000.0f, {-32000, 1000, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<float> storage;
        const isSliceInfo slice = regionOf(isImageSDK::PIXEL_FLOAT32, 2, 2, c.values, storage);
        const FavoriteSamples samples = favoriteSamples(slice);
        // The second input value tags each failure so the failing case can be told apart.
        EXPECT_NEAR(samples.rescaleSlope, c.slope, 1e-6f) << c.values[1];
        EXPECT_EQ(samplesOf(samples, 4), c.samples) << c.values[1];
        // Every float case must come out signed and as single grey samples.
        EXPECT_TRUE(samples.isSigned);
        EXPECT_FALSE(samples.rgb);
    }
}

TEST(FavoriteSamplesTest, EightBitGreyIsWidenedAndOtherTypesPassThrough) {
    std::vector<std::uint8_t> bytes;
    // Unsigned 8-bit grey is copied into 16-bit samples with values unchanged, marked unsigned,
    // with slope 1.
    const isSliceInfo grey =
        regionOf<std::uint8_t>(isImageSDK::PIXEL_UINT8, 2, 2, {0, 1, 200, 255}, bytes);
    const FavoriteSamples widened = favoriteSamples(grey);
    EXPECT_EQ(samplesOf(widened, 4), (std::vector<std::int16_t>{0, 1, 200, 255}));
    EXPECT_FALSE(widened.isSigned);
    EXPECT_FLOAT_EQ(widened.rescaleSlope, 1.0f);

    std::vector<std::int16_t> shorts;
    const isSliceInfo signedSlice =
        regionOf<std::int16_t>(isImageSDK::PIXEL_INT16, 2, 1, {-1000, 3000}, shorts);
    const FavoriteSamples kept = favoriteSamples(signedSlice);
    // Signed 16-bit data is handed on as the caller's own buffer: the pointer itself is compared,
    // not the values.
    EXPECT_EQ(kept.pixels, shorts.data());
    EXPECT_TRUE(kept.isSigned);

    std::vector<std::uint8_t> rgb;
    const isSliceInfo colour =
        regionOf<std::uint8_t>(isImageSDK::PIXEL_RGB24, 2, 1, {255, 0, 0, 0, 0, 255}, rgb);
    const FavoriteSamples triplets = favoriteSamples(colour);
    EXPECT_TRUE(triplets.rgb);
    // RGB triplets likewise pass through in place, flagged rgb and unsigned.
    EXPECT_EQ(triplets.pixels, rgb.data());
    EXPECT_FALSE(triplets.isSigned);
}

TEST_F(FavoriteFileTest, AGreyFavouriteIsValidAndReadsBackWithItsGeometryAndPixels) {
    std::vector<std::int16_t> storage;
    const std::vector<std::int16_t> pixels = {-1000, -1, 0, 1, 500, 3000};
    isSliceInfo slice = regionOf(isImageSDK::PIXEL_INT16, 3, 2, pixels, storage);
    slice.pixelSpacingX = 0.5f;
    slice.pixelSpacingY = 0.75f;
    slice.windowWidth = 400.0f;
    slice.windowCentre = 40.0f;
    slice.path = source;
    // The file is named after the given stamp, inside a favorite folder under the root.
    const std::string path = writeFavoriteDicom(slice, dataRoot(), "1234");
    ASSERT_EQ(path, dataRoot() + "favorite/1234.dcm");

    // Any Error anywhere in the validator's output fails the test and prints the whole report.
    const std::string report = run("dciodvfy " + path);
    EXPECT_EQ(report.find("Error"), std::string::npos) << report;

    // The SDK reader must give back width 3, height 2, both spacings and every sample, negatives
    // included.
    isImageSDK::isDcmReader* reader = isImageSDK::isDcmReader::create();
    ASSERT_NE(reader, nullptr);
    reader->setFileName(path);
    reader->update();
    isImageSDK::isImageData* image = reader->getOutputImage();
    ASSERT_NE(image, nullptr);
    isSliceInfo* read = image->getSlice(0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->width, 3);
    EXPECT_EQ(read->height, 2);
    EXPECT_FLOAT_EQ(read->pixelSpacingX, 0.5f);
    EXPECT_FLOAT_EQ(read->pixelSpacingY, 0.75f);
    ASSERT_EQ(read->pixelType, isImageSDK::PIXEL_INT16);
    const auto* values = static_cast<const std::int16_t*>(read->data);
    EXPECT_EQ(std::vector<std::int16_t>(values, values + 6), pixels);
    reader->release();
}

// A favourite of an image that its file did not place or measure (an ultrasound, an enhanced
// MR whose geometry lives in its functional groups) claims neither: the viewer then draws no
// orientation letters on it and measures it in pixels.
TEST_F(FavoriteFileTest, AFavouriteOfAnUnplacedUnmeasuredImageClaimsNeither) {
    std::vector<std::int16_t> storage;
    isSliceInfo slice =
        regionOf<std::int16_t>(isImageSDK::PIXEL_INT16, 2, 2, {1, 2, 3, 4}, storage);
    slice.geometryValid = false;
    slice.hasPixelSpacing = false;
    slice.path = source;
    const std::string path = writeFavoriteDicom(slice, dataRoot(), "5678");
    ASSERT_FALSE(path.empty());

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    // None of the three geometry tags may exist at all, not even empty.
    for (const DcmTagKey& tag :
         {DCM_ImagePositionPatient, DCM_ImageOrientationPatient, DCM_PixelSpacing}) {
        EXPECT_FALSE(file.getDataset()->tagExists(tag)) << tag.toString();
    }
    const std::string report = run("dciodvfy " + path);
    EXPECT_EQ(report.find("Error"), std::string::npos) << report;

    isImageSDK::isDcmReader* reader = isImageSDK::isDcmReader::create();
    reader->setFileName(path);
    reader->update();
    // The SDK reader must in turn report the slice as neither placed nor measured.
    const isSliceInfo* read = reader->getOutputImage()->getSlice(0);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->geometryValid);
    EXPECT_FALSE(read->hasPixelSpacing);
    reader->release();
}

TEST_F(FavoriteFileTest, AColourFavouriteStaysRgbAndAFloatOneCarriesItsSlope) {
    std::vector<std::uint8_t> rgb;
    isSliceInfo colour =
        regionOf<std::uint8_t>(isImageSDK::PIXEL_RGB24, 2, 1, {255, 0, 0, 0, 0, 255}, rgb);
    colour.path = source;
    const std::string colourPath = writeFavoriteDicom(colour, dataRoot(), "rgb");
    ASSERT_FALSE(colourPath.empty());
    // RGB output keeps three 8-bit samples per pixel.
    const Written colourFile = readHeader(colourPath);
    EXPECT_EQ(colourFile.samplesPerPixel, 3);
    EXPECT_EQ(colourFile.bitsAllocated, 8);
    EXPECT_EQ(colourFile.photometric, "RGB");
    const std::string report = run("dciodvfy " + colourPath);
    EXPECT_EQ(report.find("Error"), std::string::npos) << report;

    std::vector<float> floats;
    isSliceInfo real =
        regionOf<float>(isImageSDK::PIXEL_FLOAT32, 2, 2, {-1000.0f, 3000.0f, 0.0f, 1.0f}, floats);
    real.path = source;
    // The float region gets the slope of its largest magnitude, 3000 / 32000 = 0.09375, over
    // signed 16-bit samples.
    const Written realFile = readHeader(writeFavoriteDicom(real, dataRoot(), "float"));
    EXPECT_EQ(realFile.samplesPerPixel, 1);
    EXPECT_EQ(realFile.bitsAllocated, 16);
    EXPECT_EQ(realFile.pixelRepresentation, 1);
    EXPECT_NEAR(realFile.slope, 0.09375, 1e-5);
}

TEST_F(FavoriteFileTest, SavesOfOneInstantGetFilesOfTheirOwn) {
    std::vector<std::int16_t> first;
    std::vector<std::int16_t> second;
    isSliceInfo a = regionOf<std::int16_t>(isImageSDK::PIXEL_INT16, 1, 1, {1}, first);
    isSliceInfo b = regionOf<std::int16_t>(isImageSDK::PIXEL_INT16, 1, 1, {2}, second);
    a.path = b.path = source;
    // Both saves use the same stamp; the second gets -1 appended instead of overwriting the first,
    // and each file is still readable.
    const std::string pathA = writeFavoriteDicom(a, dataRoot(), "42");
    const std::string pathB = writeFavoriteDicom(b, dataRoot(), "42");
    EXPECT_EQ(pathA, dataRoot() + "favorite/42.dcm");
    EXPECT_EQ(pathB, dataRoot() + "favorite/42-1.dcm");
    EXPECT_EQ(readHeader(pathA).rows, 1);
    EXPECT_EQ(readHeader(pathB).rows, 1);
}

TEST_F(FavoriteFileTest, ARegionWithoutPixelsWritesNothing) {
    // No data pointer is set, so there are no pixels to write even though the size is 4x4; the
    // writer returns an empty path and creates no file.
    isSliceInfo empty;
    empty.width = 4;
    empty.height = 4;
    EXPECT_EQ(writeFavoriteDicom(empty, dataRoot(), "none"), "");
    EXPECT_FALSE(std::filesystem::exists(dataRoot() + "favorite/none.dcm"));
}

TEST_F(FavoriteFileTest, ASlabSaysWhatItShowsAndASliceKeepsTheUsualDescription) {
    std::vector<std::int16_t> storage;
    isSliceInfo slice = regionOf<std::int16_t>(isImageSDK::PIXEL_INT16, 1, 1, {7}, storage);
    slice.path = source;
    // An extra description argument becomes the Series Description; without one the file carries
    // 1.
    EXPECT_EQ(
        readHeader(writeFavoriteDicom(slice, dataRoot(), "slab", "MIP 20 mm")).seriesDescription,
        "MIP 20 mm");
    EXPECT_EQ(readHeader(writeFavoriteDicom(slice, dataRoot(), "slice")).seriesDescription, "1");
}
