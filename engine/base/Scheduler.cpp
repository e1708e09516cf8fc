/*
 * Calls functions on behalf of targets identified by raw pointer: per-frame updates, kept in one
 * list sorted by priority, and timers with an interval, a repeat count and a first delay, kept per
 * target. Each target's entry sits both in _targets, whose order is the order timers run in, and
 * in _targetsByPointer for lookup. Unscheduling only marks timers aborted or updates removed;
 * collectGarbage erases marked entries and empty targets, but not while update is walking the
 * lists, so callbacks may change schedules. After the timers, update runs the functions that any
 * thread queued through performFunctionInCocosThread, under _performMutex.
 */
#include "engine/base/Scheduler.h"

#include <algorithm>
#include <utility>

namespace cocos2d {

// The lowest int, so system updates such as the director's action manager sort before every other
// priority.
const int Scheduler::PRIORITY_SYSTEM = INT_MIN;

struct Scheduler::Timer {
    void* target = nullptr;
    ccSchedulerFunc callback;
    std::string key;
    SEL_SCHEDULE selector = nullptr;
    float interval = 0.0f;
    float delay = 0.0f;
    // Extra fires after the first: without runForever, the timer fires repeat + 1 times, the fire
    // after the delay included.
    unsigned int repeat = 0;
    bool runForever = false;
    // Cleared once the delay has fired.
    bool useDelay = false;
    // Negative until the first frame has started the clock.
    float elapsed = -1.0f;
    unsigned int timesExecuted = 0;
    // Marks the timer dead; it stays in its target's list until collectGarbage.
    bool aborted = false;
};

struct Scheduler::UpdateEntry {
    void* target = nullptr;
    int priority = 0;
    ccSchedulerFunc callback;
    // Set instead of erasing, so a frame walking a copy of _updates skips the entry.
    bool removed = false;
};

struct Scheduler::TargetEntry {
    void* target = nullptr;
    bool paused = false;
    std::vector<std::shared_ptr<Timer>> timers;
    // The target's live per-frame update, owned by _updates; null when it has none.
    UpdateEntry* update = nullptr;

