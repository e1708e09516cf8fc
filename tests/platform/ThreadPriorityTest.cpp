/*
 * Checks that platform::lowerToIdlePriority lowers only the thread that calls it. The test reads
 * the CPU scheduling policy and the I/O class in a helper thread and again in the test's own
 * thread.
 */
#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;

int ioClass() {
    // With who 0, ioprio_get reads the calling thread; the class sits in the bits above
    // kIoprioClassShift.
    return static_cast<int>(syscall(SYS_ioprio_get, kIoprioWhoProcess, 0)) >> kIoprioClassShift;
}

// Only the calling thread goes idle; the one that started it keeps its priority.
TEST(ThreadPriorityTest, OnlyTheCallingThreadGoesIdle) {
    const int policyBefore = sched_getscheduler(0);
    const int ioClassBefore = ioClass();
    int policy = -1;
    int io = -1;
    // join() comes before the checks, so the helper's writes to policy and io are visible here.
    std::thread([&] {
        platform::lowerToIdlePriority();
        policy = sched_getscheduler(0);
        io = ioClass();
    }).join();
    EXPECT_EQ(policy, SCHED_IDLE);
    EXPECT_EQ(io, kIoprioClassIdle);
    EXPECT_EQ(sched_getscheduler(0), policyBefore);
    EXPECT_EQ(ioClass(), ioClassBefore);
}

}  // namespace
