/*
 * Tests the worker thread base, its request queue and result hand-back, and the runnable thread
 * built on it. ScriptedThread lets each test script process through onProcess and read the base's
 * queue, result list and stopping flag under their locks. Requests made through the fixture are
 * kept, so counts() can show after each step how many references the thread still holds. Requests
 * are processed on the worker, and their results wait in a list until a frame hands them to
 * resultCallback on the main thread. stop, stopThreadAndWait, stopForJoin and cancelAllRequests
 * decide what is dropped and released along the way, while latches and waitFor keep worker and
 * test in step.
 */
#include "toolkit/core/NSThread.h"
#include "toolkit/core/NSRunableThread.h"
#include "toolkit/core/NSThreadRequest.h"
#include "toolkit/core/NSThreadSafeDestroy.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "tests/support/lib/Latch.h"
#include "tests/support/lib/WaitLimit.h"
#include "toolkit/core/NSNotificationData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using bvtest::Latch;
using NSUI::NSThreadRequest;

// A worker whose processing the test scripts, and which says when it is gone.
class ScriptedThread : public NSUI::NSThread {
public:
    explicit ScriptedThread(Latch* destroyed = nullptr) : destroyed(destroyed) {}

    std::function<void(NSThreadRequest*)> onProcess;

    // The queue exists only once addRequest has started the worker, so a non-null queue is how the
    // tests tell the worker has started.
    bool hasWorker() {
        std::lock_guard<std::recursive_mutex> guard(queueLock);
        return requests != nullptr;
    }
    // Counts the results processed and waiting for a frame to hand them back; zero while no result
    // list exists.
    ssize_t waitingResults() {
        std::lock_guard<std::recursive_mutex> guard(resultLock);
        return results ? results->size() : 0;
    }
    bool isStopping() const { return stopping; }

protected:
    // Opens the latch so a test can wait for the object's deletion or check it.
    ~ScriptedThread() override {
        if (destroyed) {
            destroyed->open();
        }
    }
    void process(NSThreadRequest* request) override {
        if (onProcess) {
            onProcess(request);
        }
    }

private:
    Latch* destroyed;
};

NSThreadRequest* makeRequest(const std::string& text, int id = 0) {
    auto* request = new NSThreadRequest();
    request->text = text;
    // Zero leaves the request's own id, which ThreadsOfSeveralProducers reads back after adding.
    if (id != 0) {
        request->requestId = id;
    }
    return request;
}

// Fails the test, naming what it waited on, if the condition does not hold in time.
void waitFor(const std::function<bool()>& condition) {
    if (!bvtest::waitUntil(condition)) {
        bvtest::giveUpWaiting("the worker thread's state");
    }
}

class NSThreadTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (NSThreadRequest* request : owned) {
            request->release();
        }
        frame();
    }

    static void frame() { cocos2d::Director::getInstance()->mainLoop(1.0f / 60.0f); }

    // Runs frames until the condition holds, within the wait limit.
    static void pumpUntil(const std::function<bool()>& condition) {
        const bvtest::WaitLimit limit("the frames' condition");
        while (!condition()) {
            frame();
            // A short sleep gives the worker time between frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    NSThreadRequest* request(const std::string& text, int id = 0) {
        owned.push_back(makeRequest(text, id));
        return owned.back();
    }

    // Each request's reference count, in creation order.
    std::vector<unsigned> counts() const {
        std::vector<unsigned> result;
        for (NSThreadRequest* item : owned) {
            result.push_back(item->getReferenceCount());
        }
        return result;
    }

    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<NSThreadRequest*> owned;
};

TEST_F(NSThreadTest, ThreadThatNeverStartedIsDeletedByStop) {
    Latch destroyed;
    auto* thread = new ScriptedThread(&destroyed);
    // A thread whose worker never started is deleted inside stop itself.
    thread->stop();
    EXPECT_TRUE(destroyed.isOpen());

    Latch waited;
    NSUI::NSThreadSafeDestroy holder;
    // done is already true for a holder that has waited on nothing.
    EXPECT_TRUE(holder.done);
    // Works on a never-started thread too, deleting it before it returns.
    holder.stopThreadAndWait(new ScriptedThread(&waited));
    EXPECT_TRUE(waited.isOpen());
    EXPECT_TRUE(holder.done);
}

