#include "platform/RegularFile.h"

#include "tests/support/lib/PipeRescue.h"
#include "tests/support/lib/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A regular file (or a link to one) opens for reading; a FIFO nobody writes, a folder and a
// device are refused for their type without being waited on; a missing path is refused for
// being missing.
TEST(RegularFileTest, OpensOnlyRegularFilesAndNeverWaits) {
    bvtest::TempDir dir;
    std::ofstream(dir / "file.dcm") << "DICM";
    fs::create_symlink(dir / "file.dcm", dir / "link.dcm");
    ASSERT_EQ(::mkfifo((dir / "pipe.dcm").c_str(), 0600), 0);
    fs::create_symlink(dir / "pipe.dcm", dir / "pipe-link.dcm");
    fs::create_directory(dir / "folder");
    const struct {
        std::string path;
        bool opens;
        bool notRegular;
    } cases[] = {
        {(dir / "file.dcm").string(), true, false},
        {(dir / "link.dcm").string(), true, false},
        {(dir / "pipe.dcm").string(), false, true},
        {(dir / "pipe-link.dcm").string(), false, true},
        {(dir / "folder").string(), false, true},
        {"/dev/zero", false, true},
        {(dir / "missing.dcm").string(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        bool notRegular = !c.notRegular;
        int fd = -1;
        std::FILE* stream = nullptr;
        EXPECT_TRUE(bvtest::returnsWithoutWriter((dir / "pipe.dcm").string(), [&] {
            fd = platform::openRegularFile(c.path, &notRegular);
            stream = platform::openRegularFileStream(c.path);
        }));
        EXPECT_EQ(fd >= 0, c.opens);
        EXPECT_EQ(stream != nullptr, c.opens);
        EXPECT_EQ(notRegular, c.notRegular);
        if (fd >= 0) {
            char bytes[4] = {};
            EXPECT_EQ(::read(fd, bytes, sizeof(bytes)), 4);
            EXPECT_EQ(std::string(bytes, 4), "DICM");
            ::close(fd);
        }
        if (stream != nullptr) {
            std::fclose(stream);
        }
    }
}

}  // namespace
