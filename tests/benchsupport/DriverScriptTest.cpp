// The benchmarks' wait on the script that drives the whole program: lines read to its end, and a
// driver that stalls given up at the deadline with everything it started.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/support/bench/DriverScript.h"
#include "tests/support/lib/WaitLimit.h"

namespace {

using benchsupport::DriverScript;

DriverScript::Clock::time_point inWaitLimit() {
    return DriverScript::Clock::now() + bvtest::kWaitLimit;
}

DriverScript::Clock::time_point soon() {
    return DriverScript::Clock::now() + std::chrono::milliseconds(200);
}

// Gone, or a zombie nobody reaped yet: it runs no more.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return true;
    }
    const std::size_t name = text.rfind(')');
    return name == std::string::npos || text.size() < name + 3 || text[name + 2] == 'Z' ||
           text[name + 2] == 'X';
}

TEST(DriverScript, ReadsEachLineToTheEndAndTheStatusOfItsExit) {
    DriverScript driver;
    ASSERT_TRUE(driver.start({"sh", "-c", "echo ready 1 2; read answer; printf 'closed\\nlast'"}));
    const bvtest::WaitLimit limit("the driver's lines and its end");
    std::string line;
    ASSERT_TRUE(driver.readLine(line, inWaitLimit()));
    EXPECT_EQ(line, "ready 1 2");
    ASSERT_TRUE(driver.write("\n"));
    ASSERT_TRUE(driver.readLine(line, inWaitLimit()));
    EXPECT_EQ(line, "closed");
    ASSERT_TRUE(driver.readLine(line, inWaitLimit()));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(driver.readLine(line, inWaitLimit()));
    EXPECT_TRUE(driver.finish(inWaitLimit()));
    EXPECT_FALSE(driver.timedOut());

    DriverScript failing;
    ASSERT_TRUE(failing.start({"sh", "-c", "exit 3"}));
    EXPECT_FALSE(failing.finish(inWaitLimit()));
    EXPECT_FALSE(failing.timedOut());
}

TEST(DriverScript, GivesUpAStalledDriverAtTheDeadlineAndEndsWhatItStarted) {
    DriverScript driver;
    ASSERT_TRUE(driver.start({"sh", "-c", "sleep 600 & echo $!; wait"}));
    std::string line;
    {
        const bvtest::WaitLimit limit("the driver's first line");
        ASSERT_TRUE(driver.readLine(line, inWaitLimit()));
    }
    const pid_t started = std::stoi(line);
    {
        const bvtest::WaitLimit limit("a read that gives up at its deadline");
        EXPECT_FALSE(driver.readLine(line, soon()));
    }
    EXPECT_TRUE(driver.timedOut());
    {
        const bvtest::WaitLimit limit("the end of a driver that does not end");
        EXPECT_FALSE(driver.finish(soon()));
    }
    EXPECT_TRUE(bvtest::waitUntil([started] { return ended(started); }))
        << "the program the driver started outlived it";
}

struct RowErrorCase {
    const char* script;
    bool figures;
    // Whether the driver outlives a deadline that comes soon.
    bool stalls;
    // What the row's error starts with; empty for none.
    const char* error;
};

// The row of a driver's run fails when the driver failed, gave no figures or outlived the
// deadline, saying which; a run that ended well with its figures reports nothing.
TEST(DriverScript, SaysWhyTheRowOfARunFails) {
    const RowErrorCase cases[] = {
        {"exit 0", true, false, ""},
        {"exit 0", false, false, "the driver failed"},
        {"exit 3", true, false, "the driver failed"},
        {"sleep 600", true, true, "waited "},
    };
    for (const RowErrorCase& run : cases) {
        SCOPED_TRACE(std::string(run.script) + (run.figures ? " with figures" : " without"));
        DriverScript driver;
        ASSERT_TRUE(driver.start({"sh", "-c", run.script}));
        const bvtest::WaitLimit limit("the driver's end or the deadline's");
        const std::string error = driver.rowError(run.stalls ? soon() : inWaitLimit(), run.figures);
        EXPECT_EQ(error.rfind(run.error, 0), 0u) << error;
        EXPECT_EQ(error.empty(), std::string(run.error).empty()) << error;
    }
}

}  // namespace
