#include "BinReaderFixture.h"
#include "imagesdk/io/VoxelCacheClaims.h"

using namespace binreadertest;

namespace {

TEST_F(BinReaderTest, SecondOpenTakesEverySliceFromTheVoxelCache) {
    SeriesLoad series(6);
    series.scan();
    ASSERT_TRUE(loadIntoVoxelCache(series));
    drainNotifications();
    const auto written = std::filesystem::last_write_time(series.folder.rawPath());
    // Only the cache can give the pixels now.
    breakFiles(series);
    bvtest::LogLines log;
    ReaderPtr second = series.open();
    ValueRecorder progress(isImageSDK::NOTIFY_LOAD_PROGRESS);
    ValueRecorder complete(isImageSDK::NOTIFY_SERIES_CACHED);
    isImageData* output = pull(second.get());
    ASSERT_TRUE(waitForLoad(second.get()));
    expectSeriesPixels(output, 6);
    drainNotifications();
    // Announced slice by slice, as a load from the files is, and complete without a write.
    EXPECT_EQ(progress.received.size(), 6u);
    ASSERT_EQ(complete.received.size(), 1u);
    EXPECT_EQ(complete.received[0].intValue, 0);
    EXPECT_EQ(std::filesystem::last_write_time(series.folder.rawPath()), written);
    EXPECT_EQ(log.count(), 0u);
}

TEST_F(BinReaderTest, AVoxelCacheOneByteShortIsDeletedAndTheFilesAreReadAgain) {
    SeriesLoad series(6);
    series.scan();
    ASSERT_TRUE(loadIntoVoxelCache(series));
    drainNotifications();
    const std::uintmax_t whole = fileSize(series.folder.rawPath());
    std::filesystem::resize_file(series.folder.rawPath(), whole - 1);

    ReaderPtr second = series.open();
    ValueRecorder progress(isImageSDK::NOTIFY_LOAD_PROGRESS);
    isImageData* output = pull(second.get());
    ASSERT_TRUE(waitForLoad(second.get()));
    drainNotifications();
    expectSeriesPixels(output, 6);
    EXPECT_EQ(progress.received.size(), 6u);
    ASSERT_TRUE(waitForVoxelCache(series.folder));
    EXPECT_TRUE(stepUntil([&] { return fileSize(series.folder.rawPath()) == whole; }));
}

// A voxel cache cut while a reopen reads it: the slices it can no longer give are read from their
// files, the log says so once, and the load writes the whole cache again.
TEST_F(BinReaderTest, AVoxelCacheCutDuringTheReopenGivesWayToTheFiles) {
    SeriesLoad series(12, 16);
    series.scan();
    ASSERT_TRUE(loadIntoVoxelCache(series));
    drainNotifications();
    const std::string raw = series.folder.rawPath();
    const std::uintmax_t whole = fileSize(raw);
    bvtest::LogLines log;
    ReaderPtr reader = series.open();
    cutBeforeEachSlice(reader.get(), raw, whole);
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, 12);
    EXPECT_EQ(reader->getFailedSliceCount(), 0);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("voxel cache"), std::string::npos) << lines[0];
    EXPECT_TRUE(stepUntil([&] { return fileSize(raw) == whole; }));
}

// The voxel cache follows the load: the load completes first, the cache is written once,
// whole, with no file left beside it, and the next open takes every slice from it.
TEST_F(BinReaderTest, TheVoxelCacheIsWrittenOnceAfterTheLoadAndReused) {
    SeriesLoad series(16, 32);
    series.scan();
    {
        ReaderPtr first = series.open();
        ReaderPtr second = series.open();
        pull(first.get());
        pull(second.get());
        ASSERT_TRUE(waitForLoad(first.get()));
        ASSERT_TRUE(waitForLoad(second.get()));
        ASSERT_TRUE(waitForVoxelCache(series.folder));
    }
    // Both writers have been joined with their readers.
    EXPECT_EQ(voxelCacheFiles(series.folder),
              std::vector<std::string>{
                  std::filesystem::path(series.folder.rawPath()).filename().string()});
    EXPECT_EQ(fileSize(series.folder.rawPath()), 16u * 32 * 32 * 2);
    const auto written = std::filesystem::last_write_time(series.folder.rawPath());

    // Only the cache can give the pixels now.
    breakFiles(series);
    ReaderPtr again = series.open();
    isImageData* output = pull(again.get());
    ASSERT_TRUE(waitForLoad(again.get()));
    expectSeriesPixels(output, 16);
    EXPECT_EQ(std::filesystem::last_write_time(series.folder.rawPath()), written);
}

