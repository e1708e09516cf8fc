#pragma once

#include "dcmsdk/SeriesFolderNames.h"

#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <system_error>

namespace dcmSDK {

// Moves a whole file into a series folder without ever taking another file's place: a name that
// a row or a deletion's journal already gives to a file there keeps meaning that file, so a
// deletion under way cannot remove a new arrival, nor a new arrival become a file a deletion
// removes. The copies of one object name their order of arrival: an arrival takes the number
// after the newest copy the folder holds (name, name-1, ... name-99), so the highest number is
// always the copy placed last, through a restart too.
class DcmFilePlacer {
public:
    // More copies of one name than this waiting beside each other to be filed is no arrival.
    static constexpr int kMaxCopies = SeriesFolderNames::kMaxCopies;

    // Which file a path named when it was looked at: a rename keeps it, a new file is another.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};

        bool operator==(const Identity& other) const;
    };

    // Moves source into folder (ending in "/") as the copy of `name` after the newest the folder
    // holds: name itself while it holds none, else name + "-" + (newest + 1). The name it took.
    // Empty, with error set, when it could not be moved (file_exists once the newest copy is
    // name-99); source is then as it was.
    static std::string place(const std::string& source, const std::string& folder,
                             const std::string& name, std::error_code& error);
    // place into root + folder + "/", making the folder first. A deletion removes a series'
    // folders once they are empty, possibly between their making and the move: then they are
    // made again, a few times. With `ordering`, the move itself runs under it, so that placings
    // of one library are numbered in the order they happen.
    static std::string placeInSeriesFolder(const std::string& source, const std::string& root,
                                           const std::string& folder, const std::string& name,
                                           std::error_code& error, std::mutex* ordering = nullptr);
    // The newest copy of `name` that folder (ending in "/") holds; empty when it holds none.
    static std::string newestCopy(const std::string& folder, const std::string& name);
    // The number of copy `file` of `name` (0 for name itself), -1 when it is none of its copies.
    static int copyNumber(const std::string& file, const std::string& name);
    // Whether the two paths are regular files holding the same bytes; `identity` receives which
    // file `held` was when it was read. A pipe or a device is never read: it is no copy of
    // anything.
    static bool sameBytes(const std::string& source, const std::string& held, Identity& identity);
    // Which file path names now; false when there is none.
    static bool identityOf(const std::string& path, Identity& identity);
    // Called between the making of a series folder and the move, with the folder: how a test
    // removes it there as a deletion may, or holds the placing (the program sets none). It may
    // be set or taken away while placings run; one under way calls the hook it began with.
    static void setBeforeMove(std::function<void(const std::string& folder)> hook);
};

}  // namespace dcmSDK
