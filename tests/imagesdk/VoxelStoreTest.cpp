#include "imagesdk/io/VoxelStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

#include "VolumeFixture.h"
#include "imagesdk/data/PixelType.h"
#include "imagesdk/io/CacheWriterKeeper.h"

using imagesdktest::makeVolume;
using isImageSDK::CacheWriterKeeper;
using isImageSDK::isImageData;
using isImageSDK::VoxelLease;
using isImageSDK::VoxelStore;

// Once detached, the store hands out no slice and no place to copy into, and a copy begun before
// ends stale; the rebuilt output's memory that copy writes into passes into its lease, which keeps
// it until the copy lets go (a sanitizer's run reports a write into freed memory).
TEST(VoxelStoreTest, ADetachedStoreBeginsNoCopyAndACopyInFlightKeepsItsVoxels) {
    const float spacing[3] = {1, 1, 1};
    cocos2d::RefPtr<isImageData> data =
        makeVolume(4, 4, 3, isImageSDK::PIXEL_INT16, spacing, [](int, int, int) { return 1.0; });
    VoxelStore store;
    store.index(data.get());
    std::shared_ptr<VoxelLease> copy = store.beginCopy(1);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(store.beginCopy(1));
    isImageSDK::isSliceInfo* slice = store.slice(1);
    ASSERT_NE(slice, nullptr);
    void* target = slice->data;
    const std::uint64_t built = store.generation();

    VoxelStore::Retirement retired = store.detach();
    EXPECT_EQ(store.generation(), built + 1);
    EXPECT_TRUE(copy->retired());
    EXPECT_EQ(store.slice(1), nullptr);
    EXPECT_FALSE(store.beginCopy(0));
    EXPECT_FALSE(store.endCopy(1, copy));
    // A write started for the retired voxels never starts.
    store.startCacheWrite(built, data.get(), "/nonexistent/cache.raw", nullptr);
    EXPECT_FALSE(store.cacheWriteStarted());

    EXPECT_TRUE(VoxelStore::letGo(std::move(retired), data.get()));
    EXPECT_EQ(slice->data, nullptr);
    std::memset(target, 0x5a, 4 * 4 * 2);
    copy.reset();
    CacheWriterKeeper::instance().joinAll();
}
