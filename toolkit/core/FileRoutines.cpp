/*
 * Reads, writes, copies and lists files. Writes go through writeBufferToFile, which replaces a
 * regular file by writing a hidden sibling, syncing it and renaming it over the target, so readers
 * see the old content or the new. copyFile and copyDirectory read each source whole with
 * readFileData and write it through that same path. Listing walks platform::listDirectory entries
 * and recurses by hand. chooseSavePath keeps the last chosen folder in UserDefault between calls.
 */
#include "toolkit/core/FileRoutines.h"

#include "engine/base/UserDefault.h"
#include "engine/base/Utils.h"
#include "engine/platform/FileUtils.h"
#include "platform/DirectoryListing.h"
#include "platform/FileDialogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace NSUI {

namespace {

// UserDefault key under which the last folder chosen is stored.
const char* const kSavePathKey = "__savePath__";

// Loops because write may store fewer bytes than asked. An interrupted call is retried; any other
// error, or a step that writes zero bytes, reports failure.
bool writeAll(int handle, const unsigned char* bytes, size_t length) {
    size_t written = 0;
    while (written < length) {
        const ssize_t step = write(handle, bytes + written, length - written);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            return false;
        }
        written += static_cast<size_t>(step);
    }
    return true;
}

// The forward slash is tried first. A separator at position 0 gives no parent, so "/file" yields
// the empty text and no folder is created for it.
std::string parentFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        return path.substr(0, slash);
    }
    const size_t backslash = path.find_last_of('\\');
    if (backslash != std::string::npos && backslash > 0) {
        return path.substr(0, backslash);
    }
    return std::string();
}

// Only one trailing slash is removed: "a/" becomes "a".
std::string withoutTrailingSlash(const std::string& folder) {
    if (!folder.empty() && folder.back() == '/') {
        return folder.substr(0, folder.size() - 1);
    }
    return folder;
}

void collectFiles(const std::string& folder, std::vector<std::string>& files, bool recurse,
                  bool fullPath) {
    std::vector<platform::DirectoryEntry> entries;
    platform::listDirectory(folder + "/", entries);
    for (const platform::DirectoryEntry& entry : entries) {
        const std::string path = folder + "/" + entry.name;
        if (entry.isDirectory) {
            // Links to folders are not followed, so a link back up the tree cannot loop.
            if (recurse && entry.name[0] != '.' && !entry.isSymlink) {
                collectFiles(path, files, recurse, fullPath);
            }
            continue;
        }
        // A FIFO, a device or a socket is no file to read: reading one can wait for good.
        if (entry.isRegularFile) {
            // With bare names, files of the same name in different sub-folders appear more than
            // once.
            files.push_back(fullPath ? path : entry.name);
        }
    }
}

}  // namespace

unsigned char* readFileData(const std::string& path, ssize_t* length, bool rawData) {
    auto* files = cocos2d::FileUtils::getInstance();
    if (rawData) {
        const cocos2d::Data data = files->getDataFromFile(path);
        if (data.getSize() < 1) {
            return nullptr;
        }
        const size_t size = static_cast<size_t>(data.getSize());
        // The 10 extra zero bytes let callers treat the buffer as NUL-terminated text even in raw
        // mode.
        auto* buffer = static_cast<unsigned char*>(std::calloc(size + 10, 1));
        if (buffer == nullptr) {
            return nullptr;
        }
        std::memcpy(buffer, data.getBytes(), size);
        if (length != nullptr) {
            *length = data.getSize();
        }
        return buffer;
    }
    const std::string content = files->getStringFromFile(path);
    // strlen stops at the first NUL, so text after an embedded NUL is dropped.
    const size_t textLength = std::strlen(content.c_str());
    if (textLength == 0) {
        return nullptr;
    }
    auto* buffer = static_cast<unsigned char*>(std::calloc(textLength + 10, 1));
    if (buffer == nullptr) {
        return nullptr;
    }
    // The terminating NUL is copied too; the rest of the spare bytes stays zero from calloc.
    std::memcpy(buffer, content.c_str(), textLength + 1);
    if (length != nullptr) {
        *length = static_cast<ssize_t>(textLength);
    }
    return buffer;
}

