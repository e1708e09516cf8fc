#include "BinReaderFixture.h"

using namespace binreadertest;

namespace {

// A layout of samples as the files keep them, and the pixel type the slices hold them in.
struct PixelLayout {
    const char* name;
    bvtest::DicomFixture::Pixels pixels;
    E_TransferSyntax syntax;
    std::uint16_t bitsStored;
    std::uint16_t highBit;
    double slope;
    double intercept;
    int pixelType;

    // Gives the slice the layout's samples and rescale.
    void describe(bvtest::DicomFixture& slice) const {
        slice.pixels = pixels;
        slice.bitsStored = bitsStored;
        slice.highBit = highBit;
        slice.transferSyntax = syntax;
        slice.writeRescale = slope != 1.0 || intercept != 0.0;
        slice.rescaleSlope = slope;
        slice.rescaleIntercept = intercept;
    }
};

// Every layout of samples loads to the values the library's decode gives, converted as the slice
// keeps them, with their span: those the loaders read straight from the files (uncompressed
// little endian) as those they take from the decode.
TEST_F(BinReaderTest, EveryPixelLayoutLoadsToTheValuesOfTheLibrarysDecode) {
    const PixelLayout cases[] = {
        {"unsigned 8-bit", bvtest::DicomFixture::Pixels::U8, EXS_LittleEndianExplicit, 0, 0xFFFF,
         1.0, 0.0, isImageSDK::PIXEL_UINT8},
        {"signed 16-bit", bvtest::DicomFixture::Pixels::S16, EXS_LittleEndianExplicit, 0, 0xFFFF,
         1.0, 0.0, isImageSDK::PIXEL_INT16},
        {"unsigned 16-bit", bvtest::DicomFixture::Pixels::U16, EXS_LittleEndianImplicit, 0, 0xFFFF,
         1.0, 0.0, isImageSDK::PIXEL_UINT16},
        {"scanner CT", bvtest::DicomFixture::Pixels::U16, EXS_LittleEndianExplicit, 12, 0xFFFF, 1.0,
         -1024.0, isImageSDK::PIXEL_INT16},
        {"unsigned 12 bits, slope 16", bvtest::DicomFixture::Pixels::U16, EXS_LittleEndianExplicit,
         12, 0xFFFF, 16.0, 100.0, isImageSDK::PIXEL_FLOAT32},
        {"signed 10 bits ending at bit 13", bvtest::DicomFixture::Pixels::S16,
         EXS_LittleEndianImplicit, 10, 13, 1.0, 0.0, isImageSDK::PIXEL_INT16},
        {"signed 12 bits, rescaled", bvtest::DicomFixture::Pixels::S16, EXS_LittleEndianExplicit,
         12, 0xFFFF, 3.0, -20000.0, isImageSDK::PIXEL_FLOAT32},
        {"signed, fractional slope", bvtest::DicomFixture::Pixels::S16, EXS_LittleEndianExplicit, 0,
         0xFFFF, 0.5, 0.25, isImageSDK::PIXEL_FLOAT32},
        {"big endian", bvtest::DicomFixture::Pixels::U16, EXS_BigEndianExplicit, 12, 0xFFFF, 1.0,
         -1024.0, isImageSDK::PIXEL_INT16},
        {"JPEG lossless", bvtest::DicomFixture::Pixels::S16, EXS_JPEGProcess14SV1, 0, 0xFFFF, 1.0,
         0.0, isImageSDK::PIXEL_INT16},
    };
    constexpr int kSlices = 6;
    // Slices of more samples than a loader converts at a time.
    constexpr int kSide = 160;
    for (const PixelLayout& c : cases) {
        SCOPED_TRACE(c.name);
        SeriesLoad series(0);
        bvtest::DicomFixture slice;
        slice.rows = kSide;
        slice.columns = kSide;
        c.describe(slice);
        const bool bytes = c.pixels == bvtest::DicomFixture::Pixels::U8;
        for (int s = 0; s < kSlices; ++s) {
            slice.instanceNumber = s + 1;
            slice.imagePosition = {0.0, 0.0, 1.5 * s};
            // Every bit of the samples set somewhere, those outside Bits Stored included.
            slice.customise = [s, bytes](DcmDataset& dataSet) {
                std::vector<Uint16> words(kSide * kSide);
                for (std::size_t k = 0; k < words.size(); ++k) {
                    words[k] = static_cast<Uint16>((k + 1) * 40503 * (s + 1));
                }
                bvtest::DicomFixture::putPixelWords(dataSet, words, bytes);
            };
            std::string error;
            ASSERT_TRUE(
                slice.write(series.folder.path + "s" + std::to_string(100 + s) + ".dcm", &error))
                << error;
        }
        series.scan();
        ReaderPtr reader = series.open();
        isImageData* output = pull(reader.get());
        ASSERT_EQ(output->getNumberOfSlices(), kSlices);
        ASSERT_EQ(output->pixelType, c.pixelType);
        ASSERT_TRUE(waitForLoad(reader.get()));
        for (const isSliceInfo* loaded : output->slices) {
            dcmSDK::dcmReader library;
            ASSERT_TRUE(library.setFile(loaded->path.c_str()));
            dcmSDK::dcmReader::PixelType type = dcmSDK::dcmReader::PIXEL_UINT8;
            int count = 0;
            const char* decoded = library.readDicomPixelPointer(type, count);
            ASSERT_NE(decoded, nullptr);
            ASSERT_EQ(count, kSide * kSide);
            std::vector<char> expected(std::size_t(count) *
                                       std::size_t(isImageSDK::bytesPerPixel(c.pixelType)));
            isImageSDK::convertPixels(decoded, type, std::size_t(count), loaded->pixelType,
                                      loaded->rescaleSlope, loaded->rescaleIntercept,
                                      loaded->signCode, expected.data());
            EXPECT_EQ(std::memcmp(loaded->data, expected.data(), expected.size()), 0)
                << loaded->path;
            const isImageSDK::PixelValueSpan span =
                isImageSDK::pixelValueSpan(expected.data(), std::size_t(count), c.pixelType);
            EXPECT_EQ(loaded->values.known, span.known);
            EXPECT_EQ(loaded->values.lowest, span.lowest);
            EXPECT_EQ(loaded->values.highest, span.highest);
        }
    }
}

// A layout of 8-bit samples, and the values pydicom gives them: the Bits Stored bits ending at
// High Bit, signed as Pixel Representation says, times the slope plus the intercept.
struct EightBitCase : PixelLayout {
    bool isSigned() const { return pixels == bvtest::DicomFixture::Pixels::S8; }

