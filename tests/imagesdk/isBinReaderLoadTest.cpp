#include "BinReaderFixture.h"

using namespace binreadertest;

namespace {

TEST_F(BinReaderTest, LoadersFillEverySliceWithProgressThenWriteTheVoxelCache) {
    SeriesLoad series(10);
    series.scan();
    ReaderPtr reader = series.open();
    reader->setNotificationKey(77, nullptr);
    ValueRecorder progress(isImageSDK::NOTIFY_LOAD_PROGRESS);
    ValueRecorder complete(isImageSDK::NOTIFY_SERIES_CACHED);

    isImageData* output = pull(reader.get());
    ASSERT_TRUE(output->isVolume());
    ASSERT_TRUE(waitForLoad(reader.get()));
    drainNotifications();

    expectSeriesPixels(output, 10);
    float spacing[3] = {};
    output->getSpacing(spacing);
    EXPECT_FLOAT_EQ(spacing[2], 1.5f);
    // Named by its folder, which no other series shares.
    EXPECT_EQ(output->getDataName(), series.folder.path);
    EXPECT_EQ(output->getSlice(9)->instanceNumber, 10);
    ASSERT_EQ(progress.received.size(), 10u);
    for (size_t i = 0; i < progress.received.size(); ++i) {
        const ValueRecorder::Received& r = progress.received[i];
        EXPECT_FLOAT_EQ(r.floatValue, float(i + 1) / 10.0f);
        EXPECT_EQ(r.indexValue, static_cast<int>(NSUI::foldedHash(series.folder.path)));
        EXPECT_EQ(r.sender, reader.get());
    }
    ASSERT_EQ(complete.received.size(), 1u);
    EXPECT_EQ(complete.received[0].sender, reader.get());
    EXPECT_EQ(complete.received[0].dataKey, 77u);
    ASSERT_TRUE(waitForVoxelCache(series.folder));
    EXPECT_EQ(fileSize(series.folder.rawPath()), 10u * 4 * 4 * 2);
}

// The series' value range comes from what the loaders recorded as they stored each slice: the
// pixel type's values while the load is under way, the files' values once it is complete, and
// never a look at the voxels, which here are zeroed after the load.
TEST_F(BinReaderTest, TheValueRangeIsWhatTheLoadersRecordedNotAScanOfTheVoxels) {
    SeriesLoad series(5);
    series.scan();
    ReaderPtr reader = series.open();
    const auto gate = std::make_shared<bvtest::Latch>();
    reader->setBeforeEachSlice([gate](int) { gate->wait(); });
    // The voxel cache writer reads the voxels after the load: it waits until they are zeroed.
    const auto zeroed = std::make_shared<bvtest::Latch>();
    reader->setBeforeEachCacheBlock([zeroed] { zeroed->wait(); });
    // Whatever ends the test lets the writer go.
    const std::unique_ptr<bvtest::Latch, void (*)(bvtest::Latch*)> letGo(
        zeroed.get(), [](bvtest::Latch* latch) { latch->open(); });
    isImageData* output = pull(reader.get());
    float lowest = 0.0f;
    float highest = 0.0f;
    output->getValueRange(lowest, highest);
    EXPECT_EQ(lowest, -32768.0f);
    EXPECT_EQ(highest, 32767.0f);
    gate->open();
    ASSERT_TRUE(waitForLoad(reader.get()));
    for (isSliceInfo* slice : output->slices) {
        std::memset(slice->data, 0, std::size_t(slice->width * slice->height) * 2);
    }
    zeroed->open();
    output->getValueRange(lowest, highest);
    EXPECT_EQ(lowest, float(sampleOf(0, 0)));
    EXPECT_EQ(highest, float(sampleOf(4, 15)));
}

TEST_F(BinReaderTest, JpegLosslessSlicesLoadToTheSamePixels) {
    SeriesLoad series(5, 8, EXS_JPEGProcess14SV1);
    series.scan();
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, 5);
}

// CT as scanners write it: unsigned samples, 12 bits stored, intercept -1024. Every loader
// rescales into its own buffer and the volume holds the rescaled values.
TEST_F(BinReaderTest, ScannerCtSlicesLoadRescaledFromEveryLoader) {
    SeriesLoad series(0, 16);
    bvtest::DicomFixture ct = series.fixture;
    ct.pixels = bvtest::DicomFixture::Pixels::U16;
    ct.bitsStored = 12;
    ct.writeRescale = true;
    ct.rescaleIntercept = -1024.0;
    for (int s = 0; s < 12; ++s) {
        ct.instanceNumber = s + 1;
        ct.imagePosition = {0.0, 0.0, 1.5 * s};
        ct.samples.clear();
        for (int k = 0; k < 16 * 16; ++k) {
            ct.samples.push_back(sampleOf(s, k) + 1024);
        }
        ASSERT_TRUE(ct.write(series.folder.path + "ct" + std::to_string(100 + s) + ".dcm"));
    }
    series.scan();
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_EQ(output->pixelType, isImageSDK::PIXEL_INT16);
    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, 12);
    ASSERT_TRUE(waitForVoxelCache(series.folder));
    EXPECT_EQ(fileSize(series.folder.rawPath()), 12u * 16 * 16 * 2);
}

