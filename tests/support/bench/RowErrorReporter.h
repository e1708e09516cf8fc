#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace benchsupport {

// What marks the message of a row that cannot run on this machine (VTK's references without a
// display): Google Benchmark 1.7 ends a row early only with an error, so skipRow reports one
// with this mark, and the reporter lists the row as skipped, with its reason, not as failed.
constexpr const char* kSkipMark = "skipped: ";

// Ends the row without figures for a reason of the machine it runs on; the run does not fail
// for it. Call it before the row's loop, as SkipWithError.
inline void skipRow(benchmark::State& state, const std::string& reason) {
    state.SkipWithError((kSkipMark + reason).c_str());
}

// The display reporter the command line asks for, keeping the rows that reported an error (a
// program that crashed or never reached its screen, a wait that gave up), so that a benchmark
// whose row failed fails its run and not only its printout. A skipped row (skipRow) is shown
// with its reason instead of as an error, and fails nothing.
class RowErrorReporter : public benchmark::BenchmarkReporter {
public:
    RowErrorReporter() : display_(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            const std::string& message = run.error_message;
            if (run.error_occurred && message.rfind(kSkipMark, 0) == 0) {
                std::printf("%s SKIPPED: %s\n", run.benchmark_name().c_str(),
                            message.c_str() + std::strlen(kSkipMark));
                continue;
            }
            if (run.error_occurred) {
                failed_.push_back(run.benchmark_name() + ": " + message);
            }
            shown.push_back(run);
        }
        std::fflush(stdout);
        display_->ReportRuns(shown);
    }

    void Finalize() override { display_->Finalize(); }

    // Each failed row's name and message.
    const std::vector<std::string>& failed() const { return failed_; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> display_;
    std::vector<std::string> failed_;
};

// Runs the rows the command line chose; the main's exit status: 0 when no row reported an
// error, else 1 after naming each failed row and its message on standard error.
inline int runRows() {
    RowErrorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    for (const std::string& row : reporter.failed()) {
        std::fprintf(stderr, "FAILED %s\n", row.c_str());
    }
    std::fflush(stderr);
    return reporter.failed().empty() ? 0 : 1;
}

}  // namespace benchsupport
