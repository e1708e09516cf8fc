#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace benchsupport {

// The display reporter the command line asks for, keeping the rows that reported an error (a
// program that crashed or never reached its screen, a wait that gave up), so that a benchmark
// whose row failed fails its run and not only its printout.
class RowErrorReporter : public benchmark::BenchmarkReporter {
public:
    RowErrorReporter() : display_(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failed_.push_back(run.benchmark_name() + ": " + run.error_message);
            }
        }
        display_->ReportRuns(runs);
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
