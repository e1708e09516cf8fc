#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/Vector.h"
#include "toolkit/core/NSThreadRequest.h"

namespace NSUI {

// A long-lived worker with a queue of requests. A subclass implements `process`; every processed
// request is handed back to the engine's main thread and given to `resultCallback` there, in the
// order the worker finished them, then released. The hand-back is one queued main-thread call
// at a time that takes what has finished, at most kHandBacksPerPass in one pass and the rest in
// the next, so that a main loop that does not run (a minimized window) piles up no calls and
// its return runs no long pass.
//
// The worker starts with the first `addRequest`. Once started, the object deletes itself on the
// worker thread after `stop`; before that it is deleted by `stop` itself. Owners never delete it.
// Locks, wherever more than one is held: queueLock, then resultLock, then stateLock.
class NSThread {
public:
    static constexpr std::size_t kHandBacksPerPass = 256;

    NSThread();

    // Takes a reference on the request until it is delivered or dropped. False while stopping or
    // for a null request (which still starts the worker).
    virtual bool addRequest(NSThreadRequest* request);

    // Drops every queued request and waiting result, marks the running requests cancelled and lets
    // their `process` finish without handing it back, and ends the worker. The caller must not
    // touch the object afterwards.
    void stop();
    // stop, handing the worker to the caller, who joins it (not joinable when none was started)
    // where waiting for the running request's end costs nothing: the object is gone once it has
    // ended.
    std::thread stopForJoin();
    // Moves the first queued request with that id to the head of the queue.
    void moveRequestToFront(int requestId);
    // Drops every queued request and waiting result and marks the running requests cancelled.
    void cancelAllRequests();
    // Blocks until every request queued so far has been processed (not yet handed back), or
    // until the worker stops. Not on the worker thread.
    void waitUntilIdle();

protected:
    virtual ~NSThread();
    // Runs on the worker thread with no lock held.
    virtual void process(NSThreadRequest* request);
    // Whether `next`, queued right behind the requests taken so far (`taken`, head first), is
    // taken with them and processed in the same processBatch call. Runs under the queue lock, so
    // it must not block. The default takes none: one request at a time.
    virtual bool joinsBatch(const std::vector<NSThreadRequest*>& taken, NSThreadRequest* next);
    // Runs on the worker thread with no lock held, with the requests in queue order; each is then
    // handed back (or let go) in that order. The default processes them one by one.
    virtual void processBatch(const std::vector<NSThreadRequest*>& batch);
    // Lets a subclass put the queued requests in a new order: `order` gets them head first and
    // runs under the queue lock, so it must not block. A result that is not a permutation of
    // what it was given is ignored. Nothing happens before the worker has started.
    void reorderRequests(const std::function<void(std::vector<NSThreadRequest*>&)>& order);
    // Runs on the worker with resultLock held as a processed request is about to wait for its
    // hand-back: false lets it go (released, never handed back). A subclass bounds there what
    // waits while the main loop does not run. Must not block.
    virtual bool keepResult(NSThreadRequest* request);

    std::recursive_mutex queueLock;
    std::recursive_mutex resultLock;
    std::recursive_mutex stateLock;
    std::condition_variable_any wakeCondition;
    cocos2d::Vector<NSThreadRequest*>* requests = nullptr;
    cocos2d::Vector<NSThreadRequest*>* results = nullptr;
    NSThreadRequest* sentinel = nullptr;
    // The requests being processed, head first; empty between batches.
    std::vector<NSThreadRequest*> running;

public:
    // Called on the main thread with each processed request; set before adding requests.
    std::function<void(NSThreadRequest*)> resultCallback;

protected:
    std::atomic<bool> stopping{false};
    std::atomic<bool> busy{false};
    std::recursive_mutex* safeDestroyLock = nullptr;
    std::condition_variable_any* safeDestroyCondition = nullptr;
    std::atomic<bool>* safeDestroyDone = nullptr;
    std::thread workerThread;
    std::thread::id workerThreadId;

private:
    // Set with `stopping`; shared with a hand-back under way, which a callback that stops the
    // thread outlives.
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    // A hand-back is queued on the main thread; under resultLock.
    bool handBackQueued = false;

    friend class NSThreadSafeDestroy;

    NSThread(const NSThread&) = delete;
    NSThread& operator=(const NSThread&) = delete;

    bool startWorker();
    static void workerLoop(NSThread* thread);
    void runQueue();
    // Under resultLock.
    void queueHandBack();
    void handBackResults();
    void removeHandBacks();
};

}  // namespace NSUI
