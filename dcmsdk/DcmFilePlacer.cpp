#include "dcmsdk/DcmFilePlacer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <utility>

namespace dcmSDK {

namespace {

// Makings of a series folder that a deletion may remove again before the move.
const int kFolderAttempts = 3;

std::function<void(const std::string&)>& beforeMove() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// Moves source to target unless target exists; errno tells why not.
bool moveUnlessTaken(const std::string& source, const std::string& target) {
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL) {
        return false;
    }
    // A file system without that rename: a link never replaces either.
    if (link(source.c_str(), target.c_str()) != 0) {
        return false;
    }
    unlink(source.c_str());
    return true;
}

}  // namespace

std::string DcmFilePlacer::place(const std::string& source, const std::string& folder,
                                 const std::string& name, std::error_code& error) {
    error.clear();
    for (int copy = 0; copy < kMaxCopies; ++copy) {
        const std::string candidate = SeriesFolderNames::copyName(name, copy);
        if (moveUnlessTaken(source, folder + candidate)) {
            return candidate;
        }
        if (errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
            return std::string();
        }
    }
    error = std::make_error_code(std::errc::file_exists);
    return std::string();
}

void DcmFilePlacer::setBeforeMove(std::function<void(const std::string& folder)> hook) {
    beforeMove() = std::move(hook);
}

std::string DcmFilePlacer::placeInSeriesFolder(const std::string& source, const std::string& root,
                                               const std::string& folder, const std::string& name,
                                               std::error_code& error) {
    std::string placed;
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        std::filesystem::create_directories(root + folder, error);
        if (beforeMove()) {
            beforeMove()(root + folder);
        }
        placed = place(source, root + folder + "/", name, error);
        if (error != std::errc::no_such_file_or_directory) {
            break;
        }
    }
    return placed;
}

}  // namespace dcmSDK
