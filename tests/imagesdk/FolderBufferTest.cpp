/*
 * Checks how a series folder gets a numeric key and, from it, cache file paths in the buffer
 * directory under the writable path. A prebin there counts as the folder's only when it records
 * that folder as its owner, or when it cannot be read. Validity is judged from the file's header.
 * Removing a folder's buffer deletes its prebin, raw and stamp files and raises the voxel cache
 * revision, so a write begun earlier cannot commit. Raw caches expire seven calendar days after
 * creation, and clearing keeps fresh caches and prebins.
 */
#include "imagesdk/io/FolderBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/FileUtils.h"
#include "imagesdk/io/PrebinFile.h"
#include "imagesdk/io/VoxelCacheRevisions.h"
#include "toolkit/core/DateTimeRoutines.h"
#include "toolkit/core/TextRoutines.h"

using namespace isImageSDK;

namespace {

// The engine's writable path, under which the buffer folders are built.
std::string writable() {
    return cocos2d::FileUtils::getInstance()->getWritablePath();
}

// Writes a one-record cache of kind "series" at path, belonging to owner.
bool writeCache(const std::string& path, const std::string& owner) {
    // A one-by-one image record whose folder field names the owner that getFolderBufferPath
    // compares.
    DcmFileInfo info;
    info.file.width = 1;
    info.file.height = 1;
    info.name = "IM1";
    info.folder = owner;
    return PrebinFile::writeSeriesBuffer(path, {&info});
}

void touch(const std::string& path, const std::string& text = "x") {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(FolderBufferTest, KeysOfFoldersBelowAndOutsideTheWritablePath) {
    const std::string below = writable() + "qn/dicom/P1/S1";
    // A trailing slash does not change the key; below the writable path only the relative part,
    // ending in a slash, is keyed.
    EXPECT_EQ(getFolderKey(below), getFolderKey(below + "/"));
    EXPECT_EQ(getFolderKey(below), NSUI::stableTextKey("qn/dicom/P1/S1/"));
    EXPECT_EQ(getFolderHash(below), getFolderHash(below + "/"));

    // Outside the writable path the whole path is the key text, so folders that share a tail
    // of the writable path's length do not share a key.
    const std::string outside = "/mnt/archive/qn/dicom/P1/S1";
    EXPECT_EQ(getFolderKey(outside), NSUI::stableTextKey(outside + "/"));
    EXPECT_NE(getFolderKey(outside), getFolderKey("/mnt/archivX/qn/dicom/P1/S1"));

    // Every key, even for "/" and "", is a decimal number with no leading zero that fits in 32
    // bits, and it names the prebin in qn/tmp/dcmbuf.
    for (const std::string& folder : {below, outside, std::string("/"), std::string("")}) {
        const std::string key = getFolderKey(folder);
        ASSERT_FALSE(key.empty());
        EXPECT_TRUE(NSUI::isNumeric(key)) << key;
        EXPECT_TRUE(key == "0" || key[0] != '0') << key;
        EXPECT_LE(std::stoull(key), 4294967295ULL);
        EXPECT_EQ(getFolderPrebinPath(folder), writable() + "qn/tmp/dcmbuf/" + key + ".prebin");
    }
}

TEST(FolderBufferTest, RawPathReplacesTheSuffix) {
    EXPECT_EQ(getRawBufferPath("/w/qn/tmp/dcmbuf/123.prebin"), "/w/qn/tmp/dcmbuf/123.raw");
}

TEST(FolderBufferTest, FolderBufferPathNeedsTheFolderOwnCache) {
    const std::string folder = writable() + "qn/dicom/find/S1/";
    // A lookup creates the buffer directory even when it finds no cache.
    std::filesystem::remove_all(getBufferDirectory());
    EXPECT_EQ(getFolderBufferPath(folder), "");
    EXPECT_TRUE(std::filesystem::is_directory(getBufferDirectory()));

    const std::string path = getFolderPrebinPath(folder);
    ASSERT_TRUE(writeCache(path, folder));
    EXPECT_EQ(getFolderBufferPath(folder), path);
    // The same folder without its trailing slash finds the same file.
    EXPECT_EQ(getFolderBufferPath(folder.substr(0, folder.size() - 1)), path);

    // The same key file written for another folder is not this folder's cache.
    ASSERT_TRUE(writeCache(path, writable() + "qn/dicom/find/S2/"));
    EXPECT_EQ(getFolderBufferPath(folder), "");

    // A damaged file is still found, so the caller's validity test sends it to a new scan.
    touch(path, "short");
    EXPECT_EQ(getFolderBufferPath(folder), path);
    std::filesystem::remove(path);
}

TEST(FolderBufferTest, PrebinValidityChecksMagicVersionAndRevision) {
    const std::string folder = writable() + "qn/dicom/valid/S1/";
    // Called only so that the buffer directory exists before writing.
    getFolderBufferPath(folder);
    const std::string path = getFolderPrebinPath(folder);
    ASSERT_TRUE(writeCache(path, folder));
    EXPECT_TRUE(isPrebinValid(path));

    std::ifstream in(path, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), {});
    // Valid files need at least 68 bytes, the right two-byte magic, the right version text at
    // offset 15 and a revision byte at offset 60 other than 0, 1 or 2.
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"67 bytes", good.substr(0, 67)},
        {"version", good.substr(0, 15) + "v2.0" + good.substr(19)},
        {"revision", good.substr(0, 60) + '\0' + good.substr(61)},
        // Its series may list the files in the order the scan threads took them.
        {"revision 1", good.substr(0, 60) + '\1' + good.substr(61)},
        // Its series of signed or rescaled 8-bit samples may hold them as unsigned bytes.
        {"revision 2", good.substr(0, 60) + '\2' + good.substr(61)},
        {"magic", "XS" + good.substr(2)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        touch(path, c.bytes);
        EXPECT_FALSE(isPrebinValid(path)) << c.label;
    }
    // The first 68 bytes alone pass, so nothing past them is checked.
    touch(path, good.substr(0, 68));
    EXPECT_TRUE(isPrebinValid(path));
    std::filesystem::remove(path);
    EXPECT_FALSE(isPrebinValid(path));
}

