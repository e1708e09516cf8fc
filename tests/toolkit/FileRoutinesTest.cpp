/*
 * Tests the toolkit's file routines against real files in a fresh temporary folder for each test.
 * The tests cover reading whole files as bytes or as text, writing with parent creation and
 * replacement, copying files and trees, listing files and folders, and the save-path chooser.
 * Small helpers read and write files directly through the standard library, so each expectation
 * checks the routine under test and not the helper. SavePathTest installs a file-dialog provider
 * that records each request and returns a set answer, and it clears the remembered folder first so
 * tests do not depend on one another.
 */
#include "toolkit/core/FileRoutines.h"

#include "engine/base/UserDefault.h"
#include "platform/FileDialogs.h"
#include "tests/support/lib/PipeRescue.h"
#include "tests/support/lib/SmallDisk.h"
#include "tests/support/lib/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace NSUI;
namespace fs = std::filesystem;

// Reads the file byte for byte, zero bytes included; a missing file gives an empty string because
// the stream fails at once.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& content) {
    // Making the parent first lets a test write into nested folders in one call.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

bool runningAsRoot() {
    // An effective user id of 0 ignores file mode bits, so tests that rely on an unreadable folder
    // skip under it.
    return geteuid() == 0;
}

class FileRoutinesTest : public ::testing::Test {
protected:
    // Every test gets its own folder, removed with the fixture.
    bvtest::TempDir dir;
};

TEST_F(FileRoutinesTest, ReadGivesRawBytesOrTextUpToNul) {
    // Five bytes with a zero in the middle: the raw read must return all five, while the text read
    // stops at the zero and reports a length of 2.
    const std::string bytes("ab\0cd", 5);
    writeFile(dir / "f.bin", bytes);

    ssize_t length = -1;
    unsigned char* raw = readFileData((dir / "f.bin").string(), &length, true);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 5), bytes);
    std::free(raw);

    unsigned char* text = readFileData((dir / "f.bin").string(), &length, false);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 2);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "ab");
    std::free(text);

    writeFile(dir / "empty", "");
    writeFile(dir / "nul", std::string("\0x", 2));
    // The failed reads below must leave length untouched, so it is still 77 afterwards.
    length = 77;
    EXPECT_EQ(readFileData((dir / "empty").string(), &length, true), nullptr);
    EXPECT_EQ(readFileData((dir / "nul").string(), &length, false), nullptr);
    EXPECT_EQ(readFileData((dir / "missing").string(), &length, true), nullptr);
    EXPECT_EQ(length, 77);

    // A FIFO nobody writes is refused, not waited on.
    const std::string pipe = (dir / "pipe").string();
    // The read runs inside returnsWithoutWriter, whose true result the test takes to mean that
    // readFileData came back although no writer ever opened the pipe.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    unsigned char* piped = nullptr;
    EXPECT_TRUE(
        bvtest::returnsWithoutWriter(pipe, [&] { piped = readFileData(pipe, &length, true); }));
    EXPECT_EQ(piped, nullptr);
    // std::free accepts a null pointer, so this line also runs when the read is refused.
    std::free(piped);
}

TEST_F(FileRoutinesTest, WriteCreatesParentFoldersAndReplacesContent) {
    const fs::path target = dir / "a" / "b" / "c.txt";
    // The first write creates a, b and c.txt; the second must replace the content whole, so the
    // shorter text leaves no trailing bytes of the first.
    EXPECT_TRUE(writeStringToFile(target.string(), "first version"));
    EXPECT_TRUE(writeStringToFile(target.string(), "second"));
    EXPECT_EQ(readAll(target), "second");
    // A null buffer of length 0 still makes an empty file, while a null buffer with a non-zero
    // length is refused.
    EXPECT_TRUE(writeBufferToFile((dir / "zero").string(), nullptr, 0));
    EXPECT_TRUE(fs::exists(dir / "zero"));
    EXPECT_EQ(fs::file_size(dir / "zero"), 0u);
    EXPECT_FALSE(writeBufferToFile((dir / "null").string(), nullptr, 3));
}