// Slices of different sizes are a series: one buffer per slice, cached slice after slice.
TEST_F(BinReaderTest, ASeriesOfMixedSizesLoadsAndReopensFromItsCache) {
    SeriesLoad series(3);
    bvtest::DicomFixture larger = series.fixture;
    larger.rows = 6;
    larger.columns = 5;
    series.write(3, larger);
    series.scan();
    {
        ReaderPtr reader = series.open();
        isImageData* output = pull(reader.get());
        EXPECT_FALSE(output->isVolume());
        ASSERT_TRUE(waitForLoad(reader.get()));
        expectSeriesPixels(output, 4);
        ASSERT_TRUE(waitForVoxelCache(series.folder));
    }
    EXPECT_EQ(fileSize(series.folder.rawPath()), (3u * 16 + 30) * 2);
    ReaderPtr again = series.open();
    isImageData* output = pull(again.get());
    ASSERT_TRUE(waitForLoad(again.get()));
    expectSeriesPixels(output, 4);
}

// A stack without geometry of more files than one scan thread reads loads in instance order,
// as the light-box pages it, whatever its file names.
TEST_F(BinReaderTest, AStackWithoutGeometryLoadsInInstanceOrder) {
    constexpr int kFiles = 60;
    SeriesLoad series(0);
    series.fixture.customise = [](DcmDataset& set) {
        set.findAndDeleteElement(DCM_ImagePositionPatient);
        set.findAndDeleteElement(DCM_ImageOrientationPatient);
    };
    for (int s = 0; s < kFiles; ++s) {
        series.write(s, series.fixture, "f" + std::to_string(100 + (s * 7) % kFiles) + ".dcm");
    }
    series.scan();
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    EXPECT_FALSE(output->isVolume());
    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, kFiles);
}

TEST_F(BinReaderTest, AFileNameWithACommaLoads) {
    SeriesLoad series(2);
    series.write(2, series.fixture, "a,b.dcm");
    series.scan();
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    EXPECT_EQ(output->getNumberOfSlices(), 3);
}

// Every processor but the screen's own gets a loader, counted in the threads the load starts.
TEST_F(BinReaderTest, ALoadStartsALoaderForEachProcessorButTheScreens) {
    const int loaders = isBinReader::loaderCountFor(std::thread::hardware_concurrency());
    SeriesLoad series(loaders + 3);
    series.scan();
    // A sanitizer's helper thread starts with the process's first thread, not with the load; the
    // keeper's, with the process's first load.
    std::thread([] {}).join();
    CacheWriterKeeper::instance().start();
    // Counted by id: threads an earlier test handed over to be joined may end meanwhile.
    const std::set<std::string> threadsBefore = threadIds();
    const auto startedSince = [&] {
        std::size_t started = 0;
        for (const std::string& id : threadIds()) {
            started += threadsBefore.count(id) == 0 ? 1 : 0;
        }
        return started;
    };
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    ASSERT_TRUE(waitForVoxelCache(series.folder));
    // The cache writer's thread ends once the cache is written; the loaders stay.
    EXPECT_TRUE(stepUntil([&] { return startedSince() == std::size_t(loaders); }))
        << startedSince();
    expectSeriesPixels(output, loaders + 3);
}

TEST_F(BinReaderTest, TheSameSourceAgainKeepsWhatIsLoaded) {
    SeriesLoad series(4);
    series.scan();
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    EXPECT_TRUE(reader->setSource(series.folder.path, series.folder.prebinPath()));
    output = pull(reader.get());
    EXPECT_TRUE(reader->isLoadComplete());
    expectSeriesPixels(output, 4);
}

// Many loaders store their slices into one fresh volume side by side: every byte of it is the
// slice written for its place.
TEST_F(BinReaderTest, SlicesStoredSideBySideFillTheVolumeExactly) {
    SeriesLoad series(48, 64);
    series.scan();
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(output->isVolume());
    ASSERT_TRUE(waitForLoad(reader.get()));
    const auto* volume = static_cast<const std::int16_t*>(output->getVolumeBuffer());
    ASSERT_NE(volume, nullptr);
    for (int s = 0; s < 48; ++s) {
        for (int k = 0; k < 64 * 64; ++k) {
            ASSERT_EQ(volume[s * 64 * 64 + k], sampleOf(s, k)) << "slice " << s << " pixel " << k;
        }
    }
    expectSeriesPixels(output, 48);
}

struct LoaderCountCase {
    unsigned cores;
    int loaders;
};

class LoaderCountTest : public ::testing::TestWithParam<LoaderCountCase> {};

// Zero cores is a machine that does not say how many it has.
TEST_P(LoaderCountTest, OneLoaderPerCoreButTheScreensAndNeverFewerThanFour) {
    EXPECT_EQ(isBinReader::loaderCountFor(GetParam().cores), GetParam().loaders);
}

INSTANTIATE_TEST_SUITE_P(Cores, LoaderCountTest,
                         ::testing::Values(LoaderCountCase{0, 4}, LoaderCountCase{1, 4},
                                           LoaderCountCase{2, 4}, LoaderCountCase{4, 4},
                                           LoaderCountCase{5, 4}, LoaderCountCase{6, 5},
                                           LoaderCountCase{8, 7}, LoaderCountCase{16, 15},
                                           LoaderCountCase{64, 63}),
                         [](const ::testing::TestParamInfo<LoaderCountCase>& info) {
                             return std::to_string(info.param.cores) + "Cores";
                         });

}  // namespace
