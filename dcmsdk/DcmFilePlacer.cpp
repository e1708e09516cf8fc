#include "dcmsdk/DcmFilePlacer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dcmSDK {

namespace {

// Makings of a series folder that a deletion may remove again before the move.
const int kFolderAttempts = 3;

// Set by a test while the node may be placing: read under its mutex, called outside it.
struct BeforeMove {
    std::mutex mutex;
    std::function<void(const std::string&)> hook;
};

BeforeMove& beforeMove() {
    static BeforeMove beforeMove;
    return beforeMove;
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

// Closes its descriptor when it goes.
struct OpenFile {
    int fd = -1;
    explicit OpenFile(const std::string& path)
        : fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd >= 0) {
            close(fd);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

bool readWhole(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, buffer + done, size - done);
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whether the two open files hold the same bytes; `held` describes the second.
bool sameBytes(int source, int target, const struct stat& held) {
    struct stat arrived {};
    if (fstat(source, &arrived) != 0 || arrived.st_size != held.st_size) {
        return false;
    }
    const std::size_t chunk = 1 << 16;
    std::vector<char> a(chunk);
    std::vector<char> b(chunk);
    for (off_t left = held.st_size; left > 0;) {
        const std::size_t size = static_cast<std::size_t>(std::min<off_t>(left, chunk));
        if (!readWhole(source, a.data(), size) || !readWhole(target, b.data(), size) ||
            std::memcmp(a.data(), b.data(), size) != 0) {
            return false;
        }
        left -= static_cast<off_t>(size);
    }
    return true;
}

}  // namespace

bool DcmFilePlacer::holdsSame(const std::string& source, const std::string& folder,
                              const std::string& name, std::recursive_mutex* lock) {
    const std::string target = folder + name;
    // Opened without waiting, and only a regular file is read: a name that is a pipe or a
    // device is no copy of anything.
    OpenFile held(target);
    struct stat compared {};
    if (held.fd < 0 || fstat(held.fd, &compared) != 0 || !S_ISREG(compared.st_mode)) {
        return false;
    }
    OpenFile arrived(source);
    if (arrived.fd < 0 || !sameBytes(arrived.fd, held.fd, compared)) {
        return false;
    }
    if (lock == nullptr) {
        return true;
    }
    std::unique_lock<std::recursive_mutex> guard(*lock, std::try_to_lock);
    struct stat now {};
    return guard.owns_lock() && stat(target.c_str(), &now) == 0 && sameFile(now, compared);
}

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
    std::lock_guard<std::mutex> guard(beforeMove().mutex);
    beforeMove().hook = std::move(hook);
}

std::string DcmFilePlacer::placeInSeriesFolder(const std::string& source, const std::string& root,
                                               const std::string& folder, const std::string& name,
                                               std::error_code& error) {
    std::string placed;
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        std::filesystem::create_directories(root + folder, error);
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> guard(beforeMove().mutex);
            hook = beforeMove().hook;
        }
        if (hook) {
            hook(root + folder);
        }
        placed = place(source, root + folder + "/", name, error);
        if (error != std::errc::no_such_file_or_directory) {
            break;
        }
    }
    return placed;
}

}  // namespace dcmSDK
