#include <fcntl.h>
#include <sys/stat.h>

#include "BinReaderFixture.h"
#include "imagesdk/io/FolderBuffer.h"
#include "imagesdk/io/VoxelCacheClaims.h"

using namespace binreadertest;

namespace {

TEST_F(BinReaderTest, SecondOpenTakesEverySliceFromTheVoxelCache) {
    SeriesLoad series(6);
    series.scan();
    ASSERT_TRUE(loadIntoVoxelCache(series));
    drainNotifications();
    const auto written = std::filesystem::last_write_time(series.folder.rawPath());
    FolderOpenings openings(series.folder.path);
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
    EXPECT_EQ(openings.count(), 0);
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
    EXPECT_EQ(voxelCacheFiles(series.folder), wholeVoxelCache(series.folder));
    EXPECT_EQ(fileSize(series.folder.rawPath()), 16u * 32 * 32 * 2);
    const auto written = std::filesystem::last_write_time(series.folder.rawPath());

    FolderOpenings openings(series.folder.path);
    ReaderPtr again = series.open();
    isImageData* output = pull(again.get());
    ASSERT_TRUE(waitForLoad(again.get()));
    expectSeriesPixels(output, 16);
    EXPECT_EQ(openings.count(), 0);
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
    EXPECT_EQ(voxelCacheFiles(series.folder), wholeVoxelCache(series.folder));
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

// Overwrites the voxel cache at `raw` with zeros of its size: in place, or beside it and renamed
// over it. A load that took it would show zeros.
void zeroVoxelCache(const std::string& raw, bool byRename) {
    const std::string zeros(fileSize(raw), '\0');
    const std::string written = byRename ? raw + ".new" : raw;
    std::ofstream(written, std::ios::binary | std::ios::trunc) << zeros;
    if (byRename) {
        std::filesystem::rename(written, raw);
    }
}

struct ChangedSinceCase {
    const char* name;
    // What changes while no program runs: nothing removes the series' caches.
    std::function<void(SeriesLoad&)> change;
    // Whose samples slice 2's file holds then.
    int slice2Values;
};

const ChangedSinceCase kChangedSinceCases[] = {
    {"ImageRewrittenInPlace", [](SeriesLoad& series) { series.rewrite(2, 3, false); }, 3},
    {"ImageReplacedByRename", [](SeriesLoad& series) { series.rewrite(2, 3, true); }, 3},
    {"ImageRewrittenWithItsTimesPutBack",
     [](SeriesLoad& series) {
         struct stat before = {};
         ASSERT_EQ(::stat(series.paths[2].c_str(), &before), 0);
         series.rewrite(2, 3, false);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, series.paths[2].c_str(), times, 0), 0);
     },
     3},
    {"CacheWithoutItsStamp",
     [](SeriesLoad& series) {
         ASSERT_TRUE(std::filesystem::remove(series.folder.rawPath() + ".stamp"));
         zeroVoxelCache(series.folder.rawPath(), false);
     },
     2},
    {"CacheReplacedBesideItsStamp",
     [](SeriesLoad& series) { zeroVoxelCache(series.folder.rawPath(), true); }, 2},
};

void PrintTo(const ChangedSinceCase& c, std::ostream* out) {
    *out << c.name;
}

class VoxelCacheChangedSinceTest : public BinReaderTest,
                                   public ::testing::WithParamInterface<ChangedSinceCase> {};

// A voxel cache of the series' size made from other files than the series now holds, or not
// vouched for by its stamp, as a start finds it after a run that ended: it is deleted, the slices
// are read from their files, and the cache written again is taken whole by the open after.
TEST_P(VoxelCacheChangedSinceTest, IsRefusedAndWrittenAgainFromTheFiles) {
    SeriesLoad series(6, 8);
    series.scan();
    ASSERT_TRUE(loadIntoVoxelCache(series));
    drainNotifications();
    ASSERT_EQ(voxelCacheFiles(series.folder), wholeVoxelCache(series.folder));
    const std::uintmax_t whole = fileSize(series.folder.rawPath());
    ASSERT_NO_FATAL_FAILURE(GetParam().change(series));
    ASSERT_EQ(fileSize(series.folder.rawPath()), whole);
    const std::vector<int> values = {0, 1, GetParam().slice2Values, 3, 4, 5};
    {
        ReaderPtr reopened = series.open();
        isImageData* output = pull(reopened.get());
        ASSERT_TRUE(waitForLoad(reopened.get()));
        expectSeriesPixels(output, 6, values);
        ASSERT_TRUE(waitForVoxelCache(series.folder));
    }
    drainNotifications();
    EXPECT_EQ(voxelCacheFiles(series.folder), wholeVoxelCache(series.folder));
    FolderOpenings openings(series.folder.path);
    ReaderPtr again = series.open();
    isImageData* output = pull(again.get());
    ASSERT_TRUE(waitForLoad(again.get()));
    expectSeriesPixels(output, 6, values);
    EXPECT_EQ(openings.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, VoxelCacheChangedSinceTest,
                         ::testing::ValuesIn(kChangedSinceCases),
                         [](const ::testing::TestParamInfo<ChangedSinceCase>& info) {
                             return std::string(info.param.name);
                         });

// A file of the series changes, and its caches are removed as the filing does, while the
// writer of voxels read before the change is held with its block in hand: let go, it puts no
// cache in place, though its series is still open, and the next open shows the new pixels.
TEST_F(BinReaderTest, AWriterBegunBeforeItsSeriesCachesWereRemovedPutsNoCacheInPlace) {
    SeriesLoad series(6, 16);
    series.scan();
    const std::string raw = series.folder.rawPath();
    const auto go = std::make_shared<bvtest::Latch>();
    ReaderPtr first = openHoldingItsWriter(series, go);
    ASSERT_NE(first.get(), nullptr) << "the first load did not complete";
    series.rewrite(2, 3, true);
    isImageSDK::removeFolderBufferRelative(series.folder.path);
    go->open();
    ASSERT_TRUE(stepUntil([&raw] { return !isImageSDK::VoxelCacheClaims::instance().held(raw); }))
        << "the writer did not end";
    EXPECT_TRUE(voxelCacheFiles(series.folder).empty());

    // As the viewer screen opens the series again: its scan cache went with the voxel cache.
    series.scan();
    ReaderPtr second = series.open();
    isImageData* output = pull(second.get());
    ASSERT_TRUE(waitForLoad(second.get()));
    expectSeriesPixels(output, 6, {0, 1, 3, 3, 4, 5});
}

}  // namespace