TEST_F(NSThreadTest, NullRequestStartsTheWorkerAndIsRefused) {
    auto* thread = new ScriptedThread();
    EXPECT_FALSE(thread->hasWorker());
    // addRequest starts the worker even though it then refuses the null request.
    EXPECT_FALSE(thread->addRequest(nullptr));
    EXPECT_TRUE(thread->hasWorker());
    NSUI::NSThreadSafeDestroy holder;
    holder.stopThreadAndWait(thread);
    EXPECT_TRUE(holder.done);
}

TEST_F(NSThreadTest, ResultsReachTheCallbackOnTheMainThreadInQueueOrder) {
    Latch gate;
    std::vector<std::string> processed;
    std::vector<std::string> delivered;
    std::vector<std::thread::id> callbackThreads;
    auto* thread = new ScriptedThread();
    thread->onProcess = [&](NSThreadRequest* item) {
        if (item->text == "a") {
            // Holding "a" keeps b and c queued, so all three are added before any is processed.
            gate.wait();
        }
        processed.push_back(item->text);
    };
    thread->resultCallback = [&](NSThreadRequest* item) {
        delivered.push_back(item->text);
        callbackThreads.push_back(std::this_thread::get_id());
    };
    for (const char* text : {"a", "b", "c"}) {
        ASSERT_TRUE(thread->addRequest(request(text)));
    }
    gate.open();
    // All three wait for the main thread before it runs a frame: one frame hands back all of
    // them.
    waitFor([&] { return thread->waitingResults() == 3; });
    EXPECT_EQ(processed, (std::vector<std::string>{"a", "b", "c"}));
    // Each request is held three times while its result waits: the test's own reference and two
    // more the thread keeps until hand-back.
    EXPECT_EQ(counts(), (std::vector<unsigned>{3, 3, 3}));
    frame();
    EXPECT_EQ(delivered, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(callbackThreads, std::vector<std::thread::id>(3, mainThread));
    // Hand-back releases the thread's references, leaving only the test's.
    EXPECT_EQ(counts(), (std::vector<unsigned>{1, 1, 1}));

    NSUI::NSThreadSafeDestroy holder;
    holder.stopThreadAndWait(thread);
}

// Results that finish while no frame runs (a minimized window) wait behind one queued call, and
// a frame hands back a bounded part of them, the rest in the next ones, in order; each is
// released once handed back.
TEST_F(NSThreadTest, ResultsThatPileUpWaitBehindOneCallAndComeBackInBoundedPasses) {
    const std::size_t perPass = NSUI::NSThread::kHandBacksPerPass;
    // With perPass = N, total is 2N + 7: the frames hand back N, then N more, then the last 7, and
    // a fourth frame finds none.
    const std::size_t total = 2 * perPass + 7;
    cocos2d::Scheduler* scheduler = cocos2d::Director::getInstance()->getScheduler();
    // A frame first, so nothing scheduled by earlier work is still waiting when the count is
    // checked.
    frame();
    ASSERT_EQ(scheduler->functionsWaiting(), 0u);
    std::vector<std::string> delivered;
    auto* thread = new ScriptedThread();
    thread->resultCallback = [&](NSThreadRequest* item) { delivered.push_back(item->text); };
    std::vector<std::string> sent;
    for (std::size_t i = 0; i < total; ++i) {
        sent.push_back(std::to_string(i));
        ASSERT_TRUE(thread->addRequest(request(sent.back())));
    }
    waitFor([&] { return thread->waitingResults() == static_cast<ssize_t>(total); });
    // However many results pile up, the scheduler holds only one waiting call.
    EXPECT_EQ(scheduler->functionsWaiting(), 1u);

    for (const std::size_t expected : {perPass, 2 * perPass, total, total}) {
        frame();
        EXPECT_EQ(delivered.size(), expected);
    }
    EXPECT_EQ(delivered, sent);
    EXPECT_EQ(counts(), std::vector<unsigned>(total, 1));
    // The pass that empties the list leaves no call behind.
    EXPECT_EQ(scheduler->functionsWaiting(), 0u);

    // Once taken, the next result queues a call again.
    ASSERT_TRUE(thread->addRequest(request("later")));
    waitFor([&] { return thread->waitingResults() == 1; });
    EXPECT_EQ(scheduler->functionsWaiting(), 1u);
    frame();
    EXPECT_EQ(delivered.back(), "later");

    NSUI::NSThreadSafeDestroy holder;
    holder.stopThreadAndWait(thread);
}

// A callback that cancels or stops its thread in the middle of a pass: no later result of that
// pass reaches the callback, and every one is released.
TEST_F(NSThreadTest, ACancelOrStopFromACallbackEndsThePassItIsIn) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "cancel");
        std::vector<std::string> delivered;
        auto* thread = new ScriptedThread();
        NSUI::NSThreadSafeDestroy holder;
        thread->resultCallback = [&](NSThreadRequest* item) {
            delivered.push_back(item->text);
            // Only the second result acts; the first is handed back before it.
            if (item->text != "second") {
                return;
            }
            if (stop) {
                // Stops from inside the callback, so this case does not wait on the holder again
                // after the frames.
                holder.stopThreadAndWait(thread);
            } else {
                thread->cancelAllRequests();
            }
        };
        const std::size_t first = owned.size();
        for (const char* text : {"first", "second", "third", "fourth"}) {
            ASSERT_TRUE(thread->addRequest(request(text)));
        }
        waitFor([&] { return thread->waitingResults() == 4; });
        frame();
        frame();
        EXPECT_EQ(delivered, (std::vector<std::string>{"first", "second"}));
        // Third and fourth never reached the callback but were still released, down to the test's
        // own reference.
        for (std::size_t i = first; i < owned.size(); ++i) {
            EXPECT_EQ(owned[i]->getReferenceCount(), 1u) << owned[i]->text;
        }
        if (!stop) {
            holder.stopThreadAndWait(thread);
        }
    }
}

