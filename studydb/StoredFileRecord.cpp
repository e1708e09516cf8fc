/*
 * Keeps a process-wide count of the records alive for each origin, raised in the constructor and
 * lowered in the destructor under one mutex, so producers can hold back until fewer than a bound
 * are pending. post wraps a message in a reference-counted record and offers it to ArrivalIntake
 * first, posting NOTIFY_DICOM_FILE_RECEIVED only when hand declines it. The two waitForFewer
 * variants block on the same condition variable that every destructor and wakeWaiting signal.
 * CountedWait makes each wait in progress visible through waiting().
 */
#include "studydb/StoredFileRecord.h"

#include "engine/base/RefPtr.h"
#include "studydb/ArrivalIntake.h"
#include "studydb/StudyNotifications.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace studydb {

namespace {

// Index 0 is kNode and 1 is kImport, as slot maps them; count holds the records alive and waiting
// holds the waits in progress, both read and changed only under mutex.
struct Alive {
    std::mutex mutex;
    std::condition_variable fewer;
    std::size_t count[2] = {0, 0};
    std::size_t waiting[2] = {0, 0};
};

// Counts a wait under way while it lives; made and ended under the records' mutex.
class CountedWait {
public:
    CountedWait(Alive& records, std::size_t slot) : counted_(records.waiting[slot]) { ++counted_; }
    ~CountedWait() { --counted_; }
    CountedWait(const CountedWait&) = delete;
    CountedWait& operator=(const CountedWait&) = delete;

private:
    std::size_t& counted_;
};

// A function-local static is built on first use, so the table exists before the first record is
// constructed, whatever thread makes it.
Alive& aliveRecords() {
    static Alive records;
    return records;
}

std::size_t slot(StoredFileRecord::Origin origin) {
    return origin == StoredFileRecord::Origin::kNode ? 0 : 1;
}

}  // namespace

void StoredFileRecord::post(std::unique_ptr<dcmSDK::DCM_MESSAGE> message, Origin origin) {
    if (!message) {
        return;
    }
    // Posted from worker and library threads, whose autorelease pools drain only when they end.
    cocos2d::RefPtr<StoredFileRecord> record(new StoredFileRecord(std::move(message), origin));
    // The RefPtr's own reference ends when post returns, so the record outlives post only through
    // a reference taken by whoever it was handed or posted to.
    if (ArrivalIntake::hand(record.get())) {
        return;
    }
    cocos2d::RefPtr<NSUI::NSNotificationData> data(new NSUI::NSNotificationData());
    data->setObject(record.get());
    NSUI::NSNotificationCenter::getInstance()->postNotification(nullptr, NOTIFY_DICOM_FILE_RECEIVED,
                                                                data.get(), nullptr, true);
}

StoredFileRecord* StoredFileRecord::from(const NSUI::NSNotificationData* data) {
    return data == nullptr ? nullptr : dynamic_cast<StoredFileRecord*>(data->object);
}

StoredFileRecord::StoredFileRecord(std::unique_ptr<dcmSDK::DCM_MESSAGE> message, Origin origin)
    : message_(std::move(message)), origin_(origin) {
    std::lock_guard<std::mutex> guard(aliveRecords().mutex);
    ++aliveRecords().count[slot(origin_)];
}

StoredFileRecord::~StoredFileRecord() {
    {
        std::lock_guard<std::mutex> guard(aliveRecords().mutex);
        --aliveRecords().count[slot(origin_)];
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once and
    // recheck its count.
    aliveRecords().fewer.notify_all();
}

std::size_t StoredFileRecord::alive(Origin origin) {
    std::lock_guard<std::mutex> guard(aliveRecords().mutex);
    return aliveRecords().count[slot(origin)];
}

bool StoredFileRecord::waitForFewer(Origin origin, std::size_t bound,
                                    const std::function<bool()>& stop) {
    Alive& records = aliveRecords();
    std::unique_lock<std::mutex> guard(records.mutex);
    // Counted for the whole wait, and built and destroyed under the mutex, so waiting() never
    // reads a half-updated count.
    const CountedWait counted(records, slot(origin));
    while (records.count[slot(origin)] >= bound) {
        if (stop()) {
            return false;
        }
        // Timed so that stop is asked at least every 100 ms even without a notify: with bound 3
        // and three records alive, the loop runs until one of them is destroyed.
        records.fewer.wait_for(guard, std::chrono::milliseconds(100));
    }
    return true;
}

bool StoredFileRecord::waitForFewer(Origin origin, std::size_t bound,
                                    std::chrono::steady_clock::time_point until,
                                    const std::atomic<bool>& stop) {
    Alive& records = aliveRecords();
    std::unique_lock<std::mutex> guard(records.mutex);
    const CountedWait counted(records, slot(origin));
    // The wait ends when the count drops below bound or stop is set; the trailing check makes a
    // set stop return false even if the count also fell.
    return records.fewer.wait_until(guard, until, [&] {
        return records.count[slot(origin)] < bound || stop.load();
    }) && !stop.load();
}

void StoredFileRecord::wakeWaiting() {
    // Taken once, so that a wait that has just found the stop flag clear is asleep before the
    // call wakes it.
    { std::lock_guard<std::mutex> guard(aliveRecords().mutex); }
    aliveRecords().fewer.notify_all();
}

std::size_t StoredFileRecord::waiting(Origin origin) {
    std::lock_guard<std::mutex> guard(aliveRecords().mutex);
    return aliveRecords().waiting[slot(origin)];
}

}  // namespace studydb
