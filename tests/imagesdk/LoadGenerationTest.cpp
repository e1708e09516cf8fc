#include "imagesdk/io/LoadGeneration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "SeriesFolder.h"
#include "VolumeFixture.h"
#include "imagesdk/data/PixelType.h"
#include "imagesdk/io/CacheWriterKeeper.h"
#include "imagesdk/io/dcmLoadingThread.h"
#include "tests/support/lib/Latch.h"
#include "tests/support/lib/WaitLimit.h"
#include "toolkit/core/NSNotificationKey.h"

using imagesdktest::makeVolume;
using isImageSDK::isImageData;
using isImageSDK::LoadGeneration;
using isImageSDK::loadingRequest;
using isImageSDK::SliceCopy;
using isImageSDK::SliceFill;

namespace {

// A generation loading a 4x4x3 volume from files (there is no voxel cache), with its requests.
struct Loading {
    Loading()
        : data(makeVolume(4, 4, 3, isImageSDK::PIXEL_INT16, kSpacing,
                          [](int, int, int) { return 1.0; })),
          generation(std::make_shared<LoadGeneration>(nullptr, nullptr, nullptr)) {
        for (isImageSDK::isSliceInfo* slice : data->slices) {
            slice->loaded = false;
        }
        generation->index(data.get());
        requests = generation->start("/nonexistent/cache.raw");
        EXPECT_EQ(requests.size(), 3u);
    }
    ~Loading() {
        for (loadingRequest* request : requests) {
            request->release();
        }
    }

    static constexpr float kSpacing[3] = {1, 1, 1};
    cocos2d::RefPtr<isImageData> data;
    std::shared_ptr<LoadGeneration> generation;
    std::vector<loadingRequest*> requests;
};

// Once retired, a generation hands out no place to copy into, and a copy begun before ends
// without loading its slice; the rebuilt output's memory that copy writes into passes into the
// generation, which keeps it until it ends (a sanitizer's run reports a write into freed memory).
TEST(LoadGenerationTest, ARetiredGenerationBeginsNoCopyAndKeepsTheVoxelsACopyWritesInto) {
    Loading loading;
    const SliceCopy copy =
        loading.generation->beginSlice(loading.requests[1], LoadGeneration::kCachedValues);
    ASSERT_NE(copy.target, nullptr);
    // The slice's place is taken.
    EXPECT_EQ(
        loading.generation->beginSlice(loading.requests[1], LoadGeneration::kCachedValues).target,
        nullptr);

    loading.generation->retire(LoadGeneration::Voxels::Rebuilt);
    EXPECT_TRUE(loading.generation->retired());
    EXPECT_EQ(
        loading.generation->beginSlice(loading.requests[0], LoadGeneration::kCachedValues).target,
        nullptr);
    EXPECT_EQ(loading.data->getSlice(1)->data, nullptr);
    std::memset(copy.target, 0x5a, 4 * 4 * 2);
    EXPECT_FALSE(loading.generation->endSlice(loading.requests[1], SliceFill::End::Filled, {}));
    EXPECT_FALSE(loading.data->getSlice(1)->loaded);
}

class Sender : public cocos2d::Ref {};

// A load of a side x side x slices volume begun with its cache file in a folder of its own, its
// cache writer held before each block (opening `writing`) until `go` opens: held past every wait
// of the test, whose own limit ends it first when something waits for the writer.
struct HeldWriterLoad {
    HeldWriterLoad(int side, int slices)
        : data(makeVolume(side, side, slices, isImageSDK::PIXEL_INT16, kSpacing,
                          [](int, int, int) { return 7.0; })),
          generation(std::make_shared<LoadGeneration>(sender.get(), &keyed, nullptr)) {
        for (isImageSDK::isSliceInfo* slice : data->slices) {
            slice->loaded = false;
        }
        generation->setBeforeEachCacheBlock([writing = writing, go = go] {
            writing->open();
            go->waitFor(3 * bvtest::kWaitLimit);
        });
        generation->index(data.get());
        requests = generation->start(folder.rawPath());
    }