TEST_F(NSThreadTest, StopWhileProcessingDropsEverythingAndHandsNothingBack) {
    Latch entered;
    Latch gate;
    Latch destroyed;
    int callbacks = 0;
    auto* thread = new ScriptedThread(&destroyed);
    thread->onProcess = [&](NSThreadRequest* item) {
        // "waiting" finishes at once, so its result sits for the main thread while "running"
        // blocks.
        if (item->text == "waiting") {
            return;
        }
        entered.open();
        gate.wait();
    };
    thread->resultCallback = [&](NSThreadRequest*) { ++callbacks; };
    // A result that waits for the main thread, a request in process and one still queued.
    ASSERT_TRUE(thread->addRequest(request("waiting")));
    waitFor([&] { return thread->waitingResults() == 1; });
    ASSERT_TRUE(thread->addRequest(request("running")));
    ASSERT_TRUE(thread->addRequest(request("queued")));
    entered.wait();

    // Called while the worker is held inside process with "running".
    thread->stop();
    // The worker is held in process, so the object is still there to refuse new work.
    NSThreadRequest* late = request("late");
    EXPECT_FALSE(thread->addRequest(late));
    // The result of "waiting" and the queued request are already released, "running" is still held
    // by the worker inside process, and "late" was never taken.
    EXPECT_EQ(counts(), (std::vector<unsigned>{1, 2, 1, 1}));

    gate.open();
    // The object is deleted when the worker leaves process, not inside stop.
    destroyed.wait();
    EXPECT_EQ(counts(), (std::vector<unsigned>{1, 1, 1, 1}));
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    // No frame hands anything back, not even the result of "waiting", which was ready before the
    // stop.
    EXPECT_EQ(callbacks, 0);
}