    double value(std::uint8_t byte) const {
        const unsigned stored = bitsStored == 0 ? 8 : bitsStored;
        const unsigned high = highBit == 0xFFFF ? stored - 1 : highBit;
        int sample = (byte >> (high + 1 - stored)) & ((1 << stored) - 1);
        if (isSigned() && (sample & (1 << (stored - 1))) != 0) {
            sample -= 1 << stored;
        }
        return sample * slope + intercept;
    }
};

// The byte slice s holds at pixel k: every value, bits outside Bits Stored included.
std::uint8_t eightBitSample(int slice, std::size_t k) {
    return static_cast<std::uint8_t>(k * 37 + std::size_t(slice) * 11 + 5);
}

// The slice's values against pydicom's, as exactly as the pixel type holds them: floats to
// single precision, the others whole.
void expectEightBitValues(const EightBitCase& c, const isSliceInfo& slice, int s) {
    ASSERT_EQ(slice.pixelType, c.pixelType);
    ASSERT_NE(slice.data, nullptr);
    const std::size_t count = std::size_t(slice.width) * std::size_t(slice.height);
    for (std::size_t k = 0; k < count; ++k) {
        const double expected = c.value(eightBitSample(s, k));
        double got = 0.0;
        switch (slice.pixelType) {
        case isImageSDK::PIXEL_UINT8:
            got = static_cast<const std::uint8_t*>(slice.data)[k];
            break;
        case isImageSDK::PIXEL_INT16:
            got = static_cast<const std::int16_t*>(slice.data)[k];
            break;
        case isImageSDK::PIXEL_UINT16:
            got = static_cast<const std::uint16_t*>(slice.data)[k];
            break;
        default:
            got = static_cast<const float*>(slice.data)[k];
            break;
        }
        ASSERT_NEAR(got, expected, 1e-6 * std::max(1.0, std::fabs(expected)))
            << "slice " << s << " pixel " << k;
    }
}

const EightBitCase kEightBitCases[] = {
    {"unsigned", bvtest::DicomFixture::Pixels::U8, EXS_LittleEndianExplicit, 0, 0xFFFF, 1.0, 0.0,
     isImageSDK::PIXEL_UINT8},
    {"unsigned 7 bits ending at bit 6", bvtest::DicomFixture::Pixels::U8, EXS_LittleEndianImplicit,
     7, 6, 1.0, 0.0, isImageSDK::PIXEL_UINT8},
    {"signed", bvtest::DicomFixture::Pixels::S8, EXS_LittleEndianExplicit, 0, 0xFFFF, 1.0, 0.0,
     isImageSDK::PIXEL_INT16},
    {"signed 6 bits ending at bit 6", bvtest::DicomFixture::Pixels::S8, EXS_LittleEndianImplicit, 6,
     6, 1.0, 0.0, isImageSDK::PIXEL_INT16},
    {"signed, RLE", bvtest::DicomFixture::Pixels::S8, EXS_RLELossless, 0, 0xFFFF, 1.0, 0.0,
     isImageSDK::PIXEL_INT16},
    {"signed, big endian, intercept -10", bvtest::DicomFixture::Pixels::S8, EXS_BigEndianExplicit,
     0, 0xFFFF, 1.0, -10.0, isImageSDK::PIXEL_INT16},
    {"unsigned, intercept -100", bvtest::DicomFixture::Pixels::U8, EXS_LittleEndianExplicit, 0,
     0xFFFF, 1.0, -100.0, isImageSDK::PIXEL_INT16},
    {"unsigned, intercept 1000", bvtest::DicomFixture::Pixels::U8, EXS_LittleEndianExplicit, 0,
     0xFFFF, 1.0, 1000.0, isImageSDK::PIXEL_UINT16},
    {"unsigned, slope -1", bvtest::DicomFixture::Pixels::U8, EXS_LittleEndianExplicit, 0, 0xFFFF,
     -1.0, 0.0, isImageSDK::PIXEL_INT16},
    {"signed, slope 3, intercept 7", bvtest::DicomFixture::Pixels::S8, EXS_LittleEndianExplicit, 0,
     0xFFFF, 3.0, 7.0, isImageSDK::PIXEL_FLOAT32},
    {"signed 7 bits, RLE, slope 0.5, intercept -0.25", bvtest::DicomFixture::Pixels::S8,
     EXS_RLELossless, 7, 0xFFFF, 0.5, -0.25, isImageSDK::PIXEL_FLOAT32},
};

// Writes the case's slices (side x side, one byte a sample) into the series' folder.
void writeEightBitSeries(SeriesLoad& series, const EightBitCase& c, int slices, int side) {
    bvtest::DicomFixture slice;
    slice.rows = static_cast<std::uint16_t>(side);
    slice.columns = static_cast<std::uint16_t>(side);
    c.describe(slice);
    for (int s = 0; s < slices; ++s) {
        slice.instanceNumber = s + 1;
        slice.imagePosition = {0.0, 0.0, 1.5 * s};
        slice.customise = [s, side](DcmDataset& dataSet) {
            std::vector<Uint8> bytes(std::size_t(side) * std::size_t(side));
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                bytes[k] = eightBitSample(s, k);
            }
            dataSet.putAndInsertUint8Array(DCM_PixelData, bytes.data(), bytes.size());
        };
        std::string error;
        ASSERT_TRUE(
            slice.write(series.folder.path + "s" + std::to_string(100 + s) + ".dcm", &error))
            << error;
        series.paths.push_back(series.folder.path + "s" + std::to_string(100 + s) + ".dcm");
    }
}

