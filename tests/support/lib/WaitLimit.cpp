/*
 * Gives tests bounded waits: giveUpWaiting names the running gtest test on stderr and aborts, and
 * waitUntil polls a predicate against a steady-clock deadline. WaitLimit runs a watcher thread
 * that aborts the process unless the object's destructor signals it first. The destructor sets the
 * flag under the mutex, wakes the watcher and joins it, so the watcher never outlives the members
 * it reads.
 */
#include "tests/support/lib/WaitLimit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace bvtest {

void giveUpWaiting(const std::string& what, std::chrono::seconds limit) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "FAILED %s%s%s: waited %lld s for %s; giving up\n",
                 test != nullptr ? test->test_suite_name() : "", test != nullptr ? "." : "",
                 test != nullptr ? test->name() : "", static_cast<long long>(limit.count()),
                 what.c_str());
    std::fflush(stderr);
    std::abort();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

WaitLimit::WaitLimit(std::string what, std::chrono::seconds limit)
    : watcher([this, what = std::move(what), limit] {
          std::unique_lock<std::mutex> lock(mutex);
          // The predicate form of wait_for ignores spurious wake-ups and returns false only when
          // time ran out with over still false.
          if (!condition.wait_for(lock, limit, [this] { return over; })) {
              giveUpWaiting(what, limit);
          }
      }) {}

WaitLimit::~WaitLimit() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        over = true;
    }
    condition.notify_all();
    watcher.join();
}

}  // namespace bvtest
