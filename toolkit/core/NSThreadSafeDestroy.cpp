/*
 * Stops an NSThread and blocks until its worker has ended. stopThread first takes the thread's
 * queue lock to hook this holder's lock, condition and done flag into the thread and to take its
 * worker handle, then calls stop. waitForWorker waits until the thread's destructor sets done,
 * then joins. The vector form gives each thread its own holder and stops them all before waiting
 * on each in turn.
 */
#include "toolkit/core/NSThreadSafeDestroy.h"

#include <memory>
#include <thread>

#include "toolkit/core/NSThread.h"

namespace NSUI {

NSThreadSafeDestroy::NSThreadSafeDestroy() = default;

NSThreadSafeDestroy::~NSThreadSafeDestroy() = default;

void NSThreadSafeDestroy::stopThreadAndWait(NSThread* thread) {
    if (!thread) {
        return;
    }
    std::thread worker = stopThread(thread);
    waitForWorker(worker);
}

void NSThreadSafeDestroy::stopThreadsAndWait(const std::vector<NSThread*>& threads) {
    std::vector<std::unique_ptr<NSThreadSafeDestroy>> holders;
    std::vector<std::thread> workers;
    for (NSThread* thread : threads) {
        if (thread) {
            holders.push_back(std::make_unique<NSThreadSafeDestroy>());
            workers.push_back(holders.back()->stopThread(thread));
        }
    }
    for (std::size_t i = 0; i < holders.size(); ++i) {
        holders[i]->waitForWorker(workers[i]);
    }
}

std::thread NSThreadSafeDestroy::stopThread(NSThread* thread) {
    // Cleared before stop so that the wait below blocks until the thread's destructor sets it
    // again.
    done = false;
    std::thread worker;
    {
        std::lock_guard<std::recursive_mutex> queueGuard(thread->queueLock);
        thread->safeDestroyLock = &lock;
        thread->safeDestroyCondition = &condition;
        thread->safeDestroyDone = &done;
        // Joined by waitForWorker rather than detached by stop, so that the worker has really
        // ended.
        worker = std::move(thread->workerThread);
    }
    thread->stop();
    return worker;
}

void NSThreadSafeDestroy::waitForWorker(std::thread& worker) {
    {
        std::unique_lock<std::recursive_mutex> guard(lock);
        condition.wait(guard, [this] { return done.load(); });
    }
    if (worker.joinable()) {
        worker.join();
    }
}

}  // namespace NSUI