// 8-bit samples of every layout hold pydicom's values (signed, rescaled) in the slices: read by
// the loaders from the files themselves or from the library's decode, read by the single-file
// reader, and taken again from the voxel cache at the next open. Without a window in the files,
// the default one spans the 255 steps of the samples through the rescale.
TEST_F(BinReaderTest, EightBitSamplesHoldPydicomsSignedRescaledValuesOnEveryPath) {
    constexpr int kSlices = 3;
    // More samples than a loader converts at a time.
    constexpr int kSide = 90;
    for (const EightBitCase& c : kEightBitCases) {
        SCOPED_TRACE(c.name);
        SeriesLoad series(0);
        ASSERT_NO_FATAL_FAILURE(writeEightBitSeries(series, c, kSlices, kSide));
        series.scan();
        {
            ReaderPtr reader = series.open();
            isImageData* output = pull(reader.get());
            ASSERT_EQ(output->getNumberOfSlices(), kSlices);
            ASSERT_EQ(output->pixelType, c.pixelType);
            ASSERT_TRUE(waitForLoad(reader.get()));
            for (int s = 0; s < kSlices; ++s) {
                const isSliceInfo& slice = *output->getSlice(s);
                ASSERT_NO_FATAL_FAILURE(expectEightBitValues(c, slice, s));
                EXPECT_FLOAT_EQ(slice.windowCentre,
                                float((c.isSigned() ? 0.0 : 128.0) * c.slope + c.intercept));
                EXPECT_FLOAT_EQ(slice.windowWidth, float(255.0 * std::fabs(c.slope)));
            }
            ASSERT_TRUE(waitForVoxelCache(series.folder));
        }
        drainNotifications();
        {
            ReaderPtr again = series.open();
            isImageData* output = pull(again.get());
            ASSERT_TRUE(waitForLoad(again.get()));
            for (int s = 0; s < kSlices; ++s) {
                ASSERT_NO_FATAL_FAILURE(expectEightBitValues(c, *output->getSlice(s), s));
            }
        }
        cocos2d::RefPtr<isImageSDK::isDcmReader> single(isImageSDK::isDcmReader::create());
        single->setFileName(series.paths[1]);
        auto* data = static_cast<isImageData*>(single->getOutput());
        data->update();
        ASSERT_EQ(data->getNumberOfSlices(), 1);
        ASSERT_NO_FATAL_FAILURE(expectEightBitValues(c, *data->getSlice(0), 1));
    }
}