// A reader of the series whose load has completed, its cache writer held at its first block
// until `go` opens: held past the test's own wait on another writer, whose failure ends the test
// first. None when the load did not complete.
ReaderPtr openHoldingItsWriter(SeriesLoad& series, const std::shared_ptr<bvtest::Latch>& go) {
    const auto held = std::make_shared<bvtest::Latch>();
    ReaderPtr reader = series.open();
    reader->setBeforeEachCacheBlock([held, go] {
        held->open();
        go->waitFor(2 * bvtest::kWaitLimit);
    });
    pull(reader.get());
    if (!waitForLoad(reader.get())) {
        return ReaderPtr();
    }
    held->wait();
    return reader;
}

// The series is loaded again while the writer of its first load, abandoned with its reader, still
// holds the voxel cache's claim: the new load's writer waits for that writer and, once it has
// ended without a cache, writes the cache itself.
TEST_F(BinReaderTest, ALoadCompletedWhileAnAbandonedWriterEndsStillWritesTheCache) {
    SeriesLoad series(6, 16);
    series.scan();
    const std::string raw = series.folder.rawPath();
    const auto go = std::make_shared<bvtest::Latch>();
    ASSERT_NE(openHoldingItsWriter(series, go).get(), nullptr) << "the first load did not complete";
    ReaderPtr second = series.open();
    isImageData* output = pull(second.get());
    ASSERT_TRUE(waitForLoad(second.get()));
    expectSeriesPixels(output, 6);
    const bool waits =
        stepUntil([&raw] { return isImageSDK::VoxelCacheClaims::instance().waiting(raw) == 1; });
    EXPECT_FALSE(std::filesystem::exists(raw));
    go->open();
    ASSERT_TRUE(waits) << "the second writer did not wait for the first";
    ASSERT_TRUE(waitForVoxelCache(series.folder));
    EXPECT_EQ(fileSize(raw), 6u * 16 * 16 * 2);
    EXPECT_EQ(voxelCacheFiles(series.folder),
              std::vector<std::string>{std::filesystem::path(raw).filename().string()});
}

// A writer waiting for the voxel cache's claim leaves off once its own reader lets it go: the
// keeper joins it while the writer holding the claim is still held (a join that waited for that
// one would run out of time), and the cache is the first writer's.
TEST_F(BinReaderTest, AWriterWaitingForTheCacheClaimEndsWithItsReader) {
    SeriesLoad series(6, 16);
    series.scan();
    const std::string raw = series.folder.rawPath();
    const auto go = std::make_shared<bvtest::Latch>();
    ReaderPtr first = openHoldingItsWriter(series, go);
    ASSERT_NE(first.get(), nullptr) << "the first load did not complete";
    {
        ReaderPtr second = series.open();
        pull(second.get());
        ASSERT_TRUE(waitForLoad(second.get()));
        ASSERT_TRUE(stepUntil(
            [&raw] { return isImageSDK::VoxelCacheClaims::instance().waiting(raw) == 1; }));
    }
    {
        const bvtest::WaitLimit limit("the keeper to join a writer waiting for the cache's claim");
        CacheWriterKeeper::instance().joinAll();
    }
    EXPECT_EQ(isImageSDK::VoxelCacheClaims::instance().waiting(raw), 0);
    EXPECT_FALSE(std::filesystem::exists(raw));
    go->open();
    ASSERT_TRUE(waitForVoxelCache(series.folder));
    EXPECT_EQ(fileSize(raw), 6u * 16 * 16 * 2);
}

}  // namespace
