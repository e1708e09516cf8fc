/*
 * Moves an arrived file into a series folder under a name no entry there already holds, numbering
 * the copies of one object name in order of arrival. listCopies groups the folder's entries by
 * object name with their copy numbers sorted; placeAfter takes the number after the newest and
 * moves with a rename that refuses to replace; place lists the folder again when a concurrent
 * placing took that name first. placeInSeriesFolder makes the folder, runs the before-move hook
 * and retries while the folder vanishes before the move. sameBytes and identityOf let callers
 * compare an arrival with a held file and see whether a path still names the same file.
 */
#include "dcmsdk/DcmFilePlacer.h"

#include "dcmsdk/internal/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
    // Guards only the hook; callers copy the hook under it and call the copy with the lock
    // released.
    std::mutex mutex;
    std::function<void(const std::string&)> hook;
};

// Built on first use, so a hook set before any placing is never lost to static initialisation
// order.
BeforeMove& beforeMove() {
    static BeforeMove beforeMove;
    return beforeMove;
}

// Moves source to target unless target exists; errno tells why not.
bool moveUnlessTaken(const std::string& source, const std::string& target) {
    // RENAME_NOREPLACE makes the check and the move one step: with a file already at target it
    // fails with EEXIST and neither path changes.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL means this file system lacks the flag; any other errno, EEXIST included, goes back to
    // the caller unchanged.
    if (errno != EINVAL) {
        return false;
    }
    // A file system without that rename: a link never replaces either.
    if (link(source.c_str(), target.c_str()) != 0) {
        return false;
    }
    // After a successful link the file already bears the target name; only the source name is
    // dropped here.
    unlink(source.c_str());
    return true;
}

// Closes its descriptor when it goes.
struct OpenFile {
    // Stays negative when opening failed; the notRegular flag is not consulted, so any failure
    // looks the same to callers.
    int fd = -1;
    explicit OpenFile(const std::string& path) {
        bool notRegular = false;
        fd = openRegularFile(path, notRegular);
    }
    ~OpenFile() {
        if (fd >= 0) {
            close(fd);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

// read may return fewer bytes than asked; zero (the file ended early) or -1 makes the whole read
// fail.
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

// Device and inode name the file; size and nanosecond modification time show whether its contents
// changed since.
DcmFilePlacer::Identity identityFrom(const struct stat& info) {
    DcmFilePlacer::Identity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    return identity;
}

}  // namespace

bool DcmFilePlacer::Identity::operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

// stat follows symbolic links, so the identity is that of the file a link points to.
bool DcmFilePlacer::identityOf(const std::string& path, Identity& identity) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    identity = identityFrom(info);
    return true;
}

bool DcmFilePlacer::sameBytes(const std::string& source, const std::string& held,
                              Identity& identity) {
    Identity sourceIdentity;
    return sameBytes(source, held, sourceIdentity, identity);
}

// held is opened and its identity recorded before source is opened, so heldIdentity is filled even
// when source cannot be opened or the sizes differ.
bool DcmFilePlacer::sameBytes(const std::string& source, const std::string& held,
                              Identity& sourceIdentity, Identity& heldIdentity) {
    OpenFile target(held);
    struct stat compared {};
    if (target.fd < 0 || fstat(target.fd, &compared) != 0) {
        return false;
    }
    heldIdentity = identityFrom(compared);
    OpenFile arrived(source);
    struct stat arrivedInfo {};
    if (arrived.fd < 0 || fstat(arrived.fd, &arrivedInfo) != 0) {
        return false;
    }
    sourceIdentity = identityFrom(arrivedInfo);
    if (arrivedInfo.st_size != compared.st_size) {
        return false;
    }
    // Read in 64 KiB chunks: 150000 bytes compare as 65536, 65536 and 18928.
    const std::size_t chunk = 1 << 16;
    std::vector<char> a(chunk);
    std::vector<char> b(chunk);
    // Counts down from the size fstat gave; a file that shrinks meanwhile ends a readWhole early
    // and the result is false.
    for (off_t left = compared.st_size; left > 0;) {
        const std::size_t size = static_cast<std::size_t>(std::min<off_t>(left, chunk));
        if (!readWhole(arrived.fd, a.data(), size) || !readWhole(target.fd, b.data(), size) ||
            std::memcmp(a.data(), b.data(), size) != 0) {
            return false;
        }
        left -= static_cast<off_t>(size);
    }
    return true;
}

// "img" against "img" gives 0; "img-3", whose copiedName is "img", gives atoi of the text after
// "img" and one character, 3.
int DcmFilePlacer::copyNumber(const std::string& file, const std::string& name) {
    if (file == name) {
        return 0;
    }
    if (SeriesFolderNames::copiedName(file) != name) {
        return -1;
    }
    return std::atoi(file.c_str() + name.size() + 1);
}

// Errors are caught in error and end the listing, so a missing folder yields an empty map.
DcmFilePlacer::CopyNumbers DcmFilePlacer::listCopies(const std::string& folder) {
    CopyNumbers copies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        // Companion files are not copies of any object and never take a number.
        if (SeriesFolderNames::isCompanion(file)) {
            continue;
        }
        const std::string copied = SeriesFolderNames::copiedName(file);
        // A file copiedName gives no base for is its own base name, with number 0.
        const std::string name = copied.empty() ? file : copied;
        copies[name].push_back(copyNumber(file, name));
    }
    // Sorted so that back() is the newest copy, which placeAfter numbers after.
    for (auto& [name, numbers] : copies) {
        std::sort(numbers.begin(), numbers.end());
    }
    return copies;
}