TEST_F(FileRoutinesTest, ReplacingAFileKeepsItsMode) {
    // Two modes, 0600 and 0740, so a kept mode cannot pass by merely matching one default.
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_all | fs::perms::group_read}) {
        const fs::path target = dir / "kept.txt";
        writeFile(target, "old");
        fs::permissions(target, mode);
        ASSERT_TRUE(writeStringToFile(target.string(), "new"));
        EXPECT_EQ(readAll(target), "new");
        EXPECT_EQ(fs::status(target).permissions(), mode);
    }
}

TEST_F(FileRoutinesTest, WriteWithoutSeparatorUsesTheCurrentFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_TRUE(writeStringToFile("plain.txt", "here"));
    // The working folder is process-wide, so it is put back at once and later tests do not run
    // inside a folder that is about to be removed.
    fs::current_path(previous);
    EXPECT_EQ(readAll(dir / "plain.txt"), "here");
}

TEST_F(FileRoutinesTest, WriteFailures) {
    writeFile(dir / "file", "x");
    // The parent is a file, so the folder cannot be made.
    EXPECT_FALSE(writeStringToFile((dir / "file" / "inner.txt").string(), "y"));
    // The target is a folder, so it cannot be opened.
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(writeStringToFile((dir / "folder").string(), "y"));
    // An empty path names no file and must fail.
    EXPECT_FALSE(writeStringToFile("", "y"));
}

TEST_F(FileRoutinesTest, WriteReportsAFullDevice) {
    // /dev/full accepts an open but fails every write, which shows whether write errors reach the
    // result.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // 1 << 16 gives 65536 bytes of content.
    const std::string big(1 << 16, 'x');
    EXPECT_FALSE(writeStringToFile("/dev/full", big));
}