TEST_F(NSThreadTest, StopThreadAndWaitReturnsOnceTheWorkerHasEnded) {
    Latch entered;
    Latch destroyed;
    auto* thread = new ScriptedThread(&destroyed);
    cocos2d::Ref* autoreleased = nullptr;
    thread->onProcess = [&](NSThreadRequest*) {
        // Lives in the worker's own pool, which is drained when the worker ends.
        autoreleased = NSUI::NSNotificationData::create();
        autoreleased->retain();
        entered.open();
        // Still processing when the owner stops the thread.
        waitFor([&] { return thread->isStopping(); });
    };
    ASSERT_TRUE(thread->addRequest(request("running")));
    ASSERT_TRUE(thread->addRequest(request("queued")));
    entered.wait();

    NSUI::NSThreadSafeDestroy holder;
    // Returns only after the worker has ended and the object is deleted; "queued" is never
    // processed.
    holder.stopThreadAndWait(thread);
    EXPECT_TRUE(destroyed.isOpen());
    EXPECT_TRUE(holder.done);
    EXPECT_EQ(counts(), (std::vector<unsigned>{1, 1}));
    // The worker's pool has dropped its reference, leaving only the retain made in process.
    EXPECT_EQ(autoreleased->getReferenceCount(), 1u);
    autoreleased->release();
}

// A stop cancels the request under way, so that a process that looks at the flag ends early
// rather than finishing work nobody takes; stopForJoin hands the worker to the caller, who joins
// it where waiting costs nothing, the object gone by then and the queued request never run.
TEST_F(NSThreadTest, StopForJoinCancelsTheRunningRequestAndHandsOverTheWorker) {
    Latch entered;
    Latch destroyed;
    std::atomic<int> processed{0};
    std::atomic<bool> sawCancelled{false};
    auto* thread = new ScriptedThread(&destroyed);
    thread->onProcess = [&](NSThreadRequest* item) {
        ++processed;
        entered.open();
        // Works until told its request is cancelled, or for far longer than a stop takes.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!item->cancelled && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sawCancelled = item->cancelled.load();
    };
    ASSERT_TRUE(thread->addRequest(request("running")));
    ASSERT_TRUE(thread->addRequest(request("queued")));
    entered.wait();

    // Cancels "running", which ends the loop in onProcess; the thread handed back is the worker,
    // which the test joins here.
    std::thread worker = thread->stopForJoin();
    ASSERT_TRUE(worker.joinable());
    worker.join();
    EXPECT_TRUE(sawCancelled.load());
    EXPECT_TRUE(destroyed.isOpen());
    // "queued" was dropped without being processed.
    EXPECT_EQ(processed.load(), 1);
    EXPECT_EQ(counts(), (std::vector<unsigned>{1, 1}));
}

TEST_F(NSThreadTest, ResultCallbackMayStopAndWaitForItsOwnThread) {
    std::vector<std::string> delivered;
    auto* thread = new ScriptedThread();
    NSUI::NSThreadSafeDestroy holder;
    thread->resultCallback = [&](NSThreadRequest* item) {
        delivered.push_back(item->text);
        // Waits for its own thread from inside the callback, on the main thread.
        holder.stopThreadAndWait(thread);
        // The callback object itself must have survived the thread.
        delivered.push_back("after stop");
    };
    ASSERT_TRUE(thread->addRequest(request("first")));
    ASSERT_TRUE(thread->addRequest(request("second")));
    waitFor([&] { return thread->waitingResults() == 2; });
    frame();
    frame();
    // The result of "second" is not handed back after the stop; the holder is done and both
    // requests are released.
    EXPECT_EQ(delivered, (std::vector<std::string>{"first", "after stop"}));
    EXPECT_TRUE(holder.done);
    EXPECT_EQ(counts(), (std::vector<unsigned>{1, 1}));
}