    static constexpr float kSpacing[3] = {1, 1, 1};
    imagesdktest::SeriesFolder folder;
    cocos2d::RefPtr<Sender> sender{new Sender()};
    NSUI::NSNotificationKey keyed;
    std::shared_ptr<bvtest::Latch> writing = std::make_shared<bvtest::Latch>();
    std::shared_ptr<bvtest::Latch> go = std::make_shared<bvtest::Latch>();
    cocos2d::RefPtr<isImageData> data;
    std::shared_ptr<LoadGeneration> generation;
    std::vector<loadingRequest*> requests;
};

// The voxel cache writer of a completed load is held between its blocks when the generation is
// retired for a rebuild: the voxels it reads pass into the generation, whose end hands them with
// the writer to the keeper rather than wait for it (the end returns while the writer is held);
// the writer, let go, reads its next block from them (a sanitizer's run reports a read of freed
// memory) and, abandoned, leaves no cache.
TEST(LoadGenerationTest, ARetiredGenerationKeepsWhatItsWriterReadsUntilTheWriterEnds) {
    // Two blocks of the writer's a slice.
    HeldWriterLoad loading(2048, 2);
    auto& [folder, sender, keyed, writing, go, data, generation, requests] = loading;
    ASSERT_EQ(requests.size(), 2u);
    for (loadingRequest* request : requests) {
        ASSERT_NE(generation->beginSlice(request, LoadGeneration::kCachedValues).target, nullptr);
        EXPECT_FALSE(generation->endSlice(request, SliceFill::End::Filled, {}));
        request->release();
    }
    const bool held = writing->waitFor(std::chrono::seconds(60));
    if (!held) {
        go->open();
    }
    ASSERT_TRUE(held) << "the load's cache writer did not start";

    generation->retire(LoadGeneration::Voxels::Rebuilt);
    EXPECT_EQ(data->getSlice(0)->data, nullptr);
    data->releaseVoxels();
    const std::weak_ptr<LoadGeneration> load = generation;
    {
        const bvtest::WaitLimit limit("the generation's end, which must not wait for its writer");
        generation.reset();
    }
    EXPECT_TRUE(load.expired());
    go->open();
    {
        const bvtest::WaitLimit limit("the keeper to join the writer let go");
        isImageSDK::CacheWriterKeeper::instance().joinAll();
    }
    EXPECT_FALSE(std::filesystem::exists(folder.rawPath()));
    imagesdktest::drainNotifications();
}

// The last reference to a retired generation may be a loading request its loader hands back to
// the main thread, after the keeper let go: the frame that lets the request go returns while the
// generation's cache writer is held (a join there would wait for the writer until the test's
// limit ends it), the writer going to the keeper, which joins it once let go.
TEST(LoadGenerationTest, TheFrameThatLetsTheLastRequestGoDoesNotWaitForTheCacheWriter) {
    HeldWriterLoad loading(4, 3);
    auto& [folder, sender, keyed, writing, go, data, generation, requests] = loading;
    ASSERT_EQ(requests.size(), 3u);
    for (loadingRequest* request : requests) {
        ASSERT_NE(generation->beginSlice(request, LoadGeneration::kCachedValues).target, nullptr);
        EXPECT_FALSE(generation->endSlice(request, SliceFill::End::Filled, {}));
    }
    writing->wait();
    generation->retire(LoadGeneration::Voxels::Rebuilt);
    data->releaseVoxels();

    // A loader takes the first request, which the retirement leaves it nothing to do for, and
    // hands it back; the generation's other references go meanwhile.
    auto* loader = new isImageSDK::dcmLoadingThread();
    loader->addRequest(requests[0]);
    const std::weak_ptr<LoadGeneration> load = generation;
    generation.reset();
    for (loadingRequest* request : requests) {
        request->release();
    }
    {
        // Beyond the frames' own bound, which fails the test when the request never comes back.
        const bvtest::WaitLimit limit(
            "the frame that lets the last request go, which must not wait for the cache writer",
            2 * bvtest::kWaitLimit);
        EXPECT_TRUE(imagesdktest::stepUntil([&load] { return load.expired(); }))
            << "the request was not handed back";
    }
    go->open();
    {
        const bvtest::WaitLimit limit("the loader and the keeper to end");
        loader->stopForJoin().join();
        isImageSDK::CacheWriterKeeper::instance().joinAll();
    }
    EXPECT_FALSE(std::filesystem::exists(folder.rawPath()));
    imagesdktest::drainNotifications();
}

struct RetireCase {
    const char* name;
    LoadGeneration::Voxels after;
    bool copyInFlight;
    // What the output holds once the generation is retired.
    bool outputKeepsMemory;
    unsigned extraReferences;
};

// What a retirement takes of the voxels: nothing when nobody uses them, else their memory (a
// rebuild) or a reference to the output (a release); and nothing it takes outlives the generation.
const RetireCase kRetireCases[] = {
    {"RebuiltIdle", LoadGeneration::Voxels::Rebuilt, false, true, 0},
    {"RebuiltWhileCopying", LoadGeneration::Voxels::Rebuilt, true, false, 0},
    {"ReleasedIdle", LoadGeneration::Voxels::Released, false, true, 0},
    {"ReleasedWhileCopying", LoadGeneration::Voxels::Released, true, true, 1},
};

class LoadGenerationRetireTest : public ::testing::TestWithParam<RetireCase> {};

TEST_P(LoadGenerationRetireTest, WhatTheRetirementTakesLivesAsLongAsTheGeneration) {
    const RetireCase& c = GetParam();
    Loading loading;
    const unsigned references = loading.data->getReferenceCount();
    if (c.copyInFlight) {
        ASSERT_NE(loading.generation->beginSlice(loading.requests[2], LoadGeneration::kCachedValues)
                      .target,
                  nullptr);
    }
    loading.generation->retire(c.after);
    EXPECT_EQ(loading.data->getSlice(2)->data != nullptr, c.outputKeepsMemory);
    EXPECT_EQ(loading.data->getReferenceCount(), references + c.extraReferences);

    for (loadingRequest* request : loading.requests) {
        request->release();
    }
    loading.requests.clear();
    loading.generation.reset();
    EXPECT_EQ(loading.data->getReferenceCount(), references);
}

INSTANTIATE_TEST_SUITE_P(Retirements, LoadGenerationRetireTest, ::testing::ValuesIn(kRetireCases),
                         [](const ::testing::TestParamInfo<RetireCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