TEST_F(FileRoutinesTest, ReplacingAFileOnAFullDiskKeepsItWholeAndLeavesNothingBeside) {
    const bvtest::SmallDisk disk(dir.str());
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const fs::path stored = dir / "series" / "1.2.3";
    writeFile(stored, "the stored object");
    disk.fill((dir / "filler").string());
    // After disk.fill, the small mount has no room for 65536 new bytes; the write must fail while
    // the stored file keeps its old content and its folder gains no other entry.
    EXPECT_FALSE(writeStringToFile(stored.string(), std::string(1 << 16, 'y')));
    EXPECT_EQ(readAll(stored), "the stored object");
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(stored.parent_path())) {
        beside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"1.2.3"});
    // Through a link, the linked file is replaced and the link stays.
    fs::remove(dir / "filler");
    fs::create_symlink(stored, dir / "link");
    EXPECT_TRUE(writeStringToFile((dir / "link").string(), "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(readAll(stored), "new");
}

TEST_F(FileRoutinesTest, CopyFile) {
    // The source has a zero byte inside, so a copy that stopped at a zero would fail the
    // comparison.
    writeFile(dir / "src.bin", std::string("\x01\x00\x02", 3));
    EXPECT_TRUE(copyFile((dir / "src.bin").string(), (dir / "out" / "dst.bin").string()));
    EXPECT_EQ(readAll(dir / "out" / "dst.bin"), std::string("\x01\x00\x02", 3));

    // Equal paths succeed without touching anything, even for a missing file.
    EXPECT_TRUE(copyFile((dir / "nothing").string(), (dir / "nothing").string()));
    EXPECT_FALSE(fs::exists(dir / "nothing"));

    EXPECT_FALSE(copyFile((dir / "missing").string(), (dir / "x").string()));
    writeFile(dir / "empty", "");
    // An empty source counts as a failure and leaves no target behind.
    EXPECT_FALSE(copyFile((dir / "empty").string(), (dir / "y").string()));
    EXPECT_FALSE(fs::exists(dir / "y"));
    writeFile(dir / "blocker", "x");
    // The target's parent is a regular file, so its folder cannot be made.
    EXPECT_FALSE(copyFile((dir / "src.bin").string(), (dir / "blocker" / "z").string()));
}

TEST_F(FileRoutinesTest, CopyDirectoryCopiesTheTreeAndPassesOverEmptyFiles) {
    const fs::path source = dir / "src";
    writeFile(source / "top.dcm", "top");
    writeFile(source / "s1" / "a.dcm", "a");
    writeFile(source / "s1" / "s2" / "b.dcm", "b");
    writeFile(source / "s1" / "empty.dcm", "");
    writeFile(source / ".hidden" / "h.dcm", "h");

    const fs::path target = dir / "dst";
    ASSERT_TRUE(copyDirectory(source.string(), target.string()));
    EXPECT_EQ(readAll(target / "top.dcm"), "top");
    EXPECT_EQ(readAll(target / "s1" / "a.dcm"), "a");
    EXPECT_EQ(readAll(target / "s1" / "s2" / "b.dcm"), "b");
    // Empty files and dot-folders are left out of the copy, while ordinary nested folders are
    // recreated.
    EXPECT_FALSE(fs::exists(target / "s1" / "empty.dcm"));
    EXPECT_FALSE(fs::exists(target / ".hidden"));

    // With trailing slashes on both sides the result is the same.
    ASSERT_TRUE(copyDirectory(source.string() + "/", (dir / "dst2").string() + "/"));
    EXPECT_EQ(readAll(dir / "dst2" / "s1" / "s2" / "b.dcm"), "b");
    // Copying a folder onto itself reports success.
    EXPECT_TRUE(copyDirectory(source.string(), source.string()));
}

TEST_F(FileRoutinesTest, CopyDirectoryStopsWhenATargetFolderCannotBeMade) {
    const fs::path source = dir / "src";
    writeFile(source / "sub" / "a.dcm", "a");
    // A file already sits where the sub folder must go, so creating that folder fails and
    // copyDirectory returns false.
    writeFile(dir / "dst" / "sub", "a file where the folder should go");
    EXPECT_FALSE(copyDirectory(source.string(), (dir / "dst").string()));
}

TEST_F(FileRoutinesTest, ListFilesIsSortedPerFolderAndSkipsDotFolders) {
    const fs::path root = dir / "root";
    writeFile(root / "b.dcm", "b");
    writeFile(root / "a.dcm", "a");
    writeFile(root / "m" / "z.dcm", "z");
    writeFile(root / "m" / "c.dcm", "c");
    writeFile(root / ".git" / "config", "x");
    writeFile(root / ".dotfile", "d");
    fs::create_directory(root / "emptydir");
    // The link from m back to root would loop forever if followed; the expected list below holds
    // no path through loop, so the listing must not descend into it.
    fs::create_directory_symlink(root, root / "m" / "loop");
    // A FIFO (or a device, or a socket) is no file to read.
    ASSERT_EQ(::mkfifo((root / "m" / "pipe.dcm").c_str(), 0600), 0);

    std::vector<std::string> full;
    // With the trailing slash, full paths come out without a doubled separator; files are sorted
    // inside each folder, root's files come before m's, the .git folder is left out, .dotfile is
    // kept, and the FIFO is skipped.
    listFiles(root.string() + "/", full, true, true);
    const std::string r = root.string();
    EXPECT_EQ(full, (std::vector<std::string>{r + "/.dotfile", r + "/a.dcm", r + "/b.dcm",
                                              r + "/m/c.dcm", r + "/m/z.dcm"}));

    // Names are appended after what the vector already holds, so kept stays first.
    std::vector<std::string> names = {"kept"};
    listFiles(r, names, true, false);
    EXPECT_EQ(names,
              (std::vector<std::string>{"kept", ".dotfile", "a.dcm", "b.dcm", "c.dcm", "z.dcm"}));

    std::vector<std::string> flat;
    // With recursion off, only root's own files appear.
    listFiles(r, flat, false, false);
    EXPECT_EQ(flat, (std::vector<std::string>{".dotfile", "a.dcm", "b.dcm"}));

    std::vector<std::string> none;
    // An empty or missing folder adds nothing.
    listFiles("", none, true, true);
    listFiles((dir / "missing").string(), none, true, true);
    EXPECT_TRUE(none.empty());

    std::vector<std::string> folders;
    // .git is left out, and no entry from inside m appears.
    listSubdirectories(r + "/", folders);
    EXPECT_EQ(folders, (std::vector<std::string>{r + "/emptydir", r + "/m"}));
}

TEST_F(FileRoutinesTest, ListingMatchesTheSameOrderEveryTime) {
    for (int i = 0; i < 50; ++i) {
        // (i * 37) % 50 visits each of 0 to 49 once in a shuffled order, since 37 and 50 share no
        // factor: i = 1 gives f37 and i = 2 gives f24, so creation order differs from name order.
        writeFile(dir / ("f" + std::to_string((i * 37) % 50)), "x");
    }
    std::vector<std::string> first;
    std::vector<std::string> second;
    listFiles(dir.str(), first, false, false);
    listFiles(dir.str(), second, false, false);
    EXPECT_EQ(first.size(), 50u);
    EXPECT_EQ(first, second);
    // Sorting is plain string order, so f10 comes before f2.
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
}

TEST_F(FileRoutinesTest, UnreadableFolderIsPassedOver) {
    if (runningAsRoot()) {
        GTEST_SKIP() << "permissions do not apply to root";
    }
    writeFile(dir / "open" / "a", "a");
    writeFile(dir / "closed" / "b", "b");
    // Mode 0 makes the folder unreadable for a non-root user; the mode is restored before the
    // expectation, so TempDir can remove the folder even when the check fails.
    chmod((dir / "closed").c_str(), 0);
    std::vector<std::string> files;
    listFiles(dir.str(), files, true, false);
    chmod((dir / "closed").c_str(), 0755);
    EXPECT_EQ(files, std::vector<std::string>{"a"});
}

class SavePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // UserDefault is one instance for the whole process, so clearing the remembered save
        // folder gives each test the same start.
        cocos2d::UserDefault::getInstance()->setStringForKey("__savePath__", "");
    }
    // Removing the provider keeps the recorded lambda, which captures this, from outliving the
    // fixture.
    void TearDown() override { platform::setFileDialogProvider(nullptr); }

    void answerWith(std::optional<std::string> answer) {
        requests.clear();
        // The lambda copies the answer and records every request, so a test can check both what
        // was asked and how often.
        platform::setFileDialogProvider([this, answer](const platform::FileDialogRequest& r) {
            requests.push_back(r);
            return answer;
        });
    }

    std::vector<platform::FileDialogRequest> requests;
};