TEST_F(NSThreadTest, CancelAllRequestsDropsWaitingWorkAndMarksTheRunningRequest) {
    Latch entered;
    Latch gate;
    std::vector<std::string> delivered;
    bool sawCancelled = false;
    auto* thread = new ScriptedThread();
    thread->onProcess = [&](NSThreadRequest* item) {
        if (item->text != "running") {
            return;
        }
        entered.open();
        gate.wait();
        // cancelled was set by cancelAllRequests while this call was blocked.
        sawCancelled = item->cancelled;
    };
    thread->resultCallback = [&](NSThreadRequest* item) { delivered.push_back(item->text); };
    ASSERT_TRUE(thread->addRequest(request("waiting")));
    waitFor([&] { return thread->waitingResults() == 1; });
    ASSERT_TRUE(thread->addRequest(request("running")));
    ASSERT_TRUE(thread->addRequest(request("queued")));
    entered.wait();

    thread->cancelAllRequests();
    // The result of "waiting" and the queued request are dropped at once; "running" stays held by
    // the worker.
    EXPECT_EQ(counts(), (std::vector<unsigned>{1, 2, 1}));
    gate.open();
    // The cancelled request still travels the normal way back.
    pumpUntil([&] { return !delivered.empty(); });
    // One more frame before the reference counts are checked.
    frame();
    EXPECT_TRUE(sawCancelled);
    // Only the cancelled "running" request arrives; the result of "waiting", ready before the
    // cancel, does not.
    EXPECT_EQ(delivered, std::vector<std::string>{"running"});
    EXPECT_EQ(counts(), (std::vector<unsigned>{1, 1, 1}));

    // The thread goes on taking work.
    ASSERT_TRUE(thread->addRequest(request("later")));
    pumpUntil([&] { return delivered.size() == 2; });
    EXPECT_EQ(delivered.back(), "later");
    NSUI::NSThreadSafeDestroy holder;
    holder.stopThreadAndWait(thread);
}

TEST_F(NSThreadTest, MoveRequestToFrontMovesTheFirstQueuedRequestWithTheId) {
    struct Case {
        int id;
        std::vector<std::string> order;
    };
    // Queued b(1), c(2), d(2), e(3) behind a request in process.
    const std::vector<Case> cases = {
        {2, {"c", "b", "d", "e"}},
        {3, {"e", "b", "c", "d"}},
        {1, {"b", "c", "d", "e"}},
        {9, {"b", "c", "d", "e"}},
    };
    for (const Case& movement : cases) {
        SCOPED_TRACE(movement.id);
        Latch entered;
        Latch gate;
        std::vector<std::string> processed;
        auto* thread = new ScriptedThread();
        // Called with no worker and an empty queue.
        thread->moveRequestToFront(movement.id);
        thread->onProcess = [&](NSThreadRequest* item) {
            if (item->text == "a") {
                entered.open();
                gate.wait();
                return;
            }
            processed.push_back(item->text);
        };
        // "a" (id 7) is in process by the time the others are queued, so none of the moves below
        // can touch it.
        ASSERT_TRUE(thread->addRequest(request("a", 7)));
        entered.wait();
        ASSERT_TRUE(thread->addRequest(request("b", 1)));
        ASSERT_TRUE(thread->addRequest(request("c", 2)));
        ASSERT_TRUE(thread->addRequest(request("d", 2)));
        ASSERT_TRUE(thread->addRequest(request("e", 3)));
        // With id 2, c (the first request with that id) moves ahead of b, while d, the second with
        // id 2, stays where it is; an id already at the front or absent changes nothing.
        thread->moveRequestToFront(movement.id);
        gate.open();
        // Five results, "a" included, show that every request was processed.
        waitFor([&] { return thread->waitingResults() == 5; });
        EXPECT_EQ(processed, movement.order);
        NSUI::NSThreadSafeDestroy holder;
        holder.stopThreadAndWait(thread);
    }
}

