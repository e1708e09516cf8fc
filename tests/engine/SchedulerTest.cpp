/*
 * Tests the scheduler. Keyed and selector timers catch up on missed intervals and pass the
 * interval as their delta. Per-frame updates run in priority order before the timers. Other cases
 * cover pausing, time scale, and schedules changed from inside callbacks. Functions handed to the
 * main thread are queued and drained by update, and can be removed by key from any thread. In
 * every case the first update after scheduling only starts a timer's clock.
 */
#include "engine/base/Scheduler.h"
#include "tests/support/lib/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using cocos2d::Ref;
using cocos2d::Scheduler;

namespace {

// Timer values below are binary fractions so that float arithmetic is exact.
struct TimerCase {
    const char* name;
    float interval;
    // Repeat n means n + 1 runs in all; CC_REPEAT_FOREVER never runs out.
    unsigned int repeat;
    // The first run waits for the delay and receives the delay as its delta; later runs use the
    // interval, as in DelayComesFirst giving 0.5 then 0.25.
    float delay;
    std::vector<float> frames;       // frame deltas after the frame that starts the clock
    std::vector<float> expectedDts;  // deltas passed to the callback, in order
};

class SchedulerTimerTable : public ::testing::TestWithParam<TimerCase> {};

TEST_P(SchedulerTimerTable, FiresAsOftenAsTheElapsedTimeAllows) {
    const TimerCase& c = GetParam();
    Scheduler scheduler;
    int target = 0;
    std::vector<float> dts;
    scheduler.schedule([&](float dt) { dts.push_back(dt); }, &target, c.interval, c.repeat, c.delay,
                       false, "timer");
    scheduler.update(100.0f);  // only starts the clock
    EXPECT_TRUE(dts.empty());
    // In RemainderCarriesOver, 0.375 fires nothing. 0.75 fires once and leaves 0.25, and 0.625
    // fires once and leaves 0.125, so there are two 0.5 calls.
    for (const float frame : c.frames) {
        scheduler.update(frame);
    }
    EXPECT_EQ(dts, c.expectedDts);
    // A limited timer that has used all repeat + 1 runs must no longer be scheduled; every other
    // case stays scheduled.
    const bool exhausted = c.repeat != CC_REPEAT_FOREVER && dts.size() == c.repeat + 1;
    EXPECT_EQ(scheduler.isScheduled("timer", &target), !exhausted);
}

// clang-format off
const TimerCase kTimerCases[] = {
    // name                      interval  repeat             delay  frames                        expected deltas
    {"CatchUpInOneFrame",        0.25f,    CC_REPEAT_FOREVER, 0.0f,  {1.0f},                       {0.25f, 0.25f, 0.25f, 0.25f}},
    {"RemainderCarriesOver",     0.5f,     CC_REPEAT_FOREVER, 0.0f,  {0.375f, 0.375f, 0.375f},     {0.5f, 0.5f}},
    {"ShortFramesAccumulate",    0.5f,     CC_REPEAT_FOREVER, 0.0f,  {0.25f, 0.25f, 0.25f, 0.25f}, {0.5f, 0.5f}},
    {"IntervalZeroEveryFrame",   0.0f,     CC_REPEAT_FOREVER, 0.0f,  {0.5f, 0.125f, 0.0f},         {0.5f, 0.125f, 0.0f}},
    {"RepeatTwoRunsThreeTimes",  0.25f,    2,                 0.0f,  {2.0f, 2.0f},                 {0.25f, 0.25f, 0.25f}},
    {"RepeatZeroRunsOnce",       0.25f,    0,                 0.0f,  {1.0f, 1.0f},                 {0.25f}},
    {"DelayComesFirst",          0.25f,    1,                 0.5f,  {0.25f, 0.25f, 0.25f, 0.25f}, {0.5f, 0.25f}},
    {"DelayThenCatchUp",         0.25f,    CC_REPEAT_FOREVER, 0.5f,  {1.0f},                       {0.5f, 0.25f, 0.25f}},
    {"DelayOnceOnly",            1.0f,     0,                 0.5f,  {2.0f, 2.0f},                 {0.5f}},
    {"DelayWithIntervalZero",    0.0f,     CC_REPEAT_FOREVER, 0.5f,  {0.25f, 0.5f, 0.125f},        {0.5f, 0.25f, 0.125f}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, SchedulerTimerTable, ::testing::ValuesIn(kTimerCases),
                         [](const ::testing::TestParamInfo<TimerCase>& info) {
                             return std::string(info.param.name);
                         });

// Ref-derived target for selector and update schedules. Both tick and update store the delta they
// receive.
class Counter : public Ref {
public:
    void tick(float dt) {
        ++ticks;
        lastDt = dt;
    }
    void update(float dt) {
        ++updates;
        lastDt = dt;
    }
    int ticks = 0;
    int updates = 0;
    float lastDt = -1.0f;
};

TEST(SchedulerTest, ReschedulingAKeyOnlyChangesTheInterval) {
    Scheduler scheduler;
    int target = 0;
    int first = 0;
    int second = 0;
    // Same key on the same target: only the 0.25 interval is taken. The first callback and its
    // repeat of 0 stay, so it runs once at 0.25 and is then gone.
    scheduler.schedule([&](float) { ++first; }, &target, 1.0f, 0, 0.0f, false, "k");
    scheduler.schedule([&](float) { ++second; }, &target, 0.25f, CC_REPEAT_FOREVER, 0.0f, false,
                       "k");
    scheduler.update(0.0f);
    scheduler.update(0.25f);  // new interval, old callback
    scheduler.update(0.25f);  // old repeat count: already done
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(scheduler.isScheduled("k", &target));
}

TEST(SchedulerTest, KeysAreScopedToTheirTarget) {
    Scheduler scheduler;
    int a = 0;
    int b = 0;
    int runsA = 0;
    int runsB = 0;
    scheduler.schedule([&](float) { ++runsA; }, &a, 0.0f, false, "same");
    scheduler.schedule([&](float) { ++runsB; }, &b, 0.0f, false, "same");
    // This update only starts the clocks. Removing "same" for a leaves b's timer untouched, so
    // only b runs at 0.5.
    scheduler.update(0.0f);
    scheduler.unschedule("same", &a);
    scheduler.update(0.5f);
    EXPECT_EQ(runsA, 0);
    EXPECT_EQ(runsB, 1);
    EXPECT_FALSE(scheduler.isScheduled("same", &a));
    EXPECT_TRUE(scheduler.isScheduled("same", &b));
}

TEST(SchedulerTest, SelectorSchedulesCallTheMemberOnTheTarget) {
    Scheduler scheduler;
    auto* counter = new Counter();
    // A selector schedule is found only through the selector, not through the member's name as a
    // string key.
    const auto selector = CC_SCHEDULE_SELECTOR(Counter::tick);
    scheduler.schedule(selector, counter, 0.5f, false);
    EXPECT_TRUE(scheduler.isScheduled(selector, counter));
    EXPECT_FALSE(scheduler.isScheduled("tick", counter));
    scheduler.update(0.0f);
    // After the clock starts, a 1.0 frame gives two catch-up ticks of 0.5 each. After rescheduling
    // at 0.25, a 0.5 frame gives two more.
    scheduler.update(1.0f);
    EXPECT_EQ(counter->ticks, 2);
    EXPECT_FLOAT_EQ(counter->lastDt, 0.5f);
    scheduler.schedule(selector, counter, 0.25f, false);  // interval only
    scheduler.update(0.5f);
    EXPECT_EQ(counter->ticks, 4);
    scheduler.unschedule(selector, counter);
    EXPECT_FALSE(scheduler.isScheduled(selector, counter));
    scheduler.update(1.0f);
    EXPECT_EQ(counter->ticks, 4);
    EXPECT_EQ(counter->getReferenceCount(), 1u);  // the scheduler never retains
    counter->release();
}

TEST(SchedulerTest, PerFrameUpdatesRunByPriorityBeforeTimers) {
    Scheduler scheduler;
    std::vector<std::string> order;
    int t1 = 0, t2 = 0, t3 = 0, t4 = 0, timerTarget = 0;
    scheduler.schedule([&](float) { order.push_back("timer"); }, &timerTarget, 0.0f, false, "t");
    // Lower priority runs first, equal priorities keep their insertion order, and all per-frame
    // updates run before the timer.
    scheduler.schedulePerFrame([&](float) { order.push_back("p5"); }, &t1, 5, false);
    scheduler.schedulePerFrame([&](float) { order.push_back("p0a"); }, &t2, 0, false);
    scheduler.schedulePerFrame([&](float) { order.push_back("p-1"); }, &t3, -1, false);
    scheduler.schedulePerFrame([&](float) { order.push_back("p0b"); }, &t4, 0, false);
    scheduler.update(0.0f);
    order.clear();
    scheduler.update(0.125f);
    EXPECT_EQ(order, (std::vector<std::string>{"p-1", "p0a", "p0b", "p5", "timer"}));

    // A new priority moves the entry; the same priority keeps its place.
    scheduler.schedulePerFrame([&](float) { order.push_back("p0a"); }, &t2, 10, false);
    // The expected output still shows "p0b", so rescheduling at the same priority keeps the old
    // callback as well as its place.
    scheduler.schedulePerFrame([&](float) { order.push_back("p0b-again"); }, &t4, 0, false);
    order.clear();
    scheduler.update(0.125f);
    EXPECT_EQ(order, (std::vector<std::string>{"p-1", "p0b", "p5", "p0a", "timer"}));
}

TEST(SchedulerTest, ScheduleUpdateCallsTheTargetsUpdateEveryFrame) {
    Scheduler scheduler;
    auto* counter = new Counter();
    scheduler.scheduleUpdate(counter, 0, false);
    scheduler.update(0.25f);
    scheduler.update(0.5f);
    EXPECT_EQ(counter->updates, 2);
    EXPECT_FLOAT_EQ(counter->lastDt, 0.5f);
    scheduler.unscheduleUpdate(counter);
    scheduler.update(0.5f);
    EXPECT_EQ(counter->updates, 2);
    counter->release();
}

TEST(SchedulerTest, PausedTargetsKeepTheirTimeUntilResumed) {
    Scheduler scheduler;
    int target = 0;
    int timerRuns = 0;
    int updateRuns = 0;
    scheduler.schedule([&](float) { ++timerRuns; }, &target, 0.5f, false, "t");
    scheduler.schedulePerFrame([&](float) { ++updateRuns; }, &target, 0, false);
    scheduler.update(0.0f);
    scheduler.pauseTarget(&target);
    EXPECT_TRUE(scheduler.isTargetPaused(&target));
    // While paused, neither the timer nor the per-frame update runs. The paused 1.0 second is not
    // counted, so after resuming the timer needs a full 0.5 frame to fire.
    scheduler.update(1.0f);
    EXPECT_EQ(timerRuns, 0);
    EXPECT_EQ(updateRuns, 1);
    scheduler.resumeTarget(&target);
    scheduler.update(0.5f);
    EXPECT_EQ(timerRuns, 1);
    EXPECT_EQ(updateRuns, 2);

    int other = 0;
    int otherRuns = 0;
    // The last argument schedules this target already paused. Its two updates pass without any
    // run.
    scheduler.schedule([&](float) { ++otherRuns; }, &other, 0.0f, true, "starts-paused");
    scheduler.update(0.0f);
    scheduler.update(0.5f);
    EXPECT_EQ(otherRuns, 0);
    scheduler.resumeTarget(&other);
    scheduler.update(0.5f);  // its clock starts with its first unpaused frame
    EXPECT_EQ(otherRuns, 0);
    scheduler.update(0.5f);
    EXPECT_EQ(otherRuns, 1);
}

TEST(SchedulerTest, PauseStateEndsWithTheTargetsLastSchedule) {
    Scheduler scheduler;
    int target = 0;
    int runs = 0;
    scheduler.schedule([](float) {}, &target, 0.0f, false, "a");
    scheduler.pauseTarget(&target);
    // Removing every schedule of a target also clears its paused state, so the later schedule "b"
    // runs normally.
    scheduler.unscheduleAllForTarget(&target);
    EXPECT_FALSE(scheduler.isTargetPaused(&target));
    scheduler.schedule([&](float) { ++runs; }, &target, 0.0f, false, "b");
    scheduler.update(0.0f);
    scheduler.update(0.5f);
    EXPECT_EQ(runs, 1);
}

TEST(SchedulerTest, TimeScaleScalesEveryDelta) {
    Scheduler scheduler;
    int target = 0;
    std::vector<float> dts;
    scheduler.schedule([&](float dt) { dts.push_back(dt); }, &target, 0.0f, false, "t");
    // With scale 2 the 0.25 frame arrives as 0.5. With scale 0 the interval-0 timer still fires,
    // with a zero delta.
    scheduler.setTimeScale(2.0f);
    scheduler.update(0.0f);
    scheduler.update(0.25f);
    scheduler.setTimeScale(0.0f);
    scheduler.update(0.25f);
    EXPECT_EQ(dts, (std::vector<float>{0.5f, 0.0f}));
}

TEST(SchedulerTest, RunningTimerMayUnscheduleItselfDuringCatchUp) {
    Scheduler scheduler;
    int target = 0;
    int runs = 0;
    scheduler.schedule(
        [&](float) {
            ++runs;
            scheduler.unschedule("self", &target);
        },
        &target, 0.125f, false, "self");
    scheduler.update(0.0f);
    // A 1.0 frame at interval 0.125 would catch up eight runs. The removal inside the first run
    // must stop the rest, and the next frame must not run it again.
    scheduler.update(1.0f);
    scheduler.update(1.0f);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(scheduler.isScheduled("self", &target));
}

TEST(SchedulerTest, CallbacksMayChangeOtherSchedulesMidFrame) {
    Scheduler scheduler;
    int first = 0, second = 0, third = 0;
    std::vector<std::string> runs;
    // The per-frame update of third runs before any timer, so it still runs in this frame. The
    // first timer then removes second's timer and all of third's schedules before they run. It
    // also adds a "late" timer for its own target.
    scheduler.schedule(
        [&](float) {
            runs.push_back("first");
            scheduler.unschedule("second", &second);
            scheduler.unscheduleAllForTarget(&third);
            scheduler.schedule([&](float) { runs.push_back("late"); }, &first, 0.0f, false, "late");
        },
        &first, 0.0f, false, "first");
    scheduler.schedule([&](float) { runs.push_back("second"); }, &second, 0.0f, false, "second");
    scheduler.schedulePerFrame([&](float) { runs.push_back("update"); }, &third, 0, false);
    scheduler.schedule([&](float) { runs.push_back("third"); }, &third, 0.0f, false, "third");
    scheduler.update(0.0f);
    runs.clear();
    scheduler.update(0.125f);
    EXPECT_EQ(runs, (std::vector<std::string>{"update", "first"}));
    runs.clear();
    scheduler.update(0.125f);  // the late timer's first frame only starts its clock
    runs.clear();
    scheduler.update(0.125f);
    // The per-frame update is gone too, because unscheduleAllForTarget removed it along with
    // third's timer.
    EXPECT_EQ(runs, (std::vector<std::string>{"first", "late"}));
}

TEST(SchedulerTest, UnscheduleAllFromACallbackStopsTheRestOfTheFrame) {
    Scheduler scheduler;
    int a = 0, b = 0;
    int runsB = 0;
    // a's callback runs first and removes everything, so b never runs, even in the frame where a
    // fired.
    scheduler.schedule([&](float) { scheduler.unscheduleAll(); }, &a, 0.0f, false, "a");
    scheduler.schedule([&](float) { ++runsB; }, &b, 0.0f, false, "b");
    scheduler.update(0.0f);
    scheduler.update(0.125f);
    scheduler.update(0.125f);
    EXPECT_EQ(runsB, 0);
    EXPECT_FALSE(scheduler.isScheduled("a", &a));
    EXPECT_FALSE(scheduler.isScheduled("b", &b));
}

TEST(SchedulerTest, QueuedFunctionsRunInTheNextUpdateAfterTheTimers) {
    Scheduler scheduler;
    int target = 0;
    std::vector<std::string> order;
    scheduler.schedule([&](float) { order.push_back("timer"); }, &target, 0.0f, false, "t");
    scheduler.update(0.0f);
    // Queued functions, keyed or not, run in queue order after the timers of the next update. A
    // function queued by a running function waits for the following update.
    scheduler.performFunctionInCocosThread([&] {
        order.push_back("f1");
        scheduler.performFunctionInCocosThread([&] { order.push_back("queued-by-f1"); });
    });
    int key = 0;
    scheduler.performFunctionInCocosThread(&key, [&] { order.push_back("f2"); });
    EXPECT_TRUE(order.empty());
    scheduler.update(0.125f);
    EXPECT_EQ(order, (std::vector<std::string>{"timer", "f1", "f2"}));
    order.clear();
    scheduler.update(0.125f);
    EXPECT_EQ(order, (std::vector<std::string>{"timer", "queued-by-f1"}));
}

TEST(SchedulerTest, FunctionsFromSeveralThreadsKeepEachThreadsOrder) {
    // Four threads queue 500 functions each while the main thread keeps calling update. Each
    // function must run on the thread calling update and see its own thread's indices in order.
    const bvtest::WaitLimit limit("the queueing threads to finish");
    Scheduler scheduler;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<bool> offMainThread{false};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                scheduler.performFunctionInCocosThread(
                    t % 2 ? static_cast<void*>(&seen[t]) : nullptr, [&, t, i] {
                        if (std::this_thread::get_id() != mainThread) {
                            offMainThread = true;
                        }
                        seen[t].push_back(i);
                    });
            }
            ++done;
        });
    }
    while (done.load() < kThreads) {
        scheduler.update(0.0f);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // One more update after the joins runs whatever was queued after the last loop pass.
    scheduler.update(0.0f);
    EXPECT_FALSE(offMainThread.load());
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread)) << "thread " << t;
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
        }
    }
}

