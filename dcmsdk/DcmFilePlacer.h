#pragma once

#include "dcmsdk/SeriesFolderNames.h"

#include <functional>
#include <mutex>
#include <string>
#include <system_error>

namespace dcmSDK {

// Moves a whole file into a series folder without ever taking another file's place: a name that
// a row or a deletion's journal already gives to a file there keeps meaning that file, so a
// deletion under way cannot remove a new arrival, nor a new arrival become a file a deletion
// removes.
class DcmFilePlacer {
public:
    // More copies of one name than this waiting beside each other to be filed is no arrival.
    static constexpr int kMaxCopies = SeriesFolderNames::kMaxCopies;

    // Moves source into folder (ending in "/") as name or, while a file of that name is there,
    // as name + "-1", name + "-2", ... up to kMaxCopies names; the name it took. Empty, with
    // error set, when it could not be moved; source is then as it was.
    static std::string place(const std::string& source, const std::string& folder,
                             const std::string& name, std::error_code& error);
    // place into root + folder + "/", making the folder first. A deletion removes a series'
    // folders once they are empty, possibly between their making and the move: then they are
    // made again, a few times.
    static std::string placeInSeriesFolder(const std::string& source, const std::string& root,
                                           const std::string& folder, const std::string& name,
                                           std::error_code& error);
    // Whether folder (ending in "/") holds as `name` a regular file equal byte for byte to
    // source, and, with a lock given, still holds that very file once the lock is taken; false
    // when the lock is held elsewhere. The lock is let go on return.
    static bool holdsSame(const std::string& source, const std::string& folder,
                          const std::string& name, std::recursive_mutex* lock);
    // Called between the making of a series folder and the move, with the folder: how a test
    // removes it there as a deletion may, or holds the placing (the program sets none). It may
    // be set or taken away while placings run; one under way calls the hook it began with.
    static void setBeforeMove(std::function<void(const std::string& folder)> hook);
};

}  // namespace dcmSDK
