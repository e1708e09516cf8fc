/*
 * Checks that the cache writer puts bytes into a second file beside the target and moves them over
 * the target only on commit. While a write is open, readers of the target still see its earlier
 * content. A writer dropped without commit leaves no file behind. A writer that cannot open fails
 * every later step. A write cut short by the file size limit keeps the earlier target and removes
 * the other file.
 */
#include "imagesdk/io/CacheFileWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/lib/TempDir.h"
#include "tests/support/lib/WaitLimit.h"

using isImageSDK::CacheFileWriter;

namespace {

// Reads the whole file as bytes; a missing file gives an empty string, because the failed stream
// yields no characters.
std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Folder entries come in no set order, so the tests compare only counts or one-element lists.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(CacheFileWriterTest, FileAppearsWhole) {
    bvtest::TempDir dir;
    const std::filesystem::path path = dir / "1.raw";
    // Seeds an earlier file so the test can tell when the new bytes replace it.
    std::ofstream(path) << "old";
    {
        CacheFileWriter writer(path.string());
        ASSERT_TRUE(writer.isOpen());
        EXPECT_TRUE(writer.write("new ", 4));
        EXPECT_TRUE(writer.write("bytes", 5));
        // Until commit readers still find the earlier file.
        EXPECT_EQ(contentOf(path), "old");
        // The target plus the writer's own file beside it, which commit must remove or rename.
        EXPECT_EQ(namesIn(dir.path()).size(), 2u);
        EXPECT_TRUE(writer.commit());
    }
    // The scope end ran the destructor after commit, and it must not undo the commit.
    EXPECT_EQ(contentOf(path), "new bytes");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"1.raw"});
}

TEST(CacheFileWriterTest, AbandonedWriteLeavesNothing) {
    bvtest::TempDir dir;
    {
        CacheFileWriter writer((dir / "1.prebin").string());
        ASSERT_TRUE(writer.isOpen());
        EXPECT_TRUE(writer.write("partial", 7));
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(CacheFileWriterTest, UnwritableFolderFailsEveryStep) {
    bvtest::TempDir dir;
    // The parent folder does not exist, so opening fails before any byte is written.
    CacheFileWriter writer((dir / "missing" / "1.raw").string());
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(writer.write("x", 1));
    EXPECT_FALSE(writer.commit());
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// A full disk: the file size limit makes the write fail part way, in a child process so that
// the limit stays there.
TEST(CacheFileWriterTest, FailedWriteKeepsTheEarlierFileAndRemovesTheTemporaryOne) {
    bvtest::TempDir dir;
    const std::filesystem::path path = dir / "1.raw";
    std::ofstream(path) << "old";
    // The child takes the size limit; the parent's later file checks and other tests run without
    // it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring SIGXFSZ makes a write past the limit return an error instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        // A 1000-byte limit against 4000 bytes makes the write stop part way.
        const rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string bytes(4000, 'v');
        CacheFileWriter writer(path.string());
        const bool written = writer.isOpen() && writer.write(bytes.data(), bytes.size());
        const bool committed = writer.commit();
        // Exit code 0 only when both the write and the commit failed; _exit skips the exit
        // handlers of the forked copy of the test runner.
        _exit(!written && !committed ? 0 : 1);
    }
    int status = 0;
    {
        const bvtest::WaitLimit limit("the writing child's end");
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    // A child killed by a signal fails here rather than on its exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"1.raw"});
}

}  // namespace
