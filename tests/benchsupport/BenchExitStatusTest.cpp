// A benchmark's main fails when one of its rows reported an error, and names the row and its
// message, so that the smoke run of the test command fails with it.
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
    EXPECT_NE(output.find("load average at end"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BenchExitStatus,
    ::testing::Values(RowsCase{"OnlyTheCompletingRow", "BM_Completes", 0, false},
                      RowsCase{"OnlyTheFailingRow", "BM_ReportsAnError", 1, true},
                      RowsCase{"BothRows", ".", 1, true}),
    [](const ::testing::TestParamInfo<RowsCase>& info) { return std::string(info.param.name); });

}  // namespace