// A series cache of the revision before 8-bit samples were held signed and rescaled, with the
// voxel cache written from it (the bytes as stored), is out of date: the folder is scanned again
// and the slices hold pydicom's values, not the old bytes.
TEST_F(BinReaderTest, ACacheThatHeldSignedBytesAsUnsignedIsBuiltAgain) {
    const EightBitCase& c = kEightBitCases[2];
    ASSERT_TRUE(c.isSigned());
    constexpr int kSlices = 3;
    constexpr int kSide = 16;
    SeriesLoad series(0);
    ASSERT_NO_FATAL_FAILURE(writeEightBitSeries(series, c, kSlices, kSide));
    series.scan();
    ASSERT_TRUE(isImageSDK::isPrebinValid(series.folder.prebinPath()));
    // The cache as revision 2 wrote it: unsigned bytes, in a volume of that type.
    std::string prebin;
    {
        std::ifstream in(series.folder.prebinPath(), std::ios::binary);
        prebin.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(prebin.size(),
              sizeof(isImageSDK::PrebinHeader) + sizeof(isImageSDK::PrebinVolumeInfo));
    ASSERT_EQ(std::string(prebin.data() + 44, 6), "volume");
    prebin[60] = 2;
    const std::int32_t bytes = isImageSDK::PIXEL_UINT8;
    std::memcpy(&prebin[sizeof(isImageSDK::PrebinHeader) +
                        offsetof(isImageSDK::PrebinVolumeInfo, pixelType)],
                &bytes, sizeof(bytes));
    std::ofstream(series.folder.prebinPath(), std::ios::binary | std::ios::trunc) << prebin;
    std::string raw;
    for (int s = 0; s < kSlices; ++s) {
        for (std::size_t k = 0; k < std::size_t(kSide * kSide); ++k) {
            raw += char(eightBitSample(s, k));
        }
    }
    std::ofstream(series.folder.rawPath(), std::ios::binary | std::ios::trunc) << raw;

    // As a series load takes its cache: scanned again when it is out of date.
    if (!isImageSDK::isPrebinValid(series.folder.prebinPath())) {
        series.scan();
    }
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    for (int s = 0; s < kSlices; ++s) {
        ASSERT_NO_FATAL_FAILURE(expectEightBitValues(c, *output->getSlice(s), s));
    }
}

}  // namespace
