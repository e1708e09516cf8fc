#include "BinReaderFixture.h"

#include "tests/support/lib/WaitLimit.h"

using namespace binreadertest;

namespace {

TEST_F(BinReaderTest, ANewSourceMidLoadCancelsTheOldLoad) {
    SeriesLoad first(40, 32);
    first.scan();
    SeriesLoad second(12);
    second.scan();
    ReaderPtr reader = first.open();
    pull(reader.get());
    ASSERT_TRUE(reader->setSource(second.folder.path, second.folder.prebinPath()));
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, 12);
}

TEST_F(BinReaderTest, ReleasingTheReaderMidLoadEndsItsLoaders) {
    SeriesLoad series(40, 32);
    series.scan();
    ValueRecorder progress(isImageSDK::NOTIFY_LOAD_PROGRESS);
    ValueRecorder complete(isImageSDK::NOTIFY_SERIES_CACHED);
    // A sanitizer's runtime starts a helper thread of its own with the first thread the process
    // creates: let that happen before the threads the load starts are told apart.
    std::thread([] {}).join();
    // By id, not by count: a thread an earlier test let go may still be ending meanwhile.
    const std::set<std::string> before = threadIds();
    ReaderPtr reader = series.open();
    pull(reader.get());
    std::set<std::string> started;
    for (const std::string& id : threadIds()) {
        if (before.count(id) == 0) {
            started.insert(id);
        }
    }
    ASSERT_FALSE(started.empty());
    reader.reset();
    // The release hands its loaders to the keeper, which has joined every one once it returns.
    {
        const bvtest::WaitLimit limit("the keeper to join the released loaders");
        CacheWriterKeeper::instance().joinAll();
    }
    for (const std::string& id : started) {
        EXPECT_FALSE(std::filesystem::exists("/proc/self/task/" + id)) << "thread " << id;
    }

    drainNotifications();
    const std::size_t heard = progress.received.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    drainNotifications();
    EXPECT_EQ(progress.received.size(), heard) << "a loader still posts after the release";
    EXPECT_LE(heard, series.paths.size());
    if (heard < series.paths.size()) {
        // A partial load leaves no voxel cache behind.
        EXPECT_FALSE(std::filesystem::exists(series.folder.rawPath()));
        EXPECT_TRUE(complete.received.empty());
    }
}

struct ReleaseCase {
    const char* name;
    // Releases the reader's voxels while loaders are between taking a slice and copying it.
    void (*release)(ReaderPtr& reader, SeriesLoad& other);
};

// The two ways a reader lets its voxels go: its last reference dropped, or a new source set.
const ReleaseCase kReleaseCases[] = {
    {"LastReference", [](ReaderPtr& reader, SeriesLoad&) { reader.reset(); }},
    {"NewSource",
     [](ReaderPtr& reader, SeriesLoad& other) {
         ASSERT_TRUE(reader->setSource(other.folder.path, other.folder.prebinPath()));
     }},
};

std::string releaseName(const ::testing::TestParamInfo<ReleaseCase>& info) {
    return info.param.name;
}

// Ends a release case: a reader the new source pointed at the other series (of 6 slices) loads
// it whole with the test's hooks off and is let go; the keeper joins what the release handed it,
// and no thread the loads started is left.
void endRelease(ReaderPtr& reader, const std::set<std::string>& before) {
    if (reader) {
        reader->setBeforeEachSlice(nullptr);
        reader->setBeforeEachCacheBlock(nullptr);
        isImageData* output = pull(reader.get());
        ASSERT_TRUE(waitForLoad(reader.get()));
        expectSeriesPixels(output, 6);
        reader.reset();
    }
    CacheWriterKeeper::instance().joinAll();
    for (const std::string& id : threadIds()) {
        EXPECT_EQ(before.count(id), 1u) << "thread " << id << " is left";
    }
}

class BinReaderReleaseTest : public BinReaderTest,
                             public ::testing::WithParamInterface<ReleaseCase> {};

// Loaders hold after taking their slice's place and before copying into the volume, and the
// volume is released or rebuilt meanwhile: that returns while they are held (a release that
// waited for them would hold them until the latch's time ran out). Only then do they copy, into
// voxels their load generation keeps, which their requests keep alive: none lands in freed memory
// (what the sanitizer builds check) nor in the new volume, and once the keeper has joined nothing
// the load started is left, the generation included. The same series opens again right away.
TEST_P(BinReaderReleaseTest, AReleaseWhileLoadersCopyDoesNotWaitForThem) {
    SeriesLoad series(24, 64);
    series.scan();
    SeriesLoad other(6);
    other.scan();
    std::thread([] {}).join();
    const std::set<std::string> before = threadIds();
    ReaderPtr reader = series.open();
    const auto copying = std::make_shared<bvtest::Latch>();
    const auto releasing = std::make_shared<bvtest::Latch>();
    const auto heldTooLong = std::make_shared<std::atomic<bool>>(false);
    reader->setBeforeEachSlice([copying, releasing, heldTooLong](int) {
        copying->open();
        if (!releasing->waitFor(std::chrono::seconds(10))) {
            *heldTooLong = true;
        }
    });
    pull(reader.get());
    const std::weak_ptr<isImageSDK::LoadGeneration> load = reader->currentLoad();
    copying->wait();
    GetParam().release(reader, other);
    EXPECT_FALSE(*heldTooLong) << "the release waited for the loaders' copies";
    EXPECT_FALSE(load.expired()) << "the load went while its loaders copy into it";
    releasing->open();
    ASSERT_NO_FATAL_FAILURE(endRelease(reader, before));
    EXPECT_TRUE(load.expired()) << "the released load outlived its loaders";

    ReaderPtr again = series.open();
    isImageData* output = pull(again.get());
    ASSERT_TRUE(waitForLoad(again.get()));
    expectSeriesPixels(output, 24);
}

