#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/support/lib/WaitLimit.h"

namespace bvtest {

// A one-way signal between threads: waiters block until it is opened, and stay free after. A
// plain wait gives up (giveUpWaiting) after kWaitLimit, so that a latch never opened fails its
// test rather than hang it.
class Latch {
public:
    void open() {
        std::lock_guard<std::mutex> guard(mutex);
        opened = true;
        condition.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> guard(mutex);
        waitOn(
            condition, guard, [this] { return opened; }, "a latch to open");
    }
    // Whether it was opened before the time ran out.
    template <class Rep, class Period> bool waitFor(std::chrono::duration<Rep, Period> limit) {
        std::unique_lock<std::mutex> guard(mutex);
        return condition.wait_for(guard, limit, [this] { return opened; });
    }
    bool isOpen() {
        std::lock_guard<std::mutex> guard(mutex);
        return opened;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool opened = false;
};

}  // namespace bvtest