    // Aborted timers and removed updates no longer count.
    bool hasLiveSchedule() const {
        return update != nullptr ||
               std::any_of(timers.begin(), timers.end(), [](const auto& t) { return !t->aborted; });
    }
};

namespace {

// Keeps the update depth balanced even when a callback throws.
class UpdateScope {
public:
    explicit UpdateScope(int& depth) : _depth(depth) { ++_depth; }
    ~UpdateScope() { --_depth; }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

private:
    int& _depth;
};

}  // namespace

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() = default;

Scheduler::TargetEntry* Scheduler::findTarget(const void* target) const {
    const auto it = _targetsByPointer.find(target);
    return it == _targetsByPointer.end() ? nullptr : it->second.get();
}

Scheduler::TargetEntry& Scheduler::targetFor(void* target, bool paused) {
    // A target with live schedules keeps its paused state, whatever the new call passes.
    if (TargetEntry* existing = findTarget(target)) {
        // An entry that lost all its schedules but is still listed (removal is deferred while
        // updating) counts as new.
        if (!existing->hasLiveSchedule()) {
            existing->paused = paused;
        }
        return *existing;
    }
    // New targets go to the end of _targets, so their timers run after those of older targets.
    auto entry = std::make_shared<TargetEntry>();
    entry->target = target;
    entry->paused = paused;
    _targets.push_back(entry);
    _targetsByPointer.emplace(target, entry);
    return *entry;
}

Scheduler::Timer* Scheduler::findTimer(const void* target, const std::string& key) const {
    if (TargetEntry* entry = findTarget(target)) {
        for (const auto& timer : entry->timers) {
            // Only key timers match here; selector timers are found by the overload below, so one
            // target may hold both kinds.
            if (!timer->aborted && timer->selector == nullptr && timer->key == key) {
                return timer.get();
            }
        }
    }
    return nullptr;
}

Scheduler::Timer* Scheduler::findTimer(const void* target, SEL_SCHEDULE selector) const {
    if (TargetEntry* entry = findTarget(target)) {
        for (const auto& timer : entry->timers) {
            if (!timer->aborted && timer->selector != nullptr && timer->selector == selector) {
                return timer.get();
            }
        }
    }
    return nullptr;
}

void Scheduler::addTimer(std::shared_ptr<Timer> timer, bool paused) {
    // With CC_REPEAT_FOREVER the count no longer matters; a zero or negative delay means the first
    // fire waits for the interval only.
    timer->runForever = timer->repeat == CC_REPEAT_FOREVER;
    timer->useDelay = timer->delay > 0.0f;
    targetFor(timer->target, paused).timers.push_back(std::move(timer));
}

void Scheduler::schedule(const ccSchedulerFunc& callback, void* target, float interval,
                         unsigned int repeat, float delay, bool paused, const std::string& key) {
    // A null callback or target schedules nothing.
    if (!callback || target == nullptr) {
        return;
    }
    // Scheduling a live key again only changes its interval; the repeat, the delay and the
    // callback stay as first given.
    if (Timer* existing = findTimer(target, key)) {
        existing->interval = interval;
        return;
    }
    auto timer = std::make_shared<Timer>();
    timer->target = target;
    timer->callback = callback;
    timer->key = key;
    timer->interval = interval;
    timer->repeat = repeat;
    timer->delay = delay;
    addTimer(std::move(timer), paused);
}

void Scheduler::schedule(const ccSchedulerFunc& callback, void* target, float interval, bool paused,
                         const std::string& key) {
    schedule(callback, target, interval, CC_REPEAT_FOREVER, 0.0f, paused, key);
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat,
                         float delay, bool paused) {
    if (selector == nullptr || target == nullptr) {
        return;
    }
    if (Timer* existing = findTimer(target, selector)) {
        existing->interval = interval;
        return;
    }
    auto timer = std::make_shared<Timer>();
    timer->target = target;
    // The lambda holds the raw target and the member pointer; the timer does not retain the
    // target.
    timer->callback = [target, selector](float dt) { (target->*selector)(dt); };
    timer->selector = selector;
    timer->interval = interval;
    timer->repeat = repeat;
    timer->delay = delay;
    addTimer(std::move(timer), paused);
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused) {
    schedule(selector, target, interval, CC_REPEAT_FOREVER, 0.0f, paused);
}

void Scheduler::schedulePerFrame(const ccSchedulerFunc& callback, void* target, int priority,
                                 bool paused) {
    if (!callback || target == nullptr) {
        return;
    }
    // An update at the same priority is kept as it is, callback included; an update at another
    // priority is replaced.
    if (TargetEntry* existing = findTarget(target); existing && existing->update) {
        if (existing->update->priority == priority) {
            return;
        }
        // When the target had nothing else, the garbage pass inside can drop its entry, and
        // targetFor below then makes a fresh one.
        unscheduleUpdate(target);
    }
    TargetEntry& owner = targetFor(target, paused);
    auto entry = std::make_shared<UpdateEntry>();
    entry->target = target;
    entry->priority = priority;
    entry->callback = callback;
    // The target points at the entry that _updates owns.
    owner.update = entry.get();
    // upper_bound puts the entry after all entries of equal or lower priority, so equal priorities
    // run in scheduling order. Example: for priorities [INT_MIN, 0, 0, 5], a new 0 goes after both
    // 0s and before the 5.
    const auto position = std::upper_bound(
        _updates.begin(), _updates.end(), priority,
        [](int p, const std::shared_ptr<UpdateEntry>& e) { return p < e->priority; });
    _updates.insert(position, std::move(entry));
}

void Scheduler::abortTimer(Timer& timer) {
    timer.aborted = true;
}

void Scheduler::unschedule(const std::string& key, void* target) {
    if (Timer* timer = findTimer(target, key)) {
        abortTimer(*timer);
        // Erases at once unless called from a callback during update, which collects at its end.
        collectGarbage();
    }
}

void Scheduler::unschedule(SEL_SCHEDULE selector, Ref* target) {
    if (Timer* timer = findTimer(target, selector)) {
        abortTimer(*timer);
        collectGarbage();
    }
}

void Scheduler::unscheduleUpdate(void* target) {
    TargetEntry* entry = findTarget(target);
    if (entry == nullptr || entry->update == nullptr) {
        return;
    }
    // Clearing the target's pointer at once lets schedulePerFrame add a fresh update before the
    // marked one is erased.
    entry->update->removed = true;
    entry->update = nullptr;
    collectGarbage();
}

void Scheduler::unscheduleAllForTarget(void* target) {
    TargetEntry* entry = findTarget(target);
    if (entry == nullptr) {
        return;
    }
    for (const auto& timer : entry->timers) {
        abortTimer(*timer);
    }
    if (entry->update) {
        entry->update->removed = true;
        entry->update = nullptr;
    }
    collectGarbage();
}

void Scheduler::unscheduleAll() {
    for (const auto& entry : _targets) {
        for (const auto& timer : entry->timers) {
            abortTimer(*timer);
        }
        // Every update is also marked through _updates below, system updates included, so the
        // action manager stops too.
        entry->update = nullptr;
    }
    for (const auto& update : _updates) {
        update->removed = true;
    }
    collectGarbage();
}

bool Scheduler::isScheduled(const std::string& key, const void* target) const {
    // Aborted timers count as unscheduled.
    return findTimer(target, key) != nullptr;
}

bool Scheduler::isScheduled(SEL_SCHEDULE selector, const Ref* target) const {
    return findTimer(target, selector) != nullptr;
}

void Scheduler::pauseTarget(void* target) {
    // A target without an entry is ignored; its later schedules take their own paused argument.
    if (TargetEntry* entry = findTarget(target)) {
        entry->paused = true;
    }
}

void Scheduler::resumeTarget(void* target) {
    if (TargetEntry* entry = findTarget(target)) {
        entry->paused = false;
    }
}

bool Scheduler::isTargetPaused(void* target) const {
    const TargetEntry* entry = findTarget(target);
    return entry != nullptr && entry->paused;
}

void Scheduler::collectGarbage() {
    // During callbacks the lists are being walked; update collects itself once the depth is back
    // to 0.
    if (_updateDepth > 0) {
        return;
    }
    _updates.erase(std::remove_if(_updates.begin(), _updates.end(),
                                  [](const auto& update) { return update->removed; }),
                   _updates.end());
    for (const auto& entry : _targets) {
        auto& timers = entry->timers;
        timers.erase(std::remove_if(timers.begin(), timers.end(),
                                    [](const auto& timer) { return timer->aborted; }),
                     timers.end());
        // The map entry goes first, while the loop still sees every entry; the vector pass below
        // then drops the same empty targets.
        if (timers.empty() && entry->update == nullptr) {
            _targetsByPointer.erase(entry->target);
        }
    }
    _targets.erase(std::remove_if(_targets.begin(), _targets.end(),
                                  [](const auto& entry) {
                                      return entry->timers.empty() && entry->update == nullptr;
                                  }),
                   _targets.end());
}

void Scheduler::fireTimer(Timer& timer, float dt) {
    // Counted before the call, so the exhausted check after it sees this fire.
    ++timer.timesExecuted;
    timer.callback(dt);
}

void Scheduler::runTimer(Timer& timer, float dt) {
    // The first frame that meets a timer only starts its clock; that frame's delta is not counted.
    if (timer.elapsed < 0.0f) {
        timer.elapsed = 0.0f;
        timer.timesExecuted = 0;
        return;
    }
    const auto exhausted = [&timer] {
        return !timer.runForever && timer.timesExecuted > timer.repeat;
    };
    timer.elapsed += dt;
    // Example: a delay of 0.5 s with repeat 0 fires once, with dt 0.5, as soon as 0.5 s have
    // passed, and is then aborted.
    if (timer.useDelay) {
        if (timer.elapsed < timer.delay) {
            return;
        }
        fireTimer(timer, timer.delay);
        timer.elapsed -= timer.delay;
        timer.useDelay = false;
        if (exhausted()) {
            abortTimer(timer);
            return;
        }
    }
    // A zero or negative interval fires once per frame with the whole elapsed time, which then
    // drops to 0 and ends the loop.
    const float interval = timer.interval > 0.0f ? timer.interval : timer.elapsed;
    // Catches up several fires in one frame. Example: interval 0.1, elapsed 0.05 and dt 0.27 give
    // 0.32, so three fires of 0.1 each, leaving 0.02. The aborted test stops the loop when a
    // callback unschedules its own timer.
    while (!timer.aborted && timer.elapsed >= interval) {
        fireTimer(timer, interval);
        timer.elapsed -= interval;
        if (exhausted()) {
            abortTimer(timer);
            break;
        }
        if (timer.elapsed <= 0.0f) {
            break;
        }
    }
}

void Scheduler::update(float dt) {
    // Updates and timers alike see the scaled delta.
    dt *= _timeScale;
    {
        // Raises _updateDepth so that unschedule calls from callbacks only mark entries and leave
        // these lists intact.
        UpdateScope scope(_updateDepth);
        // Copies: callbacks may add or remove schedules while the frame walks the lists.
        const auto updates = _updates;
        for (const auto& update : updates) {
            if (update->removed) {
                continue;
            }
            const TargetEntry* owner = findTarget(update->target);
            // An update whose target has no entry runs as unpaused.
            if (owner == nullptr || !owner->paused) {
                update->callback(dt);
            }
        }
        const auto targets = _targets;
        for (const auto& entry : targets) {
            // Timers added by callbacks are appended, so the index walk reaches them too.
            for (std::size_t i = 0; i < entry->timers.size() && !entry->paused; ++i) {
                // Paused is tested at each step, so a callback that pauses its own target stops
                // that target's remaining timers this frame. The timer is held through a shared
                // copy because an append by a callback can move the vector's elements.
                const std::shared_ptr<Timer> timer = entry->timers[i];
                if (!timer->aborted) {
                    runTimer(*timer, dt);
                }
            }
        }
    }
    // Collects only at depth 0, so a nested update leaves the collection to the outer one.
    collectGarbage();
    // Queued functions run after all updates and timers of the frame.
    performQueuedFunctions();
}

void Scheduler::performFunctionInCocosThread(const std::function<void()>& function) {
    // Queued with a null key, which removeFunctionInCocosThread cannot remove.
    performFunctionInCocosThread(nullptr, function);
}

void Scheduler::performFunctionInCocosThread(void* key, const std::function<void()>& function) {
    if (!function) {
        return;
    }
    std::lock_guard<std::mutex> lock(_performMutex);
    // Any thread may queue here; the function runs on the thread that calls update.
    _functionsToPerform.push_back(PendingFunction{key, function});
}

void Scheduler::removeFunctionInCocosThread(void* key, const std::function<void()>&) {
    if (key == nullptr) {
        return;
    }
    const auto hasKey = [key](const PendingFunction& pending) { return pending.key == key; };
    std::unique_lock<std::mutex> lock(_performMutex);
    // Queued functions with the key go first, then those in the batch in progress that have not
    // started, which lie from _performingNext on.
    _functionsToPerform.erase(
        std::remove_if(_functionsToPerform.begin(), _functionsToPerform.end(), hasKey),
        _functionsToPerform.end());
    if (_performingNext < _performing.size()) {
        const auto from = _performing.begin() + static_cast<std::ptrdiff_t>(_performingNext);
        _performing.erase(std::remove_if(from, _performing.end(), hasKey), _performing.end());
    }
    // Waits, with the mutex released, while a function with this key runs on another thread; on
    // the running thread itself the wait would never end. On return, none of the functions queued
    // before the call are left or running.
    const auto self = std::this_thread::get_id();
    _performFinished.wait(
        lock, [&] { return !_running || _runningKey != key || _runningThread == self; });
}

std::size_t Scheduler::functionsWaiting() {
    // Counts only the queue for the next run, not the batch in progress.
    std::lock_guard<std::mutex> lock(_performMutex);
    return _functionsToPerform.size();
}

void Scheduler::performQueuedFunctions() {
    std::unique_lock<std::mutex> lock(_performMutex);
    if (_functionsToPerform.empty()) {
        return;
    }
    // The batch is taken whole, so functions queued while it runs wait for the next update; the
    // moved-from queue is cleared because its state after a move is unspecified.
    _performing = std::move(_functionsToPerform);
    _functionsToPerform.clear();
    _performingNext = 0;
    const auto self = std::this_thread::get_id();
    while (_performingNext < _performing.size()) {
        // The index advances before the lock is released, so a concurrent remover erases only
        // functions that have not started.
        PendingFunction next = std::move(_performing[_performingNext++]);
        _running = true;
        _runningKey = next.key;
        _runningThread = self;
        // Unlocked while the function runs, so that it and other threads can queue or remove.
        lock.unlock();
        // Also on a throwing function: the state must not keep a remover waiting.
        struct Finish {
            Scheduler& scheduler;
            std::unique_lock<std::mutex>& lock;
            PendingFunction& done;
            ~Finish() {
                // Captured state goes before the lock is retaken: its destructors may queue.
                done.function = nullptr;
                lock.lock();
                scheduler._running = false;
                scheduler._runningKey = nullptr;
                // Wakes the removers waiting for this key to finish.
                scheduler._performFinished.notify_all();
            }
        } finish{*this, lock, next};
        next.function();
    }
    // Finish has taken the lock again by here.
    _performing.clear();
    _performingNext = 0;
}

}  // namespace cocos2d
