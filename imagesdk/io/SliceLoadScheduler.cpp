/*
 * Orders a loader's queued slice requests around one request, keeps the viewers waiting for
 * slices, and decides when loaders are held back for them. wait starts a hold with a deadline;
 * arrived records the frame count at which a waited-for slice came in; holdStands ends the hold at
 * the deadline or once kHoldFrames frames have run since that arrival. mayGo and waitForTurn let a
 * request through when no hold stands or it, or the loader's next request, is waited for. All
 * shared state sits under one mutex, with holdChanged waking held loaders.
 */
#include "imagesdk/io/SliceLoadScheduler.h"

#include <algorithm>
#include <cstddef>

#include "toolkit/core/NSThreadRequest.h"

namespace isImageSDK {

SliceLoadScheduler::SliceLoadScheduler(FrameCounter counter)
    : frames(counter ? std::move(counter) : FrameCounter([] { return 0u; })) {}

void SliceLoadScheduler::orderAround(std::vector<NSUI::NSThreadRequest*>& queued, int requestId) {
    // Stable, so requests with the same slice index keep their queue order.
    std::stable_sort(queued.begin(), queued.end(),
                     [](const NSUI::NSThreadRequest* a, const NSUI::NSThreadRequest* b) {
                         return a->userValue1 < b->userValue1;
                     });
    const auto found =
        std::find_if(queued.begin(), queued.end(), [requestId](const NSUI::NSThreadRequest* r) {
            return r->requestId == requestId;
        });
    // The ascending sort reversed gives descending slice index.
    if (found == queued.end()) {
        std::reverse(queued.begin(), queued.end());
        return;
    }
    // Example: indices 1,2,3,4,5 with the id on 3 give 3,2,4,1,5; once one side is used up the
    // other runs on alone.
    const std::vector<NSUI::NSThreadRequest*> sorted(queued);
    const std::ptrdiff_t first = found - queued.begin();
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(sorted.size());
    queued.clear();
    queued.push_back(sorted[static_cast<size_t>(first)]);
    for (std::ptrdiff_t lower = first - 1, higher = first + 1; lower >= 0 || higher < count;) {
        if (lower >= 0) {
            queued.push_back(sorted[static_cast<size_t>(lower--)]);
        }
        if (higher < count) {
            queued.push_back(sorted[static_cast<size_t>(higher++)]);
        }
    }
}

void SliceLoadScheduler::wait(cocos2d::Ref* requester, int requestId) {
    std::lock_guard<std::mutex> guard(lock);
    // A repeated requester and id pair neither waits twice nor touches the hold.
    for (const auto& waiter : waiters) {
        if (waiter.first == requester && waiter.second == requestId) {
            return;
        }
    }
    waiters.emplace_back(requester, requestId);
    // A null requester waits without a hold, and its arrival starts no frame count.
    if (requester == nullptr) {
        return;
    }
    // A standing hold keeps its deadline; a new one, also after an expired one, gets the full
    // limit and no arrival yet.
    if (!holdStands()) {
        holding = true;
        holdEnd = std::chrono::steady_clock::now() + holdLimit;
        arrivedInHold = false;
    }
    // Loaders held back may now hold the request waited for next.
    holdChanged.notify_all();
}

std::vector<cocos2d::Ref*> SliceLoadScheduler::arrived(int requestId) {
    std::vector<cocos2d::Ref*> waited;
    std::lock_guard<std::mutex> guard(lock);
    for (auto waiter = waiters.begin(); waiter != waiters.end();) {
        if (waiter->second == requestId) {
            waited.push_back(waiter->first);
            // Each viewer's arrival during a hold restarts the frame count from the current frame.
            if (waiter->first != nullptr && holding) {
                arrivedInHold = true;
                framesAtArrival = frames();
            }
            waiter = waiters.erase(waiter);
        } else {
            ++waiter;
        }
    }
    return waited;
}

void SliceLoadScheduler::takeWaiters(SliceLoadScheduler& previous) {
    // Taken under previous's lock alone, then spliced under this one's, so the two locks are never
    // held together.
    std::list<std::pair<cocos2d::Ref*, int>> taken;
    {
        std::lock_guard<std::mutex> guard(previous.lock);
        taken.swap(previous.waiters);
    }
    std::lock_guard<std::mutex> guard(lock);
    waiters.splice(waiters.end(), taken);
}

void SliceLoadScheduler::clear() {
    std::lock_guard<std::mutex> guard(lock);
    waiters.clear();
    holding = false;
    holdChanged.notify_all();
}

void SliceLoadScheduler::endHold() {
    std::lock_guard<std::mutex> guard(lock);
    holding = false;
    holdChanged.notify_all();
}

bool SliceLoadScheduler::mayGo(int requestId, int nextRequestId) {
    std::lock_guard<std::mutex> guard(lock);
    return mayGoLocked(requestId, nextRequestId);
}

void SliceLoadScheduler::waitForTurn(int requestId, const std::function<bool()>& cancelled,
                                     const std::function<int()>& nextRequestId) {
    std::unique_lock<std::mutex> guard(lock);
    // The loader's queue lock is taken under this one: nothing that holds it takes this one.
    while (!cancelled() && holdStands() && !waitedFor(requestId) && !waitedFor(nextRequestId())) {
        // Counted for heldLoaders while this loader sleeps.
        ++held;
        // Times out so that a hold ended by time or frames, which nothing signals, is seen;
        // nextRequestId is asked again each round.
        holdChanged.wait_for(guard, kHoldRecheck);
        --held;
    }
}

void SliceLoadScheduler::setHoldLimit(std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> guard(lock);
    holdLimit = limit;
}

int SliceLoadScheduler::heldLoaders() {
    std::lock_guard<std::mutex> guard(lock);
    return held;
}

bool SliceLoadScheduler::holdStands() const {
    // An expired hold is not cleared here; it just stops standing until wait starts another.
    if (!holding || std::chrono::steady_clock::now() >= holdEnd) {
        return false;
    }
    // Unsigned subtraction keeps the count right across wraparound; an arrival at frame 10 holds
    // through frame 11.
    return !arrivedInHold || frames() - framesAtArrival < unsigned(kHoldFrames);
}

bool SliceLoadScheduler::waitedFor(int requestId) const {
    return std::any_of(waiters.begin(), waiters.end(),
                       [requestId](const auto& waiter) { return waiter.second == requestId; });
}

bool SliceLoadScheduler::mayGoLocked(int requestId, int nextRequestId) const {
    return !holdStands() || waitedFor(requestId) || waitedFor(nextRequestId);
}

}  // namespace isImageSDK
