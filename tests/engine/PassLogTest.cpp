/*
 * Tests a log of timed passes. An open log counts and tracks every recorded pass but writes a line
 * only for those longer than a frame. Close appends a summary line with the count and the longest
 * pass. A log that was never opened ignores records.
 */
#include "engine/platform/PassLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/lib/TempDir.h"

using cocos2d::PassLog;

namespace {

// Reads the whole file into one string, so a test can search the written lines and print them when
// an expectation fails.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Only passes longer than a frame are written as they end; the close names the count and the
// longest, short passes included.
TEST(PassLogTest, WritesThePassesLongerThanAFrameAndClosesWithTheLongest) {
    bvtest::TempDir dir;
    const std::filesystem::path file = dir.path() / "passes.txt";
    PassLog log;
    ASSERT_TRUE(log.open(file.string()));
    const auto start = PassLog::Clock::now();
    const auto at = [start](int ms) { return start + std::chrono::milliseconds(ms); };
    // The passes last 5, 40 and 16 ms, so only the 40 ms pass exceeds a frame; 16 ms is at or
    // under the threshold and is not written.
    log.record(at(0), at(5));
    log.record(at(100), at(140));
    log.record(at(200), at(216));
    EXPECT_EQ(log.passes(), 3);
    EXPECT_DOUBLE_EQ(log.longestMilliseconds(), 40.0);
    log.close();
    const std::string text = contentsOf(file);
    // The search includes the line break and the summary, so the 40 ms line must come directly
    // before the closing line.
    EXPECT_NE(text.find(" 40.0\npasses 3 longest 40.0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(" 5.0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(" 16.0\n"), std::string::npos) << text;
}

TEST(PassLogTest, AClosedLogKeepsNothing) {
    PassLog log;
    const auto now = PassLog::Clock::now();
    log.record(now, now + std::chrono::seconds(1));
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(log.passes(), 0);
}
