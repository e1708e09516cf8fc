#include "imagesdk/io/SliceLoadScheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Ref.h"
#include "toolkit/core/NSThreadRequest.h"

using isImageSDK::SliceLoadScheduler;

namespace {

class Requester : public cocos2d::Ref {};

// A request's id is 100 + its slice; 0 is a loader with nothing queued next.
int id(int slice) {
    return 100 + slice;
}

struct Wait {
    bool viewer;
    int slice;
};

struct HoldCase {
    const char* name;
    std::vector<Wait> waits;
    std::vector<int> arrivals;
    // Frames run after the arrivals.
    unsigned frames;
    std::chrono::milliseconds limit;
    // The loader's request and the one it takes after (-1: none).
    int slice;
    int next;
    bool mayGo;
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr std::chrono::milliseconds kNever = std::chrono::hours(1);
constexpr std::chrono::milliseconds kPassed{0};

class SliceHoldTest : public ::testing::TestWithParam<HoldCase> {};

}  // namespace

// Whether a loader takes its request, from the waits and arrivals the scheduler has seen and the
// frames its counter has run since.
TEST_P(SliceHoldTest, ALoaderGoesUnlessAViewerWaitsForAnotherSliceAndTheHoldStands) {
    const HoldCase& c = GetParam();
    unsigned frames = 7;
    SliceLoadScheduler scheduler([&frames] { return frames; });
    scheduler.setHoldLimit(c.limit);
    Requester viewer;
    for (const Wait& wait : c.waits) {
        scheduler.wait(wait.viewer ? &viewer : nullptr, id(wait.slice));
    }
    for (int slice : c.arrivals) {
        scheduler.arrived(id(slice));
    }
    frames += c.frames;
    EXPECT_EQ(scheduler.mayGo(id(c.slice), c.next < 0 ? 0 : id(c.next)), c.mayGo);
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, SliceHoldTest,
    ::testing::Values(
        HoldCase{"NobodyWaits", {}, {}, 0, kNever, 1, 2, true},
        HoldCase{"OnlyTheBackgroundWaits", {{false, 5}}, {}, 0, kNever, 1, 2, true},
        HoldCase{"AViewerWaitsForAnother", {{true, 5}}, {}, 0, kNever, 1, 2, false},
        HoldCase{"AViewerWaitsWithNothingNext", {{true, 5}}, {}, 0, kNever, 1, -1, false},
        HoldCase{"AViewerWaitsForThisOne", {{true, 5}}, {}, 0, kNever, 5, 2, true},
        HoldCase{"AViewerWaitsForTheNextOne", {{true, 5}}, {}, 0, kNever, 1, 5, true},
        HoldCase{
            "TheBackgroundWaitsForThisOne", {{true, 5}, {false, 1}}, {}, 0, kNever, 1, 2, true},
        HoldCase{"TheHoldLimitPassed", {{true, 5}}, {}, 0, kPassed, 1, 2, true},
        HoldCase{"ArrivedNoFrameYet", {{true, 5}}, {5}, 0, kNever, 1, 2, false},
        HoldCase{"ArrivedOneFrameRan", {{true, 5}}, {5}, 1, kNever, 1, 2, false},
        HoldCase{"ArrivedTwoFramesRan", {{true, 5}}, {5}, 2, kNever, 1, 2, true},
        HoldCase{"AnotherSliceArrived", {{true, 5}}, {9}, 2, kNever, 1, 2, false},
        HoldCase{
            "ArrivedWhileAnotherIsWaitedFor", {{true, 5}, {true, 6}}, {5}, 0, kNever, 6, 2, true},
        HoldCase{
            "ArrivedOnlyTheOtherStillHolds", {{true, 5}, {true, 6}}, {5}, 0, kNever, 1, 2, false}),
    [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

// Arrivals hand back every requester that waited for the slice, once, the same requester's
// second wait for it counting once; an ended hold or a clear lets every loader go, and after a
// clear nobody waits.
TEST(SliceLoadSchedulerTest, ArrivalsAnswerEachWaitOnceAndEndingTheHoldLetsLoadersGo) {
    SliceLoadScheduler scheduler([] { return 0u; });
    scheduler.setHoldLimit(kNever);
    Requester viewer;
    Requester other;
    scheduler.wait(&viewer, id(5));
    scheduler.wait(&viewer, id(5));
    scheduler.wait(&other, id(5));
    scheduler.wait(nullptr, id(5));
    scheduler.wait(&other, id(6));
    EXPECT_EQ(scheduler.arrived(id(5)), (std::vector<cocos2d::Ref*>{&viewer, &other, nullptr}));
    EXPECT_TRUE(scheduler.arrived(id(5)).empty());
    EXPECT_FALSE(scheduler.mayGo(id(1), 0));
    scheduler.endHold();
    EXPECT_TRUE(scheduler.mayGo(id(1), 0));
    // A new wait holds again; a clear forgets it.
    scheduler.wait(&viewer, id(7));
    EXPECT_FALSE(scheduler.mayGo(id(1), 0));
    scheduler.clear();
    EXPECT_TRUE(scheduler.mayGo(id(1), 0));
    EXPECT_TRUE(scheduler.arrived(id(6)).empty());
    EXPECT_TRUE(scheduler.arrived(id(7)).empty());
}

// A held loader looks again as frames run, without a signal, and goes once enough have run; a
// cancelled one goes at once.
TEST(SliceLoadSchedulerTest, AHeldLoaderGoesOnceTheFramesRanOrItIsCancelled) {
    unsigned frames = 0;
    SliceLoadScheduler scheduler([&frames] { return frames; });
    scheduler.setHoldLimit(kNever);
    Requester viewer;
    scheduler.wait(&viewer, id(5));
    scheduler.wait(&viewer, id(6));
    scheduler.arrived(id(5));
    int looks = 0;
    // Each look at the loader's queue runs a frame, as the screen would meanwhile.
    scheduler.waitForTurn(
        id(1), [] { return false; },
        [&] {
            ++looks;
            ++frames;
            return id(2);
        });
    EXPECT_EQ(frames, unsigned(SliceLoadScheduler::kHoldFrames));
    EXPECT_EQ(looks, SliceLoadScheduler::kHoldFrames);

    scheduler.wait(&viewer, id(7));
    scheduler.waitForTurn(
        id(1), [] { return true; }, [] { return id(2); });
    EXPECT_FALSE(scheduler.mayGo(id(1), id(2)));
}

struct OrderCase {
    const char* name;
    std::vector<int> queued;
    int wanted;
    std::vector<int> expected;
};

class LoaderOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Requests carry their slice index; the id of slice i is 1000 + i.
TEST_P(LoaderOrderTest, TheWantedSliceFirstThenItsNeighboursOutwards) {
    const OrderCase& c = GetParam();
    std::vector<NSUI::NSThreadRequest*> queue;
    for (int index : c.queued) {
        auto* request = new NSUI::NSThreadRequest();
        request->userValue1 = index;
        request->requestId = 1000 + index;
        queue.push_back(request);
    }
    const std::vector<NSUI::NSThreadRequest*> owned(queue);
    SliceLoadScheduler::orderAround(queue, 1000 + c.wanted);
    std::vector<int> order;
    for (const NSUI::NSThreadRequest* request : queue) {
        order.push_back(static_cast<int>(request->userValue1));
    }
    EXPECT_EQ(order, c.expected);
    for (NSUI::NSThreadRequest* request : owned) {
        request->release();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Queues, LoaderOrderTest,
    ::testing::Values(OrderCase{"Middle", {0, 4, 8, 12, 16}, 8, {8, 4, 12, 0, 16}},
                      OrderCase{"First", {0, 4, 8, 12, 16}, 0, {0, 4, 8, 12, 16}},
                      OrderCase{"Last", {0, 4, 8, 12, 16}, 16, {16, 12, 8, 4, 0}},
                      OrderCase{"NearTheStart", {1, 5, 9, 13, 17, 21}, 5, {5, 1, 9, 13, 17, 21}},
                      OrderCase{"Unsorted", {12, 0, 16, 4, 8}, 4, {4, 0, 8, 12, 16}},
                      OrderCase{"NotQueuedHere", {3, 7, 11}, 8, {11, 7, 3}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });
