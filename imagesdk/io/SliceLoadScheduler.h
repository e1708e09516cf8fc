#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace cocos2d {
class Ref;
}

namespace NSUI {
class NSThreadRequest;
}

namespace isImageSDK {

// Which slice requests a series reader's loaders take next: the order of a loader's queue
// around the slice a viewer shows, the viewers waiting for slices, and the holding back for
// them. While a viewer waits for a slice, the loaders leave the processors to it and to the
// screen that draws it: only waited-for requests go until kHoldFrames frames have run after one
// of them arrived, or until the hold limit has passed, whichever comes first. A series loaded in
// the background, or with no window drawing, is never held back for long.
//
// The frames run are those of the counter it is given, read on the loaders; without one no frame
// runs, and a hold lasts its limit. Every operation may
// be called from any thread; it takes its own lock, under which it calls nothing but the frame
// counter and a loader's look at its own queue.
class SliceLoadScheduler {
public:
    // The frames the screen has run so far.
    using FrameCounter = std::function<unsigned()>;

    // The longest the loaders hold back for the slices viewers wait for: a program that runs no
    // frames, or a waited-for slice whose file fails, costs the rest of the load no more.
    static constexpr std::chrono::milliseconds kHoldLimit{200};
    // Frames run after a waited-for slice arrived before the loaders go on: the frame under way
    // when it arrived, then the one that shows it.
    static constexpr int kHoldFrames = 2;
    // How often held loaders look at the frames run.
    static constexpr std::chrono::milliseconds kHoldRecheck{2};

    explicit SliceLoadScheduler(FrameCounter frames);
    SliceLoadScheduler(const SliceLoadScheduler&) = delete;
    SliceLoadScheduler& operator=(const SliceLoadScheduler&) = delete;

    // Puts the request with the id first, then the others by slice index (userValue1),
    // alternating between the nearest lower and the nearest higher; without such a request the
    // queue is put in descending slice index order.
    static void orderAround(std::vector<NSUI::NSThreadRequest*>& queued, int requestId);

    // The requester waits for the slice of the request id, unless it already does. A viewer
    // (a requester that is not null) starts a hold unless one stands, and lets held loaders look
    // again.
    void wait(cocos2d::Ref* requester, int requestId);
    // The slice of the request id arrived: the requesters that waited for it, which wait no
    // more. A viewer's arrival during a hold starts its count of frames.
    std::vector<cocos2d::Ref*> arrived(int requestId);
    // The requesters waiting in `previous` wait here instead, for the same slices; the hold stays
    // behind.
    void takeWaiters(SliceLoadScheduler& previous);
    // The loaders go on with every request, and nobody waits any more.
    void clear();
    // The loaders go on with every request.
    void endHold();
    // Whether a loader may take the request with the id now, `nextRequestId` being the one it
    // takes after (0: none): when no hold stands, or either is waited for, so that the loader
    // reaches what a viewer waits for.
    bool mayGo(int requestId, int nextRequestId);
    // On a loader: returns once mayGo or `cancelled`, looking again when the hold changes and
    // every kHoldRecheck, as frames run without a signal.
    void waitForTurn(int requestId, const std::function<bool()>& cancelled,
                     const std::function<int()>& nextRequestId);
    // The longest a hold lasts, kHoldLimit unless set.
    void setHoldLimit(std::chrono::milliseconds limit);
    // Loaders waiting in waitForTurn now.
    int heldLoaders();

private:
    // Under the lock.
    bool holdStands() const;
    bool waitedFor(int requestId) const;
    bool mayGoLocked(int requestId, int nextRequestId) const;

    const FrameCounter frames;
    std::mutex lock;
    std::condition_variable holdChanged;
    std::list<std::pair<cocos2d::Ref*, int>> waiters;
    // Holding back for viewers: until holdEnd at the latest; once a waited-for slice has
    // arrived, until kHoldFrames more frames have run.
    bool holding = false;
    std::chrono::milliseconds holdLimit = kHoldLimit;
    std::chrono::steady_clock::time_point holdEnd;
    bool arrivedInHold = false;
    unsigned framesAtArrival = 0;
    int held = 0;
};

}  // namespace isImageSDK