TEST(SchedulerTest, RemovingAKeyDropsOnlyThatKeysFunctions) {
    Scheduler scheduler;
    int keyA = 0, keyB = 0;
    std::vector<std::string> runs;
    scheduler.performFunctionInCocosThread(&keyA, [&] { runs.push_back("a1"); });
    scheduler.performFunctionInCocosThread(&keyB, [&] { runs.push_back("b1"); });
    scheduler.performFunctionInCocosThread([&] { runs.push_back("plain"); });
    scheduler.performFunctionInCocosThread(&keyA, [&] { runs.push_back("a2"); });
    // Removing keyA drops a1 and a2 and leaves b1 and the unkeyed function in their order.
    scheduler.removeFunctionInCocosThread(&keyA, nullptr);
    scheduler.removeFunctionInCocosThread(nullptr, nullptr);  // unkeyed functions stay
    scheduler.update(0.0f);
    EXPECT_EQ(runs, (std::vector<std::string>{"b1", "plain"}));
}

TEST(SchedulerTest, RemovalCoversFunctionsAlreadyTakenForTheCurrentUpdate) {
    Scheduler scheduler;
    int keyA = 0, keyB = 0;
    std::vector<std::string> runs;
    // b removes keyA mid-drain, so a is skipped even though it was already taken for this update.
    // b2 removes its own key, which drops b3 and must not block on b2 itself.
    scheduler.performFunctionInCocosThread(&keyB, [&] {
        runs.push_back("b");
        scheduler.removeFunctionInCocosThread(&keyA, nullptr);
    });
    scheduler.performFunctionInCocosThread(&keyA, [&] { runs.push_back("a"); });
    scheduler.performFunctionInCocosThread(&keyB, [&] {
        runs.push_back("b2");
        // A function may remove its own key without waiting for itself.
        scheduler.removeFunctionInCocosThread(&keyB, nullptr);
    });
    scheduler.performFunctionInCocosThread(&keyB, [&] { runs.push_back("b3"); });
    scheduler.update(0.0f);
    EXPECT_EQ(runs, (std::vector<std::string>{"b", "b2"}));
}

