#pragma once

#include <functional>

namespace studydb {

class StoredFileRecord;

// Where the storage node and the import hand the record of each stored object: straight to the
// filing that takes it, on the thread that stored it, so that filing goes on whatever the main
// loop does (a minimized window runs no notification pass). One taker at a time; without one the
// record is announced with NOTIFY_DICOM_FILE_RECEIVED. Safe from any thread.
class ArrivalIntake {
public:
    // Called on the storing thread; it must only queue, and takes a reference to keep the record.
    using Taker = std::function<void(StoredFileRecord* record)>;

    // The owner's taker replaces any other.
    static void attach(const void* owner, Taker taker);
    // Once the hand-overs under way have returned, none reaches the owner's taker; another
    // owner's taker stays.
    static void detach(const void* owner);
    // False, leaving the record alone, while no taker is attached.
    static bool hand(StoredFileRecord* record);
};

}  // namespace studydb
