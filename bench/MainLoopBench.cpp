// The longest pass of the real program's main loop while it works, run whole in a virtual display
// (bench/busy_program.py drives it): with the example patient's study list on show, it receives
// 1,000 images through its node, 20 deflated objects whose data set inflates to megabytes of zero
// bytes, and a discovery flood of new application ids from 200 sockets, until every image is
// filed. Beside it, from the same run, the longest pass of a quiet spell on the same screen, and
// the goal: no pass over 100 ms. The program writes every pass longer than a frame to the file
// BRIMVALE_PASS_LOG names.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/bench/DriverScript.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/SmokeRun.h"

namespace {

constexpr double kGoalMilliseconds = 100.0;

void BM_MainLoopWhileReceiving(benchmark::State& state) {
    // The series the driver writes are kept here between runs; only the program's folder is new.
    const benchsupport::KeptFolder kept("bv-main-loop-bench");
    const std::filesystem::path& folder = kept.path();
    std::filesystem::remove_all(folder / "busy");
    for (auto _ : state) {
        const auto deadline =
            std::chrono::steady_clock::now() + benchsupport::DriverScript::limit();
        benchsupport::DriverScript driver;
        if (!driver.start({"python3", std::string(BV_SOURCE_DIR) + "/bench/busy_program.py",
                           BV_PROGRAM_PATH, folder.string()})) {
            state.SkipWithError("the driver did not start");
            break;
        }
        double quiet = -1.0;
        double busy = -1.0;
        double seconds = 0.0;
        int quietPasses = 0;
        int busyPasses = 0;
        int filed = 0;
        int answered = 0;
        int refused = 0;
        std::string text;
        while (driver.readLine(text, deadline)) {
            const char* line = text.c_str();
            std::sscanf(line, "quiet %lf %d", &quiet, &quietPasses);
            std::sscanf(line, "busy %lf %d %lf", &busy, &busyPasses, &seconds);
            std::sscanf(line, "filed %d", &filed);
            std::sscanf(line, "hostile answered %d refused %d", &answered, &refused);
            std::fprintf(stderr, "%s\n", line);
        }
        const std::string error = driver.rowError(deadline, busy >= 0.0);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["busy_longest_pass_ms"] = busy;
        state.counters["busy_passes_over_a_frame"] = busyPasses;
        state.counters["quiet_longest_pass_ms"] = quiet;
        state.counters["quiet_passes_over_a_frame"] = quietPasses;
        state.counters["goal_ms"] = kGoalMilliseconds;
        state.counters["images_filed"] = filed;
        state.counters["hostile_answered"] = answered;
        state.counters["hostile_refused"] = refused;
    }
    std::filesystem::remove_all(folder / "busy");
}

BENCHMARK(BM_MainLoopWhileReceiving)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BV_BENCHMARK_MAIN();
