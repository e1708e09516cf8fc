// A busy site's resends, run on the real program in a virtual display of its own
// (bench/resend_program.py drives it): with the example patient's study list on show, two storescu
// processes resend images the library already holds, over real associations on loopback, for a
// while, with changed versions of some of them mixed in. Figures: the refusals of resends equal
// to what the library keeps (goal: none), the objects whose file in the library, once the next
// start has filed what the quit left, is not the content acknowledged last (goal: none), the
// program's resident memory before and at its peak (goal: less than 100 MB of growth), the most
// copies waiting beside their images at any sample (goal: a few thousand at most), the quit's time
// (goal: 2 s at most) and the next start's time to its home screen (goal: 2 s at most) beside the
// first start's in the same run. BV_RESEND_IMAGES (default 1,000) and BV_RESEND_SECONDS (default
// 60) size the run; the images are kept between runs. With BV_RESEND_MINIMIZED_SECONDS the
// program's window is minimized for that long in the middle of the resends (its frames stop), and
// the run also reports what was acknowledged, refused and filed while it was.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/bench/DriverScript.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/SmokeRun.h"

namespace {

std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

void BM_ResendWhileTheStudyListIsShown(benchmark::State& state) {
    const benchsupport::KeptFolder kept("bv-resend-bench");
    const std::filesystem::path& folder = kept.path();
    std::filesystem::remove_all(folder / "resend");
    const std::string images = setting("BV_RESEND_IMAGES", "1000");
    const std::string seconds = setting("BV_RESEND_SECONDS", "60");
    const std::string minimized = setting("BV_RESEND_MINIMIZED_SECONDS", "0");
    const bool minimizing = std::atof(minimized.c_str()) > 0.0;
    for (auto _ : state) {
        const auto deadline =
            std::chrono::steady_clock::now() + benchsupport::DriverScript::limit();
        benchsupport::DriverScript driver;
        if (!driver.start({"python3", std::string(BV_SOURCE_DIR) + "/bench/resend_program.py",
                           BV_PROGRAM_PATH, folder.string(), images, seconds, minimized})) {
            state.SkipWithError("the driver did not start");
            break;
        }
        double start = -1.0;
        double before = 0.0;
        double peak = 0.0;
        double end = 0.0;
        int copies = -1;
        int acknowledged = 0;
        int refused = 0;
        double resentFor = 0.0;
        double quit = -1.0;
        double next = -1.0;
        int equalRefused = -1;
        int equalResent = 0;
        int versions = 0;
        int older = -1;
        double minimizedFor = -1.0;
        int minimizedAcknowledged = 0;
        int minimizedRefused = 0;
        int minimizedFiled = 0;
        int minimizedWaiting = 0;
        std::string text;
        while (driver.readLine(text, deadline)) {
            const char* line = text.c_str();
            std::sscanf(line, "start %lf", &start);
            std::sscanf(line, "rss %lf %lf %lf", &before, &peak, &end);
            std::sscanf(line, "copies %d", &copies);
            std::sscanf(line, "resent %d %d %lf", &acknowledged, &refused, &resentFor);
            std::sscanf(line, "quit %lf", &quit);
            std::sscanf(line, "next %lf", &next);
            std::sscanf(line, "equal_refused %d %d", &equalRefused, &equalResent);
            std::sscanf(line, "versions %d", &versions);
            std::sscanf(line, "older %d", &older);
            std::sscanf(line, "minimized %lf %d %d %d %d", &minimizedFor, &minimizedAcknowledged,
                        &minimizedRefused, &minimizedFiled, &minimizedWaiting);
            std::fprintf(stderr, "%s\n", line);
        }
        const std::string error = driver.rowError(
            deadline, next >= 0.0 && older >= 0 && (!minimizing || minimizedFor >= 0.0));
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(resentFor);
        state.counters["rss_before_MB"] = before;
        state.counters["rss_peak_MB"] = peak;
        state.counters["rss_growth_MB"] = peak - before;
        state.counters["rss_growth_goal_MB"] = 100.0;
        state.counters["copies_waiting_most"] = copies;
        state.counters["resent_acknowledged"] = acknowledged;
        state.counters["resent_refused"] = refused;
        state.counters["resent_per_s"] = resentFor > 0.0 ? acknowledged / resentFor : 0.0;
        state.counters["equal_resent"] = equalResent;
        state.counters["equal_refused"] = equalRefused;
        state.counters["equal_refused_goal"] = 0;
        state.counters["changed_objects"] = versions;
        state.counters["older_content_objects"] = older;
        state.counters["older_content_goal"] = 0;
        state.counters["quit_s"] = quit;
        state.counters["next_start_s"] = next;
        state.counters["first_start_s"] = start;
        state.counters["goal_s"] = 2.0;
        if (minimizing) {
            state.counters["minimized_s"] = minimizedFor;
            state.counters["minimized_acknowledged"] = minimizedAcknowledged;
            state.counters["minimized_refused"] = minimizedRefused;
            state.counters["minimized_filed"] = minimizedFiled;
            state.counters["minimized_waiting_at_restore"] = minimizedWaiting;
        }
    }
    std::filesystem::remove_all(folder / "resend");
}

BENCHMARK(BM_ResendWhileTheStudyListIsShown)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BV_BENCHMARK_MAIN();
