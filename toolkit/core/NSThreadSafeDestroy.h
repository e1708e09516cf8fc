#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace NSUI {

class NSThread;

// Mixin of owners that must not outlive their worker: the owner stops its NSThread and blocks
// until the worker has ended. One-job threads use `done` as their finished flag.
class NSThreadSafeDestroy {
public:
    NSThreadSafeDestroy();
    ~NSThreadSafeDestroy();

    // Stops the thread and returns once its worker has ended; the thread object is gone then.
    void stopThreadAndWait(NSThread* thread);
    // stopThreadAndWait for several threads, all stopped before the first is waited for: the
    // wait is that of the slowest worker to end, not the sum of all.
    static void stopThreadsAndWait(const std::vector<NSThread*>& threads);

    std::recursive_mutex lock;
    std::condition_variable_any condition;
    // Polled from other threads.
    std::atomic<bool> done{true};

private:
    // Stops the thread; its worker, to be waited for with waitForWorker.
    std::thread stopThread(NSThread* thread);
    void waitForWorker(std::thread& worker);

    NSThreadSafeDestroy(const NSThreadSafeDestroy&) = delete;
    NSThreadSafeDestroy& operator=(const NSThreadSafeDestroy&) = delete;
};

}  // namespace NSUI
