// The program's cost while nothing on its screen changes, the real program run whole in a
// virtual display (bench/idle_program.py brings it to the screen and holds it there): its
// processor time over a quiet spell on the home screen (three patients), on the home screen of a
// nearly empty library (whose prompts animate: the reference of a screen that does change) and
// with the example volume in three MPR cells, as a share of one core. Beside it, from the same
// spell, the X server's share (what drawn frames cost it) and the goal, 2 % of one core. Before the
// spell the program is given up to a minute to finish what the screen started (thumbnails, caches,
// list animations): the spell starts after three seconds in a row under 5 % each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/bench/DriverScript.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/RowWait.h"
#include "tests/support/bench/SmokeRun.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoalPercent = 2.0;
constexpr double kSettledPercent = 5.0;
constexpr auto kSettleBound = std::chrono::seconds(60);
constexpr int kSettledSeconds = 3;
constexpr auto kSpell = std::chrono::seconds(10);

// User and system time of a process and its threads, in seconds; negative once it is gone.
double processorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return -1.0;
    }
    // The name in parentheses may hold spaces: count fields after its closing one.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            user = std::stoull(field);
        } else if (i == 15) {
            system = std::stoull(field);
        }
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// The program's and the X server's process ids, once the driver says the screen is shown.
bool waitReady(benchsupport::DriverScript& driver,
               benchsupport::DriverScript::Clock::time_point deadline, pid_t& program,
               pid_t& xserver) {
    std::string line;
    while (driver.readLine(line, deadline)) {
        int a = 0;
        int b = 0;
        if (std::sscanf(line.c_str(), "ready %d %d", &a, &b) == 2) {
            program = a;
            xserver = b;
            return true;
        }
    }
    return false;
}

// Share of one core that `pid` used over `spell`; negative when it ended meanwhile.
double percentOver(pid_t pid, std::chrono::seconds spell) {
    const double before = processorSeconds(pid);
    const auto started = Clock::now();
    std::this_thread::sleep_for(spell);
    const double after = processorSeconds(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    return before < 0.0 || after < 0.0 ? -1.0 : 100.0 * (after - before) / wall;
}

void BM_IdleScreen(benchmark::State& state, const std::string& screen) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bv-idle-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    for (auto _ : state) {
        // Up to the program's close, the whole run of the driver.
        const auto deadline = Clock::now() + benchsupport::DriverScript::limit();
        benchsupport::DriverScript driver;
        pid_t program = -1;
        pid_t xserver = -1;
        const std::string script = std::string(BV_SOURCE_DIR) + "/bench/idle_program.py";
        if (!driver.start({"python3", script, BV_PROGRAM_PATH, folder.string(), screen}) ||
            !waitReady(driver, deadline, program, xserver)) {
            state.SkipWithError(
                driver.timedOut()
                    ? benchsupport::waitedFor("the program to reach the screen",
                                              benchsupport::DriverScript::limit())
                          .c_str()
                    : "the program did not reach the screen (see the driver's output)");
            break;
        }
        // The smoke run only checks that the program reaches the screen, settles and closes.
        const bool smoke = benchsupport::smokeRun();
        const auto settleEnd =
            Clock::now() + (smoke ? std::chrono::seconds(5) : std::chrono::seconds(kSettleBound));
        for (int quiet = 0; quiet < kSettledSeconds && Clock::now() < settleEnd;) {
            quiet = percentOver(program, std::chrono::seconds(1)) < kSettledPercent ? quiet + 1 : 0;
        }
        const double programBefore = processorSeconds(program);
        const double xBefore = processorSeconds(xserver);
        const auto started = Clock::now();
        std::this_thread::sleep_for(smoke ? std::chrono::seconds(1) : kSpell);
        const double programAfter = processorSeconds(program);
        const double xAfter = processorSeconds(xserver);
        const double wall = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(wall);
        // The driver closes the program at the line.
        const bool closed = driver.write("\n") && driver.finish(deadline);
        if (programBefore < 0.0 || programAfter < 0.0 || !closed) {
            state.SkipWithError(
                driver.timedOut() ? benchsupport::waitedFor("the program's close",
                                                            benchsupport::DriverScript::limit())
                                        .c_str()
                                  : "the program ended during the spell or did not close cleanly");
            break;
        }
        state.counters["program_percent_of_core"] = 100.0 * (programAfter - programBefore) / wall;
        state.counters["xserver_percent_of_core"] = 100.0 * (xAfter - xBefore) / wall;
        state.counters["goal_percent_of_core"] = kGoalPercent;
    }
    std::filesystem::remove_all(folder);
}

BENCHMARK_CAPTURE(BM_IdleScreen, home, std::string("home"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleScreen, home_prompts, std::string("home-prompts"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleScreen, mpr, std::string("mpr"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BV_BENCHMARK_MAIN();
