/*
 * Lists one folder with std::filesystem, using error codes rather than exceptions: each entry's
 * name and type flags are collected, and the result is sorted by name. An error when opening the
 * folder or while stepping through it empties the list and returns false, whereas an error in a
 * type query only leaves that flag false.
 */
#include "platform/DirectoryListing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace platform {

bool listDirectory(const std::string& folder, std::vector<DirectoryEntry>& entries) {
    namespace fs = std::filesystem;
    entries.clear();
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec) {
        return false;
    }
    // increment reports its error through ec, which the next pass (or the check after the loop)
    // turns into an empty, failed result.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            entries.clear();
            return false;
        }
        DirectoryEntry entry;
        entry.name = it->path().filename().string();
        // One error code serves all three type queries, and its value is not read: a query that
        // fails counts as false.
        std::error_code typeError;
        entry.isSymlink = it->is_symlink(typeError);
        entry.isDirectory = it->is_directory(typeError);
        entry.isRegularFile = it->is_regular_file(typeError);
        entries.push_back(std::move(entry));
    }
    if (ec) {
        entries.clear();
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return true;
}

}  // namespace platform
