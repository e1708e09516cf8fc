#pragma once

#include "engine/base/RefPtr.h"
#include "studydb/StoredFileRecord.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace studydb {

// The one record of announced objects that have no image row yet: the records the database
// refused (a full disk), filed again in bounded batches at a growing interval, and whether an
// object's record was lost (the database was not ready), which only the next start's reconcile
// files from its folder. While anything waits, the run stays unclean. Safe from any thread.
class WaitingToBeFiled {
public:
    using Clock = std::chrono::steady_clock;

    // Records handed out for filing at one time: the worker stays free for the lists.
    static constexpr std::size_t kBatch = 100;
    static constexpr Clock::duration kFirstInterval = std::chrono::seconds(1);
    static constexpr Clock::duration kLongestInterval = std::chrono::seconds(16);

    // A record to file again later.
    void keep(cocos2d::RefPtr<StoredFileRecord> record);
    // An announced object without its record: the next start files it from its folder.
    void keepForStart();
    // Whether nothing waits: no record, and no object left for the next start.
    bool empty() const;
    std::size_t size() const;

    // At most kBatch records, oldest first, once the interval after the last batch has passed
    // at `now`; none before. Every batch doubles the interval, up to kLongestInterval.
    std::vector<cocos2d::RefPtr<StoredFileRecord>> takeDue(Clock::time_point now);
    // A record was filed: the database takes them again, and the next batch follows
    // kFirstInterval after the last.
    void filed();

private:
    mutable std::mutex mutex;
    std::deque<cocos2d::RefPtr<StoredFileRecord>> records;
    bool forStart = false;
    Clock::duration interval = kFirstInterval;
    bool handedOut = false;
    Clock::time_point lastBatch;
};

}  // namespace studydb
