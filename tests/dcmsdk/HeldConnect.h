#pragma once

#include <condition_variable>
#include <mutex>

namespace bvtest {

// Holds the first association connect to `port` made while it lives, as a node that never
// answers would, until released; later connects, and connects to other ports (a thread an earlier
// test left may still make one), pass. Releases the held connect, if still held, when it goes.
class HeldConnect {
public:
    explicit HeldConnect(int port);
    ~HeldConnect();
    HeldConnect(const HeldConnect&) = delete;
    HeldConnect& operator=(const HeldConnect&) = delete;

    void waitUntilHeld();
    // True until release is called.
    bool holding();
    void release();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const int port_;
    int connects_ = 0;
    bool released_ = false;
};

// Waits until every abandoned work queue of the library has ended its jobs and been joined.
void joinAbandonedQueues();

}  // namespace bvtest