TEST_F(SavePathTest, FileModeAsksToSaveAndOverwrite) {
    answerWith(std::string("/data/out.zip"));
    EXPECT_EQ(chooseSavePath(true), "/data/out.zip");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, platform::FileDialogKind::SaveFile);
    EXPECT_EQ(requests[0].filterName, "All Files");
    EXPECT_EQ(requests[0].filterPattern, "*.*");
    EXPECT_TRUE(requests[0].confirmOverwrite);
    // File mode leaves the remembered folder untouched.
    EXPECT_EQ(cocos2d::UserDefault::getInstance()->getStringForKey("__savePath__", ""), "");

    answerWith(std::nullopt);
    // A cancelled dialog gives an empty path.
    EXPECT_EQ(chooseSavePath(true), "");
}

TEST_F(SavePathTest, FolderModeStartsAtAndRemembersTheLastFolder) {
    auto* defaults = cocos2d::UserDefault::getInstance();
    // The answer holds non-ASCII UTF-8 bytes, to check that the path is stored and returned byte
    // for byte.
    answerWith(std::string("/data/\xE4\xB8\xAD"));
    EXPECT_EQ(chooseSavePath(false), "/data/\xE4\xB8\xAD");
    EXPECT_EQ(defaults->getStringForKey("__savePath__", ""), "/data/\xE4\xB8\xAD");

    answerWith(std::string("/other"));
    EXPECT_EQ(chooseSavePath(false), "/other");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, platform::FileDialogKind::ChooseFolder);
    EXPECT_EQ(requests[0].title, "Choose Path to Save:");
    // The second dialog starts in the folder the first answer chose.
    EXPECT_EQ(requests[0].startFolder, "/data/\xE4\xB8\xAD");

    // A cancel leaves the remembered folder as it was.
    answerWith(std::nullopt);
    EXPECT_EQ(chooseSavePath(false), "");
    EXPECT_EQ(defaults->getStringForKey("__savePath__", ""), "/other");
}

TEST_F(SavePathTest, WithoutDisplayOrProviderTheDialogsCancel) {
    // Both display variables are removed and TearDown left no provider, so no dialog can open and
    // each call returns empty.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(chooseSavePath(true), "");
    EXPECT_EQ(chooseSavePath(false), "");
}

}  // namespace