INSTANTIATE_TEST_SUITE_P(Releases, BinReaderReleaseTest, ::testing::ValuesIn(kReleaseCases),
                         releaseName);

// A reader released as soon as its load completes leaves either the whole voxel cache or none,
// and no temporary file.
TEST_F(BinReaderTest, ReleasingTheReaderWhileItWritesItsCacheLeavesNoPartFile) {
    SeriesLoad series(40, 256);
    series.scan();
    {
        ReaderPtr reader = series.open();
        pull(reader.get());
        ASSERT_TRUE(waitForLoad(reader.get()));
    }
    // The release let the writer go without waiting for it; the keeper joins it.
    CacheWriterKeeper::instance().joinAll();
    const std::vector<std::string> left = voxelCacheFiles(series.folder);
    if (!left.empty()) {
        EXPECT_EQ(left, wholeVoxelCache(series.folder));
        EXPECT_EQ(fileSize(series.folder.rawPath()), 40u * 256 * 256 * 2);
    }
}

class BinReaderWriteReleaseTest : public BinReaderTest,
                                  public ::testing::WithParamInterface<ReleaseCase> {};

// The load is complete and its voxel cache writer is held before its second block, the first one
// in its temporary file, when the reader is released or pointed at another series. That returns
// while the writer is still held: a release that waited for the writer would hold it until the
// latch's time ran out. The writer, let go, keeps what it reads and ends on the keeper, leaving
// neither a cache nor a part of one; the next open loads the files again and writes the whole
// cache, which the open after it reads. Once the keeper has joined, no thread the loads started
// is left.
TEST_P(BinReaderWriteReleaseTest, AReleaseDuringTheCacheWriteDoesNotWaitForTheWriter) {
    // 9 MiB of voxels: two blocks of the cache writer.
    constexpr int kSlices = 72;
    constexpr int kSide = 256;
    SeriesLoad series(kSlices, kSide);
    series.scan();
    SeriesLoad other(6);
    other.scan();
    // A sanitizer's helper thread starts with the process's first thread, not with the load.
    std::thread([] {}).join();
    const std::set<std::string> before = threadIds();

    ReaderPtr reader = series.open();
    const auto held = std::make_shared<bvtest::Latch>();
    const auto go = std::make_shared<bvtest::Latch>();
    const auto blocks = std::make_shared<std::atomic<int>>(0);
    const auto heldTooLong = std::make_shared<std::atomic<bool>>(false);
    reader->setBeforeEachCacheBlock([held, go, blocks, heldTooLong] {
        if (++*blocks == 2) {
            held->open();
            *heldTooLong = !go->waitFor(std::chrono::seconds(10));
        }
    });
    pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    held->wait();
    GetParam().release(reader, other);
    EXPECT_FALSE(*heldTooLong) << "the release waited for the cache writer";
    go->open();
    ASSERT_NO_FATAL_FAILURE(endRelease(reader, before));
    EXPECT_EQ(blocks->load(), 2);
    EXPECT_TRUE(voxelCacheFiles(series.folder).empty());

    ValueRecorder progress(isImageSDK::NOTIFY_LOAD_PROGRESS);
    {
        ReaderPtr again = series.open();
        isImageData* output = pull(again.get());
        ASSERT_TRUE(waitForLoad(again.get()));
        expectSeriesPixels(output, kSlices);
        ASSERT_TRUE(waitForVoxelCache(series.folder));
    }
    drainNotifications();
    EXPECT_EQ(progress.received.size(), std::size_t(kSlices));
    EXPECT_EQ(fileSize(series.folder.rawPath()), std::uintmax_t(kSlices) * kSide * kSide * 2);
    FolderOpenings openings(series.folder.path);
    ReaderPtr third = series.open();
    isImageData* output = pull(third.get());
    ASSERT_TRUE(waitForLoad(third.get()));
    expectSeriesPixels(output, kSlices);
    EXPECT_EQ(openings.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Releases, BinReaderWriteReleaseTest, ::testing::ValuesIn(kReleaseCases),
                         releaseName);

}  // namespace