bool writeBufferToFile(const std::string& path, const unsigned char* bytes, size_t length) {
    // Null bytes with zero length are accepted and write an empty file.
    if (path.empty() || (bytes == nullptr && length > 0)) {
        return false;
    }
    const std::string parent = parentFolderOf(path);
    if (!parent.empty() && !cocos2d::FileUtils::getInstance()->createDirectory(parent)) {
        return false;
    }
    // A link is written through to its file.
    std::string target = path;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // When the link cannot be resolved, the link path itself stays the target.
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    // Anything but a plain file (a device, a pipe) is written in place.
    const bool replacing = stat(target.c_str(), &info) == 0;
    if (replacing && !S_ISREG(info.st_mode)) {
        const int handle = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        const bool whole = handle >= 0 && writeAll(handle, bytes, length);
        // The handle is closed only when it was opened, and both the write and the close must
        // succeed.
        return handle >= 0 && close(handle) == 0 && whole;
    }
    // Written beside the file under a hidden name and renamed over it: a failed write (a full
    // disk) leaves the file as it was, never cut short.
    static std::atomic<unsigned long> counter{0};
    const size_t slash = target.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // For example, "/d/a.txt" written by process 42 is first written as "/d/.a.txt.42-1.tmp". The
    // pid and the counter keep concurrent writers apart, and O_EXCL refuses a name that already
    // exists.
    const std::string partial = folder + "." + name + "." + std::to_string(getpid()) + "-" +
                                std::to_string(++counter) + ".tmp";
    const int handle = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle < 0) {
        return false;
    }
    // A replaced file keeps its mode; the bytes reach the disk before the rename, and the
    // folder after it, so a power cut leaves the old file or the new one, never an empty one.
    const bool moded = !replacing || fchmod(handle, info.st_mode & 07777) == 0;
    const bool whole = moded && writeAll(handle, bytes, length) && fsync(handle) == 0;
    const bool closed = close(handle) == 0;
    // The partial file is removed on every failure, so nothing is left beside the target.
    if (!whole || !closed || std::rename(partial.c_str(), target.c_str()) != 0) {
        cocos2d::log("writeBufferToFile: %s not written", target.c_str());
        std::remove(partial.c_str());
        return false;
    }
    // The result of the folder sync is ignored: the rename has already happened, so the write
    // counts as done.
    const int folderHandle =
        open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderHandle >= 0) {
        fsync(folderHandle);
        close(folderHandle);
    }
    return true;
}

bool writeStringToFile(const std::string& path, const std::string& text) {
    return writeBufferToFile(path, reinterpret_cast<const unsigned char*>(text.data()),
                             text.size());
}

bool copyFile(const std::string& source, const std::string& destination) {
    // Paths are compared as text, not as resolved paths.
    if (source == destination) {
        return true;
    }
    ssize_t length = 0;
    unsigned char* bytes = readFileData(source, &length, true);
    if (bytes == nullptr) {
        return false;
    }
    // The buffer from readFileData is freed here whatever the write returns.
    const bool written = writeBufferToFile(destination, bytes, static_cast<size_t>(length));
    std::free(bytes);
    if (!written) {
        cocos2d::log("copy file: faild");
    }
    return written;
}

bool copyDirectory(const std::string& source, const std::string& destination) {
    if (source == destination) {
        return true;
    }
    const std::string from = cocos2d::withTrailingSlash(source);
    const std::string to = cocos2d::withTrailingSlash(destination);
    std::vector<std::string> files;
    listFiles(from, files, true, true);
    auto* fileUtils = cocos2d::FileUtils::getInstance();
    for (const std::string& file : files) {
        const size_t lastSlash = file.find_last_of('/');
        // For example, from "/a/" and file "/a/b/c.txt" give the sub-folder "b/", so the copy goes
        // to to + "b/c.txt"; a file at the top gives an empty sub-folder.
        const std::string subFolder = file.substr(from.size(), lastSlash + 1 - from.size());
        const std::string targetFolder = to + subFolder;
        if (!fileUtils->createDirectory(targetFolder)) {
            // Stops at the first failure to make a folder or write a file, and the files copied so
            // far stay in place.
            return false;
        }
        ssize_t length = 0;
        unsigned char* bytes = readFileData(file, &length, true);
        if (bytes == nullptr) {
            // Empty and unreadable files are skipped, though their folder has already been
            // created.
            continue;
        }
        const bool written = writeBufferToFile(targetFolder + file.substr(lastSlash + 1), bytes,
                                               static_cast<size_t>(length));
        std::free(bytes);
        if (!written) {
            return false;
        }
    }
    return true;
}

void listFiles(const std::string& folder, std::vector<std::string>& files, bool recurse,
               bool fullPath) {
    if (folder.empty()) {
        return;
    }
    // collectFiles adds its own "/", so the trailing slash is dropped first to avoid "//" in the
    // paths.
    collectFiles(withoutTrailingSlash(folder), files, recurse, fullPath);
}

void listSubdirectories(const std::string& folder, std::vector<std::string>& folders) {
    if (folder.empty()) {
        return;
    }
    const std::string base = withoutTrailingSlash(folder);
    std::vector<platform::DirectoryEntry> entries;
    platform::listDirectory(base + "/", entries);
    for (const platform::DirectoryEntry& entry : entries) {
        // Not recursive, and only appends, so earlier contents of folders are kept.
        if (entry.isDirectory && entry.name[0] != '.') {
            folders.push_back(base + "/" + entry.name);
        }
    }
}

std::string chooseSavePath(bool file) {
    platform::FileDialogRequest request;
    if (file) {
        request.kind = platform::FileDialogKind::SaveFile;
        request.filterName = "All Files";
        request.filterPattern = "*.*";
        request.confirmOverwrite = true;
        // value_or turns a cancelled dialog into the empty text.
        return platform::showFileDialog(request).value_or(std::string());
    }
    auto* defaults = cocos2d::UserDefault::getInstance();
    request.kind = platform::FileDialogKind::ChooseFolder;
    request.title = "Choose Path to Save:";
    request.startFolder = defaults->getStringForKey(kSavePathKey, "");
    const std::optional<std::string> chosen = platform::showFileDialog(request);
    // A cancelled or empty choice leaves the remembered folder unchanged.
    if (!chosen || chosen->empty()) {
        return std::string();
    }
    defaults->setStringForKey(kSavePathKey, *chosen);
    return *chosen;
}

}  // namespace NSUI
