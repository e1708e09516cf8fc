#include "dcmsdk/DcmFilePlacer.h"

#include "tests/support/lib/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

namespace {

using dcmSDK::DcmFilePlacer;

// Two files are the same bytes only when both are regular files holding them; each identity tells
// which file was read through the descriptor the comparison opened, and is left as it was for a
// file the comparison did not open (the held file is opened first).
TEST(DcmFilePlacerTest, SameBytesTellsWhetherAndWhichRegularFilesItRead) {
    const bvtest::TempDir folder;
    const std::string path = folder.str();
    std::ofstream(path + "image") << "the same bytes";
    std::ofstream(path + "copy") << "the same bytes";
    std::ofstream(path + "changed") << "the same bytez";
    std::ofstream(path + "longer") << "the same bytes, and more";
    ASSERT_EQ(mkfifo((path + "pipe").c_str(), 0600), 0);
    const struct {
        const char* source;
        const char* held;
        bool equal;
        bool sourceRead;
        bool heldRead;
    } cases[] = {
        {"copy", "image", true, true, true},      {"changed", "image", false, true, true},
        {"longer", "image", false, true, true},   {"pipe", "image", false, false, true},
        {"missing", "image", false, false, true}, {"copy", "pipe", false, false, false},
        {"copy", "missing", false, false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.source) + " against " + test.held);
        DcmFilePlacer::Identity source;
        DcmFilePlacer::Identity held;
        EXPECT_EQ(DcmFilePlacer::sameBytes(path + test.source, path + test.held, source, held),
                  test.equal);
        DcmFilePlacer::Identity expected;
        if (test.sourceRead) {
            ASSERT_TRUE(DcmFilePlacer::identityOf(path + test.source, expected));
        }
        EXPECT_TRUE(source == expected);
        expected = DcmFilePlacer::Identity();
        if (test.heldRead) {
            ASSERT_TRUE(DcmFilePlacer::identityOf(path + test.held, expected));
        }
        EXPECT_TRUE(held == expected);
    }
}

}  // namespace
