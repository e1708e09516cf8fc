// The tests' bounded waits: a wait that runs out ends the test process with a message naming
// the test and what it waited for, rather than hang until CTest's time-out.
#include "tests/support/lib/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/lib/Latch.h"
#include "tests/support/lib/TempDir.h"

namespace {

using std::chrono::seconds;

TEST(WaitLimitDeathTest, AWaitThatRunsOutEndsTheTestNamingWhatItWaitedFor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        void (*wait)();
    } cases[] = {
        {"a blocking call",
         [] {
             const bvtest::WaitLimit limit("the blocking call", seconds(1));
             std::this_thread::sleep_for(seconds(30));
         }},
        {"a condition",
         [] {
             std::mutex lock;
             std::condition_variable condition;
             std::unique_lock<std::mutex> guard(lock);
             bvtest::waitOn(
                 condition, guard, [] { return false; }, "the condition", seconds(1));
         }},
    };
    // Each case runs in a fresh process of this binary that ends in an abort, leaving the
    // writable folder it made at its start: it makes it in a folder this test removes.
    const bvtest::TempDir children("death");
    const char* const outer = std::getenv("TMPDIR");
    const std::string kept = outer != nullptr ? outer : "";
    setenv("TMPDIR", children.str().c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.wait(),
                     "WaitLimitDeathTest.AWaitThatRunsOutEndsTheTestNamingWhatItWaitedFor: "
                     "waited 1 s for the ");
    }
    if (outer != nullptr) {
        setenv("TMPDIR", kept.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

TEST(WaitLimitTest, WaitsThatEndInTimeGoOnAtOnce) {
    std::atomic<bool> done{false};
    bvtest::Latch opened;
    std::thread worker([&] {
        done = true;
        opened.open();
    });
    {
        const bvtest::WaitLimit limit("the worker to end", seconds(60));
        worker.join();
    }
    opened.wait();
    EXPECT_TRUE(bvtest::waitUntil([&] { return done.load(); }, std::chrono::milliseconds(10)));
    EXPECT_FALSE(bvtest::waitUntil([] { return false; }, std::chrono::milliseconds(10)));
}

}  // namespace
