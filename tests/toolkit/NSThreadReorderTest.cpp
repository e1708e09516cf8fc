/*
 * Checks how a worker thread reorders its queue of waiting requests. GatedThread's process blocks
 * on the first request so the test can queue four more behind it. The test then calls
 * reorderRequests with a function that rearranges the queued list, releases the worker and
 * compares the order in which the requests were processed. Each parameter case gives a
 * rearrangement and the order it must produce; only one that keeps the same requests, each once,
 * takes effect.
 */
#include "tests/support/lib/WaitLimit.h"
#include "toolkit/core/NSThread.h"
#include "toolkit/core/NSThreadRequest.h"
#include "toolkit/core/NSThreadSafeDestroy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace {

using NSUI::NSThreadRequest;

// Holds its first request in `process` until released, so that the rest queue up behind it, and
// records the order in which requests were processed (by userValue1).
class GatedThread : public NSUI::NSThread {
public:
    void waitUntilHolding() {
        std::unique_lock<std::mutex> guard(mutex);
        // Returns once process has taken the first request and is blocked in it.
        bvtest::waitOn(
            condition, guard, [this] { return holding; }, "the worker to be held");
    }
    void release() {
        std::lock_guard<std::mutex> guard(mutex);
        released = true;
        condition.notify_all();
    }
    // Returns a copy of the order, taken under the lock, once count requests have gone through.
    std::vector<std::int64_t> waitForProcessed(size_t count) {
        std::unique_lock<std::mutex> guard(mutex);
        bvtest::waitOn(
            condition, guard, [&] { return processed.size() >= count; },
            "every request to be processed");
        return processed;
    }
    void reorder(const std::function<void(std::vector<NSThreadRequest*>&)>& order) {
        reorderRequests(order);
    }

protected:
    void process(NSThreadRequest* request) override {
        std::unique_lock<std::mutex> guard(mutex);
        // Only the first request blocks: holding tells the test the worker is inside process, and
        // released lets it go on.
        if (processed.empty()) {
            holding = true;
            condition.notify_all();
            bvtest::waitOn(
                condition, guard, [this] { return released; }, "the held worker to be released");
        }
        // userValue1 is 0 to 4, in the order the test added the requests.
        processed.push_back(request->userValue1);
        condition.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool holding = false;
    bool released = false;
    std::vector<std::int64_t> processed;
};

struct ReorderCase {
    const char* name;
    std::function<void(std::vector<NSThreadRequest*>&)> order;
    std::vector<std::int64_t> expected;
};

class NSThreadReorderTest : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(NSThreadReorderTest, QueuedRequestsFollowTheNewOrderOnlyWhenItIsAPermutation) {
    const ReorderCase& testCase = GetParam();
    NSUI::NSThreadSafeDestroy holder;
    auto* thread = new GatedThread();
    for (int i = 0; i < 5; ++i) {
        auto* request = new NSThreadRequest();
        request->userValue1 = i;
        ASSERT_TRUE(thread->addRequest(request));
        // The thread keeps its own reference to the queued request.
        request->release();
        if (i == 0) {
            // Waiting here makes request 0 the one in process, so the reorder sees exactly
            // requests 1 to 4 queued.
            thread->waitUntilHolding();
        }
    }
    thread->reorder(testCase.order);
    thread->release();
    // Request 0 always comes first because it was already in process when the queue was
    // rearranged.
    EXPECT_EQ(thread->waitForProcessed(5), testCase.expected);
    holder.stopThreadAndWait(thread);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, NSThreadReorderTest,
    ::testing::Values(ReorderCase{"Reversed",
                                  [](std::vector<NSThreadRequest*>& queued) {
                                      // The queue holds 1 to 4, so reversing it gives 4, 3, 2, 1
                                      // after 0.
                                      std::reverse(queued.begin(), queued.end());
                                  },
                                  {0, 4, 3, 2, 1}},
                      ReorderCase{"OneDropped",
                                  [](std::vector<NSThreadRequest*>& queued) { queued.pop_back(); },
                                  {0, 1, 2, 3, 4}},
                      ReorderCase{
                          "OneDuplicated",
                          [](std::vector<NSThreadRequest*>& queued) { queued[1] = queued[0]; },
                          {0, 1, 2, 3, 4}}),
    [](const ::testing::TestParamInfo<ReorderCase>& info) { return std::string(info.param.name); });

TEST(NSThreadReorder, NothingHappensBeforeTheWorkerStarts) {
    auto* thread = new GatedThread();
    bool called = false;
    // No request has started the worker, so the function is never called.
    thread->reorder([&](std::vector<NSThreadRequest*>&) { called = true; });
    EXPECT_FALSE(called);
    // stop on a thread that never started deletes it at once, so no holder is needed.
    thread->stop();
}

}  // namespace
