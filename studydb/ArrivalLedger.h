#pragma once

#include "dcmsdk/DcmIntake.h"

#include <functional>
#include <mutex>
#include <string>
#include <system_error>

namespace studydb {

// The one rule for which copy of an object the library keeps: the one acknowledged last. Every
// copy the node, the import or a move into a series' recorded folder places takes its place in
// the order of arrival, recorded in its name (DcmFilePlacer: the highest copy number is the
// latest), so the order survives a kill and a restart; the image is always the earliest copy
// left. Whatever files, drops or replaces a copy (the worker, the backlog) asks the ledger
// whether it is the newest. The copy numbers of each series folder are kept in memory
// (SeriesCopies), and placings into one folder are numbered under that folder's lock; decisions
// that drop or replace a copy are taken under the library's removal lock, which every deletion
// holds from its commit until its files are set aside.
class ArrivalLedger {
public:
    // What becomes of an arrival `source` of object `name`, whose series folder is root + folder
    // (without a trailing separator). Equal byte for byte to the copy the library will keep (the
    // newest copy waiting to be filed, else the image): held, and source removed, under
    // removalLock, or the lock the library at root was opened with when none is given; the
    // equality is decided whatever that lock is doing, by waiting for it. Otherwise placed after
    // the newest copy, or refused as noRoom when `room` is given and says there is none: what the
    // library holds is never refused. While the removal lock is held elsewhere, `giveUp`, when
    // given, is asked every millisecond or so; once it says so the arrival is removed and refused
    // with operation_canceled (a stopping node tells its sender nothing is stored rather than
    // wait for a filing).
    static dcmSDK::DcmIntake::Admission admit(const std::string& source, const std::string& root,
                                              const std::string& folder, const std::string& name,
                                              std::recursive_mutex* removalLock,
                                              const std::function<bool()>& room,
                                              const std::function<bool()>& giveUp = nullptr);
    // Moves source into root + folder + "/" after the newest copy of name there; the name taken,
    // or empty with error set.
    static std::string place(const std::string& source, const std::string& root,
                             const std::string& folder, const std::string& name,
                             std::error_code& error);

    enum class Standing {
        kGone,        // the copy is no more and another is: a newer one was filed before it
        kSuperseded,  // a newer copy waits: this one was removed
        kNewest,      // the latest copy (or the object has none on disk): the copies before
                      // it, but the image, were removed
    };
    // Asked, with the removal lock held, by whatever is about to file copy `file` of its series
    // folder `folder` (absolute, ending in "/"): only the newest is filed, and once it is, none
    // earlier than it can ever be. `image` is the file the object's row names (kept), empty
    // when it has none.
    static Standing settle(const std::string& folder, const std::string& file,
                           const std::string& image);

    // The library at root (ending in "/") is open with removalLock: what is known of its
    // folders is listed again, and an arrival admitted without a lock of its own (the import's)
    // is decided under it.
    static void open(const std::string& root, std::recursive_mutex* removalLock);
    // Called when an arrival was found equal to the copy the library keeps, before the locks
    // that drop it are taken: how a test brings a deletion in between (the program sets none).
    static void setBeforeDeciding(std::function<void()> hook);

    // The library at root is closed: its removal lock is no longer taken, once the decisions
    // that took it are done.
    static void close(const std::string& root);
};

}  // namespace studydb