std::string DcmFilePlacer::placeAfter(const std::string& source, const std::string& folder,
                                      const std::string& name, const std::vector<int>& numbers,
                                      std::error_code& error) {
    error.clear();
    // Numbers {0, 1, 4} give copy 5; none gives 0, the bare name.
    const int copy = numbers.empty() ? 0 : numbers.back() + 1;
    // Refused before touching source, so the source stays in place.
    if (numbers.size() >= static_cast<std::size_t>(kMaxCopies) || copy > kMaxCopyNumber) {
        error = std::make_error_code(std::errc::file_exists);
        return std::string();
    }
    const std::string candidate = SeriesFolderNames::copyName(name, copy);
    if (!moveUnlessTaken(source, folder + candidate)) {
        // EEXIST surfaces as file_exists, which place treats as a lost race.
        error = std::error_code(errno, std::generic_category());
        return std::string();
    }
    return candidate;
}

std::string DcmFilePlacer::place(const std::string& source, const std::string& folder,
                                 const std::string& name, std::error_code& error) {
    // A placing beside this one may take the number first: the folder is listed again then.
    for (int attempt = 0; attempt < kMaxCopies; ++attempt) {
        const CopyNumbers copies = listCopies(folder);
        const auto found = copies.find(name);
        const std::vector<int> numbers = found == copies.end() ? std::vector<int>() : found->second;
        const std::string placed = placeAfter(source, folder, name, numbers, error);
        // file_exists from the limits ends the loop, since listing again would find the same
        // copies.
        if (error != std::errc::file_exists || numbers.size() >= kMaxCopies ||
            (!numbers.empty() && numbers.back() >= kMaxCopyNumber)) {
            return placed;
        }
    }
    return std::string();
}

// Replaced under the mutex, so a placing reads either the old hook or the new one whole.
void DcmFilePlacer::setBeforeMove(std::function<void(const std::string& folder)> hook) {
    std::lock_guard<std::mutex> guard(beforeMove().mutex);
    beforeMove().hook = std::move(hook);
}

std::string DcmFilePlacer::placeInSeriesFolder(const std::string& source, const std::string& root,
                                               const std::string& folder, const std::string& name,
                                               std::error_code& error, const Placing& placing) {
    std::string placed;
    // Only a missing folder repeats; create_directories' own error is overwritten by the placing's
    // result.
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        std::filesystem::create_directories(root + folder, error);
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> guard(beforeMove().mutex);
            hook = beforeMove().hook;
        }
        if (hook) {
            // Called outside the lock, so the hook may block or call setBeforeMove without
            // deadlock.
            hook(root + folder);
        }
        // The trailing "/" is added here because place and placings expect a folder ending in a
        // separator.
        placed = placing ? placing(source, root + folder + "/", name, error)
                         : place(source, root + folder + "/", name, error);
        // ENOENT means the folder was removed between its making and the move; make it again.
        if (error != std::errc::no_such_file_or_directory) {
            break;
        }
    }
    return placed;
}

}  // namespace dcmSDK
