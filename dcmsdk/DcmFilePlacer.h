#pragma once

#include "dcmsdk/SeriesFolderNames.h"

#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace dcmSDK {

// Moves a whole file into a series folder without ever taking another file's place: a name that
// a row or a deletion's journal already gives to a file there keeps meaning that file, so a
// deletion under way cannot remove a new arrival, nor a new arrival become a file a deletion
// removes. The copies of one object name their order of arrival: an arrival takes the number
// after the newest copy the folder holds (name, name-1, name-2 ...), so the highest number is
// always the copy placed last, through a restart too.
class DcmFilePlacer {
public:
    // More copies of one name than this waiting beside each other to be filed is no arrival.
    static constexpr int kMaxCopies = SeriesFolderNames::kMaxCopies;
    static constexpr int kMaxCopyNumber = SeriesFolderNames::kMaxCopyNumber;

    // Which file a path named when it was looked at: a rename keeps it, a new file is another.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};

        bool operator==(const Identity& other) const;
    };

    // The numbers of the copies of each object folder (ending in "/") holds, in ascending order,
    // from one listing: every entry named as a copy counts, whatever it is.
    using CopyNumbers = std::unordered_map<std::string, std::vector<int>>;
    static CopyNumbers listCopies(const std::string& folder);
    // Moves source into folder (ending in "/") as the copy of `name` after `numbers`, the copies
    // of name the folder holds in ascending order: name itself while it holds none, else
    // name + "-" + (newest + 1). The name it took. Empty, with error set, when it could not be
    // moved (file_exists when the folder holds kMaxCopies copies of name, when the newest is
    // kMaxCopyNumber, or when the name is taken: the numbers were not all the folder holds);
    // source is then as it was.
    static std::string placeAfter(const std::string& source, const std::string& folder,
                                  const std::string& name, const std::vector<int>& numbers,
                                  std::error_code& error);
    // placeAfter the copies a listing of folder finds.
    static std::string place(const std::string& source, const std::string& folder,
                             const std::string& name, std::error_code& error);
    // How a placing into folder (ending in "/") is done: place, or what keeps the copy numbers
    // of its folders at hand and orders their placings.
    using Placing = std::function<std::string(const std::string& source, const std::string& folder,
                                              const std::string& name, std::error_code& error)>;
    // Places into root + folder + "/" with `placing` (place when null), making the folder first.
    // A deletion removes a series' folders once they are empty, possibly between their making
    // and the move: then they are made again, a few times.
    static std::string placeInSeriesFolder(const std::string& source, const std::string& root,
                                           const std::string& folder, const std::string& name,
                                           std::error_code& error,
                                           const Placing& placing = nullptr);
    // The number of copy `file` of `name` (0 for name itself), -1 when it is none of its copies.
    static int copyNumber(const std::string& file, const std::string& name);
    // Whether the two paths are regular files holding the same bytes; `identity` receives which
    // file `held` was when it was read. A pipe or a device is never read: it is no copy of
    // anything.
    static bool sameBytes(const std::string& source, const std::string& held, Identity& identity);
    // The same, `sourceIdentity` receiving which file `source` was when it was read: both come
    // from the descriptors the bytes were read through, never from a second look by path.
    static bool sameBytes(const std::string& source, const std::string& held,
                          Identity& sourceIdentity, Identity& heldIdentity);
    // Which file path names now; false when there is none.
    static bool identityOf(const std::string& path, Identity& identity);
    // Called between the making of a series folder and the move, with the folder: how a test
    // removes it there as a deletion may, or holds the placing (the program sets none). It may
    // be set or taken away while placings run; one under way calls the hook it began with.
    static void setBeforeMove(std::function<void(const std::string& folder)> hook);
};

}  // namespace dcmSDK
