// A benchmark's main fails when one of its rows reported an error, and names the row and its
// message, so that the smoke run of the test command fails with it; a row skipped for what the
// machine lacks shows its reason and fails nothing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/WaitLimit.h"

namespace {

struct RowsCase {
    const char* name;
    const char* filter;
    int status;
    bool namesFailure;
    bool namesSkip;
};

void PrintTo(const RowsCase& rows, std::ostream* os) {
    *os << rows.filter;
}

class BenchExitStatus : public ::testing::TestWithParam<RowsCase> {};

TEST_P(BenchExitStatus, FailsExactlyWhenARowReportedAnError) {
    const RowsCase& rows = GetParam();
    std::string output;
    int status = -1;
    {
        const bvtest::WaitLimit limit("the two-row benchmark to end");
        status = bvtest::ChildProcess::run(
            {BV_ROW_OUTCOME_BENCH, std::string("--benchmark_filter=") + rows.filter}, output);
    }
    EXPECT_EQ(status, rows.status) << output;
    const std::string named =
        "FAILED BM_ReportsAnError/iterations:1: the program did not reach the screen";
    EXPECT_EQ(output.find(named) != std::string::npos, rows.namesFailure) << output;
    const std::string skipped = "BM_SkipsOnThisMachine/iterations:1 SKIPPED: no display to draw in";
    EXPECT_EQ(output.find(skipped) != std::string::npos, rows.namesSkip) << output;
    EXPECT_EQ(output.find("ERROR OCCURRED: 'skipped"), std::string::npos) << output;
    EXPECT_NE(output.find("load average at end"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BenchExitStatus,
    ::testing::Values(RowsCase{"OnlyTheCompletingRow", "BM_Completes", 0, false, false},
                      RowsCase{"OnlyTheFailingRow", "BM_ReportsAnError", 1, true, false},
                      RowsCase{"OnlyTheSkippedRow", "BM_SkipsOnThisMachine", 0, false, true},
                      RowsCase{"AllRows", ".", 1, true, true}),
    [](const ::testing::TestParamInfo<RowsCase>& info) { return std::string(info.param.name); });

}  // namespace