TEST(SchedulerTest, RemoverWaitsForARunningFunctionOfItsKey) {
    // The function and the remover wait for each other: a removal that never returns fails.
    const bvtest::WaitLimit limit("the running function and its remover to finish");
    Scheduler scheduler;
    int key = 0;
    std::atomic<bool> functionStarted{false};
    std::atomic<bool> removerCalling{false};
    std::atomic<bool> functionFinished{false};
    bool finishedWhenRemoveReturned = false;
    // The function runs on the main thread inside update and holds there until the remover has
    // started. removeFunctionInCocosThread must then block until the function returns.
    scheduler.performFunctionInCocosThread(&key, [&] {
        functionStarted = true;
        while (!removerCalling.load()) {
            std::this_thread::yield();
        }
        // Give the remover time to get inside the call; it must stay there until we return.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        functionFinished = true;
    });
    std::thread remover([&] {
        while (!functionStarted.load()) {
            std::this_thread::yield();
        }
        removerCalling = true;
        scheduler.removeFunctionInCocosThread(&key, nullptr);
        finishedWhenRemoveReturned = functionFinished.load();
    });
    scheduler.update(0.0f);
    remover.join();
    EXPECT_TRUE(finishedWhenRemoveReturned);
}

// The way a worker object uses the hand-back: it queues functions that touch it, and whoever
// destroys it removes its key first. No function may run against a destroyed object.
TEST(SchedulerTest, KeyedRemovalFromAnotherThreadRacesSafelyWithTheMainLoop) {
    const bvtest::WaitLimit limit("the owner's rounds of queueing and removal");
    Scheduler scheduler;
    struct Worker {
        int delivered = 0;
        std::atomic<bool> alive{true};
    };
    std::atomic<bool> stop{false};
    std::atomic<int> ranAfterRemoval{0};
    std::thread owner([&] {
        // Each round queues 20 functions keyed by a fresh worker from a producer thread. The owner
        // then removes the key, marks the worker dead and frees it, while the main loop keeps
        // draining. Any function that runs on a dead worker is counted.
        for (int round = 0; round < 200; ++round) {
            auto worker = std::make_unique<Worker>();
            Worker* raw = worker.get();
            std::thread producer([&scheduler, &ranAfterRemoval, raw] {
                for (int i = 0; i < 20; ++i) {
                    scheduler.performFunctionInCocosThread(raw, [raw, &ranAfterRemoval] {
                        if (!raw->alive.load()) {
                            ++ranAfterRemoval;
                        }
                        ++raw->delivered;
                    });
                }
            });
            producer.join();
            scheduler.removeFunctionInCocosThread(raw, nullptr);
            raw->alive = false;
            worker.reset();
        }
        stop = true;
    });
    while (!stop.load()) {
        scheduler.update(0.0f);
    }
    owner.join();
    // A last update after the owner finishes runs anything left in the queue, so late runs would
    // still be counted.
    scheduler.update(0.0f);
    EXPECT_EQ(ranAfterRemoval.load(), 0);
}

}  // namespace
