#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace bvtest {

// How long a test waits for what another thread, a child process or a peer should bring before
// it gives up: far beyond any machine's slowness, far below CTest's time-out.
constexpr std::chrono::seconds kWaitLimit{60};

// Ends the test process at once, saying which test waited for `what` and how long: the waiter
// cannot go on without it, and returning would leave a thread or a process behind.
[[noreturn]] void giveUpWaiting(const std::string& what, std::chrono::seconds limit = kWaitLimit);

// Polls `done` until it holds; false when it still does not after `limit`.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(kWaitLimit));

// A condition-variable wait that gives up (giveUpWaiting) when `ready` does not hold in time.
template <class Ready>
void waitOn(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, Ready ready,
            const std::string& what, std::chrono::seconds limit = kWaitLimit) {
    if (!condition.wait_for(lock, limit, ready)) {
        giveUpWaiting(what, limit);
    }
}

// Bounds a blocking call that takes no time-out of its own (a join, an accept, a read of a
// socket, a wait for a child or a future): while the object lives, a watcher of its own gives
// up (giveUpWaiting) once `limit` has passed. Its end stops and joins the watcher.
class WaitLimit {
public:
    explicit WaitLimit(std::string what, std::chrono::seconds limit = kWaitLimit);
    ~WaitLimit();
    WaitLimit(const WaitLimit&) = delete;
    WaitLimit& operator=(const WaitLimit&) = delete;

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool over = false;
    std::thread watcher;
};

}  // namespace bvtest