TEST_F(NSThreadTest, ThreadsOfSeveralProducersAllGetTheirResults) {
    std::atomic<int> processed{0};
    int delivered = 0;
    auto* thread = new ScriptedThread();
    thread->onProcess = [&](NSThreadRequest*) { ++processed; };
    thread->resultCallback = [&](NSThreadRequest*) { ++delivered; };
    constexpr int kProducers = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([thread] {
            for (int i = 0; i < kEach; ++i) {
                NSThreadRequest* item = makeRequest("item");
                EXPECT_TRUE(thread->addRequest(item));
                // Each producer moves its own request to the front while the others add theirs and
                // the worker takes them; whatever order results, all 200 must be processed and
                // handed back.
                thread->moveRequestToFront(item->requestId);
                item->release();
            }
        });
    }
    // Frames run on the main thread while the producers may still be adding.
    pumpUntil([&] { return delivered == kProducers * kEach; });
    for (std::thread& producer : producers) {
        producer.join();
    }
    EXPECT_EQ(processed.load(), kProducers * kEach);
    NSUI::NSThreadSafeDestroy holder;
    holder.stopThreadAndWait(thread);
}

TEST_F(NSThreadTest, RunableThreadRunsItsJobThenItsCompletionOnTheMainThread) {
    Latch gate;
    std::thread::id workThread;
    std::vector<std::thread::id> completions;
    int data = 5;
    int seen = 0;
    NSUI::NSThreadSafeDestroy holder;
    // The job gets data as its argument, the holder's done flag reports that the job has ended,
    // and the completion function waits for a frame.
    NSUI::NSRunableThread::create(
        [&](void* argument) {
            gate.wait();
            workThread = std::this_thread::get_id();
            seen = *static_cast<int*>(argument);
        },
        &data, &holder, [&] { completions.push_back(std::this_thread::get_id()); });
    // The gate keeps the job from finishing, so done is still false.
    EXPECT_FALSE(holder.done);
    gate.open();
    waitFor([&] { return holder.done.load(); });
    EXPECT_EQ(seen, 5);
    EXPECT_NE(workThread, mainThread);
    // done is set before the completion runs, and the completion needs a frame.
    EXPECT_TRUE(completions.empty());
    frame();
    EXPECT_EQ(completions, std::vector<std::thread::id>{mainThread});
}

TEST_F(NSThreadTest, RunableThreadWithoutCompletionDeletesItselfAndDrainsItsPool) {
    cocos2d::Ref* autoreleased = nullptr;
    NSUI::NSThreadSafeDestroy holder;
    NSUI::NSRunableThread::create(
        [&](void*) {
            autoreleased = NSUI::NSNotificationData::create();
            autoreleased->retain();
        },
        nullptr, &holder, nullptr);
    waitFor([&] { return holder.done.load(); });
    // Only the job's own retain is left, so the worker's pool was drained.
    EXPECT_EQ(autoreleased->getReferenceCount(), 1u);
    autoreleased->release();
    frame();
}

// Starts its job held, as a caller does that releases several threads together.
class HeldThread : public NSUI::NSRunableThread {
public:
    HeldThread(const std::function<void(void*)>& job, NSUI::NSThreadSafeDestroy* holder) {
        // Cleared before start; with it off, the job waits until releaseThread is called.
        autoRelease = false;
        start(job, nullptr, holder);
    }
};

TEST_F(NSThreadTest, HeldRunableThreadWaitsUntilReleased) {
    std::atomic<bool> ran{false};
    NSUI::NSThreadSafeDestroy holder;
    auto* thread = new HeldThread([&](void*) { ran = true; }, &holder);
    EXPECT_FALSE(holder.done);
    // The job has not run and the holder is not done while the thread is held.
    EXPECT_FALSE(ran);
    // Lets the held job run, after which the holder reports done.
    thread->releaseThread();
    waitFor([&] { return holder.done.load(); });
    EXPECT_TRUE(ran);
}

}  // namespace
