#pragma once

#include <functional>

namespace studydb {

class FilingMarker;
class StoredFileRecord;

// Where the storage node and the import hand the record of each stored object, and the import
// the markers queued behind its files: straight to the filing that takes them, on the thread that
// stored them, so that filing goes on whatever the main loop does (a minimized window runs no
// notification pass), and a marker stays behind the files handed before it. One taker at a time;
// without one the record or marker is posted with NOTIFY_DICOM_FILE_RECEIVED. Safe from any
// thread.
class ArrivalIntake {
public:
    // Called on the storing thread; each must only queue, and takes a reference to keep what it
    // is handed.
    struct Taker {
        std::function<void(StoredFileRecord* record)> file;
        std::function<void(FilingMarker* marker)> marker;
    };

    // The owner's taker replaces any other.
    static void attach(const void* owner, Taker taker);
    // Once the hand-overs under way have returned, none reaches the owner's taker; another
    // owner's taker stays.
    static void detach(const void* owner);
    // False, leaving the record or marker alone, while no taker is attached.
    static bool hand(StoredFileRecord* record);
    static bool hand(FilingMarker* marker);
};

}  // namespace studydb
