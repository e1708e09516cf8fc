#include "BinReaderFixture.h"

using namespace binreadertest;

namespace {

// The slice a viewer opens at is shown as soon as its bytes are in, not once the whole voxel
// cache is read: with every loader but the one reading that slice held, the slice arrives, is
// announced to the viewer, and holds its pixels while slices of the held loaders are still out.
TEST_F(BinReaderTest, TheOpeningSliceComesFromTheVoxelCacheBeforeTheRest) {
    const int loaders = isBinReader::loaderCount();
    const int slices = 2 * loaders + 2;
    SeriesLoad series(slices);
    series.scan();
    ASSERT_TRUE(loadIntoVoxelCache(series));
    drainNotifications();
    const int opening = slices / 2;
    const auto rest = std::make_shared<bvtest::Latch>();
    const auto heldTooLong = std::make_shared<std::atomic<bool>>(false);
    ReaderPtr reader = series.open();
    // Slice i goes to loader i mod their count: the opening slice's loader is never held.
    reader->setBeforeEachSlice([=](int slice) {
        if (slice % loaders != opening % loaders && !rest->waitFor(std::chrono::seconds(10))) {
            *heldTooLong = true;
        }
    });
    Requester viewer;
    ValueRecorder ready(isImageSDK::NOTIFY_SLICE_READY, &viewer);
    isImageData* output = pull(reader.get());
    reader->prioritize(&viewer, series.paths[std::size_t(opening)]);
    ASSERT_TRUE(stepUntil([&] { return !ready.received.empty(); }));

    const isSliceInfo* shown = output->getSlice(opening);
    ASSERT_TRUE(shown->loaded);
    const auto* pixels = static_cast<const std::int16_t*>(shown->data);
    for (int k = 0; k < shown->width * shown->height; ++k) {
        ASSERT_EQ(pixels[k], static_cast<std::int16_t>(sampleOf(opening, k))) << "pixel " << k;
    }
    int out = 0;
    for (const isSliceInfo* slice : output->slices) {
        out += slice->loaded ? 0 : 1;
    }
    EXPECT_GE(out, slices - 2 - slices / loaders) << "the whole cache was read first";
    EXPECT_FALSE(reader->isLoadComplete());

    rest->open();
    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, slices);
    EXPECT_FALSE(*heldTooLong);
}

TEST_F(BinReaderTest, AWaitingViewerHearsOnceWhenItsSliceArrives) {
    SeriesLoad series(9);
    series.scan();
    ReaderPtr reader = series.open();
    Requester viewer;
    Requester other;
    ValueRecorder heard(isImageSDK::NOTIFY_SLICE_READY, &viewer);
    ValueRecorder otherHeard(isImageSDK::NOTIFY_SLICE_READY, &other);
    const std::string path = series.paths[7];

    reader->prioritize(&viewer, path);
    reader->prioritize(&viewer, path);
    pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    drainNotifications();
    ASSERT_EQ(heard.received.size(), 1u);
    EXPECT_EQ(heard.received[0].indexValue, static_cast<int>(NSUI::foldedHash(path)));
    EXPECT_EQ(heard.received[0].sender, reader.get());
    EXPECT_TRUE(otherHeard.received.empty());

    // A slice that is already there is announced at once rather than never.
    reader->prioritize(&other, path);
    drainNotifications();
    EXPECT_EQ(otherHeard.received.size(), 1u);
}

// While a viewer waits for its slice, the other loaders leave the processors to the screen: after
// the slices already in hand, only the waited one is stored until frames have run after it.
TEST_F(BinReaderTest, LoadersHoldBackForAWaitedSliceUntilFramesRunAfterIt) {
    const int loaders = isBinReader::loaderCountFor(std::thread::hardware_concurrency());
    const int count = 3 * loaders;
    SeriesLoad series(count);
    series.scan();
    ReaderPtr reader = series.open();
    // No frames run until the check below, however slowly this machine gets there.
    reader->setHoldLimit(std::chrono::hours(1));
    const auto release = std::make_shared<bvtest::Latch>();
    const auto stores = std::make_shared<std::atomic<int>>(0);
    reader->setBeforeEachSlice([release, stores](int) {
        stores->fetch_add(1);
        release->wait();
    });
    isImageData* output = pull(reader.get());
    // Each loader holds its first slice.
    ASSERT_TRUE(stepUntil([&] { return stores->load() >= loaders; }));
    Requester viewer;
    reader->prioritize(&viewer, series.paths[std::size_t(count - 1)]);
    release->open();
    // Each loader has slices left, so every one of them ends up held back; loaders that did not
    // hold back would store every slice instead.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while ((stores->load() < loaders + 1 || reader->loadersHeldBack() < loaders) &&
           stores->load() < count && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(reader->loadersHeldBack(), loaders);
    EXPECT_EQ(stores->load(), loaders + 1);

    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, count);
}

}  // namespace
