/*
 * Maps each series folder to cache files in the buffer directory. The folder's path below the
 * writable path is hashed with 64-bit FNV-1a, folded to 32 bits and printed in decimal to name a
 * ".prebin" file, with the ".raw" voxel cache and its ".stamp" beside it. The folded key can
 * collide, so lookups and removals leave a ".prebin" alone when its current-format header names
 * another folder's full hash. Removal first advances the voxel cache revision of the ".raw" path,
 * then deletes files. A separate sweep deletes ".raw" files by their creation time.
 */
#include "imagesdk/io/FolderBuffer.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/base/Utils.h"
#include "engine/platform/FileUtils.h"
#include "imagesdk/io/PrebinRecords.h"
#include "imagesdk/io/VoxelCacheRevisions.h"
#include "platform/RegularFile.h"
#include "toolkit/core/DateTimeRoutines.h"
#include "toolkit/core/FileRoutines.h"

namespace isImageSDK {

namespace {

// Changing either FNV constant renames every cache file and makes every existing header name
// another folder.
constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr const char* kPrebinSuffix = ".prebin";
constexpr const char* kRawSuffix = ".raw";
constexpr const char* kStampSuffix = ".stamp";

// The trailing slash makes "x/series" and "x/series/" one key. Stripping the writable path makes
// the key independent of where that path lies: writable "/w/" and folder "/w/s1" give "s1/".
std::string keyText(std::string folder) {
    folder = cocos2d::withTrailingSlash(folder);
    const std::string writable = cocos2d::FileUtils::getInstance()->getWritablePath();
    if (!writable.empty() && folder.compare(0, writable.size(), writable) == 0) {
        return folder.substr(writable.size());
    }
    return folder;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool fileExists(const std::string& path) {
    struct stat info = {};
    // A directory or other non-regular entry at the path counts as absent.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A complete header of the current format naming a folder other than this one. A file too short
// or of another format is not claimed by anyone else: it stays this folder's (invalid) cache.
bool belongsToAnotherFolder(const std::string& prebinPath, std::uint64_t folderHash) {
    std::FILE* file = platform::openRegularFileStream(prebinPath);
    if (!file) {
        return false;
    }
    PrebinHeader header;
    // A file shorter than the header leaves `whole` false, so it is never claimed by another
    // folder.
    const bool whole = std::fread(&header, 1, sizeof(header), file) == sizeof(header);
    std::fclose(file);
    return whole && recordText(header.magic) == "ISImage.prebin" &&
           recordText(header.version) == "v3.0" && header.folderHash() != folderHash;
}

void removeBuffers(const std::string& folder) {
    const std::string prebin = getFolderPrebinPath(folder);
    const std::string raw = getRawBufferPath(prebin);
    // Before the files go: a writer of voxels read until now puts no cache in their place.
    VoxelCacheRevisions::instance().advance(raw);
    // The key collided with another folder: that folder's files stay, though the revision was
    // already advanced.
    if (belongsToAnotherFolder(prebin, getFolderHash(folder))) {
        return;
    }
    ::unlink(prebin.c_str());
    removeVoxelCache(raw);
}

}  // namespace

std::string getBufferDirectory() {
    return cocos2d::FileUtils::getInstance()->getWritablePath() + kBufferFolderName;
}

std::uint64_t getFolderHash(std::string folder) {
    std::uint64_t hash = kFnvOffsetBasis;
    for (const char c : keyText(folder)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

std::string getFolderKey(std::string folder) {
    const std::uint64_t hash = getFolderHash(folder);
    char text[16];
    // The high half is XORed into the low half and truncated to 32 bits: hash 0x0000000100000003
    // gives 3 ^ 1 = 2, text "2". At most ten digits and the terminator fit in 16 bytes.
    std::snprintf(text, sizeof(text), "%lu",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(hash ^ (hash >> 32))));
    return text;
}

std::string getFolderPrebinPath(std::string folder) {
    return getBufferDirectory() + getFolderKey(folder) + kPrebinSuffix;
}

std::string getRawBufferPath(const std::string& prebinPath) {
    // "123.prebin" gives "123.raw"; a path without the suffix keeps it whole, "a.bin" giving
    // "a.bin.raw".
    if (!endsWith(prebinPath, kPrebinSuffix)) {
        return prebinPath + kRawSuffix;
    }
    return prebinPath.substr(0, prebinPath.size() - std::strlen(kPrebinSuffix)) + kRawSuffix;
}

std::string getVoxelStampPath(const std::string& rawPath) {
    return rawPath + kStampSuffix;
}

void removeVoxelCache(const std::string& rawPath) {
    ::unlink(rawPath.c_str());
    ::unlink(getVoxelStampPath(rawPath).c_str());
}

std::string getFolderBufferPath(std::string folder) {
    folder = cocos2d::withTrailingSlash(folder);
    cocos2d::FileUtils* files = cocos2d::FileUtils::getInstance();
    const std::string directory = getBufferDirectory();
    // Creating the directory here is a side effect callers rely on; see removeFolderBuffer.
    if (!files->isDirectoryExist(directory)) {
        files->createDirectory(directory);
    }
    const std::string prebin = getFolderPrebinPath(folder);
    // A missing file and a colliding one both yield "", so callers cannot tell them apart.
    if (!fileExists(prebin) || belongsToAnotherFolder(prebin, getFolderHash(folder))) {
        return std::string();
    }
    return prebin;
}

bool isPrebinValid(std::string path) {
    std::FILE* file = platform::openRegularFileStream(path);
    if (!file) {
        return false;
    }
    PrebinHeader header;
    const bool whole = std::fread(&header, 1, sizeof(header), file) == sizeof(header);
    std::fclose(file);
    // This checks the revision and not the folder hash, so a colliding folder's file can still
    // pass.
    return whole && recordText(header.magic) == "ISImage.prebin" &&
           recordText(header.version) == "v3.0" && header.revision == kPrebinRevision;
}

void removeFolderBuffer(std::string folder) {
    // Called only to create the cache directory; its path is discarded.
    getFolderBufferPath(folder);
    removeBuffers(folder);
}

void removeFolderBufferRelative(std::string folder) {
    removeBuffers(folder);
}

bool isBufferExpired(const std::string& created, const std::string& now) {
    NSUI::DateTimeFields current;
    NSUI::parseDateTime(now, current);
    NSUI::DateTimeFields expiry;
    if (!NSUI::parseDateTime(created, expiry)) {
        // The parse result of `now` is not checked; only `created` falls back.
        expiry = current;
    }
    // Seven advanceDate steps move the date fields only; the time of day stays as created.
    for (int i = 0; i < 7; ++i) {
        NSUI::advanceDate(expiry.year, expiry.month, expiry.day);
    }
    const std::int32_t left[] = {current.year, current.month,  current.day,
                                 current.hour, current.minute, current.second};
    const std::int32_t right[] = {expiry.year, expiry.month,  expiry.day,
                                  expiry.hour, expiry.minute, expiry.second};
    // Year to second compared in order; the first differing field decides, and an exact tie counts
    // as expired.
    for (int i = 0; i < 6; ++i) {
        if (left[i] != right[i]) {
            return left[i] > right[i];
        }
    }
    return true;
}

void clearExpiredBuffers() {
    std::vector<std::string> files;
    NSUI::listFiles(getBufferDirectory(), files, true, true);
    const std::string now = NSUI::getCurrentDateTime();
    for (const std::string& path : files) {
        // Stamps are skipped here and go with their ".raw" through removeVoxelCache; ".prebin"
        // files are never swept.
        if (!endsWith(path, kRawSuffix)) {
            continue;
        }
        if (isBufferExpired(NSUI::getFileCreationTime(path), now)) {
            removeVoxelCache(path);
            cocos2d::log("Clear Buffer:%s", path.c_str());
        }
    }
}

}  // namespace isImageSDK
