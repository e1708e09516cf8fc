#include "studydb/ArrivalIntake.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace studydb {

namespace {

struct Slot {
    std::mutex mutex;
    std::condition_variable idle;
    const void* owner = nullptr;
    ArrivalIntake::Taker taker;
    // Hand-overs running outside the lock; the taker is not changed while any runs.
    int handing = 0;
};

Slot& slot() {
    static Slot instance;
    return instance;
}

// Hands the item to the attached taker's part for it; false while none is attached.
template <typename Item>
bool handOver(Item* item, std::function<void(Item*)> ArrivalIntake::Taker::*part) {
    Slot& s = slot();
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        if (s.owner == nullptr) {
            return false;
        }
        ++s.handing;
    }
    // Called without the lock: a taker that queues may wait on its queue's lock.
    (s.taker.*part)(item);
    std::lock_guard<std::mutex> guard(s.mutex);
    if (--s.handing == 0) {
        s.idle.notify_all();
    }
    return true;
}

}  // namespace

void ArrivalIntake::attach(const void* owner, Taker taker) {
    Slot& s = slot();
    std::unique_lock<std::mutex> guard(s.mutex);
    s.idle.wait(guard, [&s] { return s.handing == 0; });
    s.owner = owner;
    s.taker = std::move(taker);
}

void ArrivalIntake::detach(const void* owner) {
    Slot& s = slot();
    std::unique_lock<std::mutex> guard(s.mutex);
    if (s.owner != owner) {
        return;
    }
    s.idle.wait(guard, [&s] { return s.handing == 0; });
    s.owner = nullptr;
    s.taker = Taker();
}

bool ArrivalIntake::hand(StoredFileRecord* record) {
    return handOver(record, &Taker::file);
}

bool ArrivalIntake::hand(FilingMarker* marker) {
    return handOver(marker, &Taker::marker);
}

}  // namespace studydb
