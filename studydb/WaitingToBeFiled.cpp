/*
 * Keeps records waiting to be filed again, plus a flag for an object that only the next start can
 * file, all behind one mutex. takeDue hands out batches paced by an interval that doubles with
 * each batch up to kLongestInterval. filed sets the interval back to kFirstInterval.
 */
#include "studydb/WaitingToBeFiled.h"

#include <algorithm>
#include <utility>

namespace studydb {

void WaitingToBeFiled::keep(cocos2d::RefPtr<StoredFileRecord> record) {
    if (record.get() == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex);
    records.push_back(std::move(record));
}

void WaitingToBeFiled::keepForStart() {
    std::lock_guard<std::mutex> guard(mutex);
    forStart = true;
}

bool WaitingToBeFiled::empty() const {
    std::lock_guard<std::mutex> guard(mutex);
    return records.empty() && !forStart;
}

std::size_t WaitingToBeFiled::size() const {
    std::lock_guard<std::mutex> guard(mutex);
    return records.size();
}

std::vector<cocos2d::RefPtr<StoredFileRecord>> WaitingToBeFiled::takeDue(Clock::time_point now) {
    std::vector<cocos2d::RefPtr<StoredFileRecord>> batch;
    std::lock_guard<std::mutex> guard(mutex);
    // The first batch is due at once, and later ones wait out the interval. Taken as early as
    // allowed, batches come at 0, 1, 3, 7 and 15 s, then every 16 s, until filed shortens the
    // interval again.
    if (records.empty() || (handedOut && now - lastBatch < interval)) {
        return batch;
    }
    const std::size_t count = std::min(kBatch, records.size());
    batch.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        batch.push_back(std::move(records.front()));
        records.pop_front();
    }
    if (handedOut) {
        interval = std::min(interval * 2, kLongestInterval);
    }
    handedOut = true;
    lastBatch = now;
    return batch;
}

void WaitingToBeFiled::filed() {
    std::lock_guard<std::mutex> guard(mutex);
    interval = kFirstInterval;
}

}  // namespace studydb