TEST(FolderBufferTest, RemovingDeletesBothFilesOfTheFolderOnly) {
    const std::string folder = writable() + "qn/dicom/remove/S1/";
    const std::string other = writable() + "qn/dicom/remove/S2/";
    getFolderBufferPath(folder);
    const std::string path = getFolderPrebinPath(folder);
    const std::string raw = getRawBufferPath(path);
    const std::string stamp = getVoxelStampPath(raw);
    isImageSDK::VoxelCacheRevisions& revisions = isImageSDK::VoxelCacheRevisions::instance();
    // The revision before removal; each removal must raise it.
    std::uint64_t revision = revisions.current(raw);

    ASSERT_TRUE(writeCache(path, folder));
    touch(raw);
    touch(stamp);
    removeFolderBuffer(folder);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(raw));
    EXPECT_FALSE(std::filesystem::exists(stamp));
    // A writer of the voxel cache begun before the removal no longer commits.
    EXPECT_GT(revisions.current(raw), revision);
    revision = revisions.current(raw);

    touch(raw);
    touch(stamp);
    // With the prebin already gone, the relative removal still deletes the raw and stamp files.
    removeFolderBufferRelative(folder);
    EXPECT_FALSE(std::filesystem::exists(raw));
    EXPECT_FALSE(std::filesystem::exists(stamp));
    EXPECT_GT(revisions.current(raw), revision);

    // The prebin now belongs to another folder, so neither removal touches any of the three files.
    ASSERT_TRUE(writeCache(path, other));
    touch(raw);
    touch(stamp);
    removeFolderBuffer(folder);
    removeFolderBufferRelative(folder);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(raw));
    EXPECT_TRUE(std::filesystem::exists(stamp));
    std::filesystem::remove(path);
    std::filesystem::remove(raw);
    std::filesystem::remove(stamp);

    std::filesystem::remove_all(getBufferDirectory());
    // Without the buffer directory, the relative removal does not create it, but the full removal
    // does.
    removeFolderBufferRelative(folder);
    EXPECT_FALSE(std::filesystem::exists(getBufferDirectory()));
    removeFolderBuffer(folder);
    EXPECT_TRUE(std::filesystem::is_directory(getBufferDirectory()));
}

// A cache expires when now reaches creation plus seven calendar days to the second. A leap day
// lands 2024-02-25 on 03-03 but 2023-02-25 on 03-04, and an empty creation time never expires.
TEST(FolderBufferTest, VoxelCachesExpireSevenCalendarDaysAfterCreation) {
    const struct {
        const char* created;
        const char* now;
        bool expired;
    } cases[] = {
        {"2024-02-22 10:00:00", "2024-02-29 10:00:00", true},
        {"2024-02-22 10:00:00", "2024-02-29 09:59:59", false},
        {"2024-02-22 10:00:01", "2024-02-29 10:00:00", false},
        {"2024-02-25 00:00:00", "2024-03-03 00:00:00", true},
        {"2024-02-25 00:00:00", "2024-03-02 23:59:59", false},
        {"2023-02-25 00:00:00", "2023-03-04 00:00:00", true},
        {"2023-02-25 00:00:00", "2023-03-03 23:59:59", false},
        {"2023-12-28 12:00:00", "2024-01-04 12:00:00", true},
        {"2023-12-28 12:00:00", "2024-01-04 11:00:00", false},
        {"2020-01-01 00:00:00", "2024-01-01 00:00:00", true},
        {"", "2024-01-01 00:00:00", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isBufferExpired(c.created, c.now), c.expired) << c.created << " / " << c.now;
    }
}

// A raw in a subfolder and a prebin of any age must survive clearing along with fresh raws.
TEST(FolderBufferTest, ClearingKeepsFreshVoxelCachesAndEveryPrebin) {
    getFolderBufferPath(writable() + "qn/dicom/clear/");
    const std::string directory = getBufferDirectory();
    std::filesystem::create_directories(directory + "sub");
    const std::vector<std::string> files = {directory + "1.raw", directory + "sub/2.raw",
                                            directory + "1.prebin"};
    for (const std::string& file : files) {
        touch(file);
    }
    // Files on disk were created now: by the local clock they all have a week to go.
    EXPECT_FALSE(isBufferExpired(NSUI::getFileCreationTime(files[0]), NSUI::getCurrentDateTime()));
    clearExpiredBuffers();
    for (const std::string& file : files) {
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
        std::filesystem::remove(file);
    }
}

}  // namespace
