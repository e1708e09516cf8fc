// A night minimized: 8 storescu processes send 30,000 new objects (BV_MINIMIZED_OBJECTS; 400 in
// the smoke run) to the task service's node while the main loop runs no frame, as a minimized
// window runs none, and then the frames come back, as at the restore. The database, its node and
// a home list (the screen's own row model, fed as the screen feeds it: announcements, and a list
// read anew when the database asks for it) run in this process, with the study list's rows asked
// for as while a study list is shown. Figures: the resident memory's growth over the start of the
// row while the frames stopped and at the restore (goal: under 30 MB), and what of it is live once
// the allocator has given back what it keeps (malloc_trim), the longest main-loop pass
// after the restore (goal: 100 ms at most) and the time until the home list counts every object,
// beside the same run with the frames running throughout. The objects are kept between runs.
#include "app/PatientRows.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "studydb/LibraryCallbacks.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dicomDB.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/NodeSenders.h"
#include "tests/support/bench/SmokeRun.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/NSDBUtil.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int kSenders = 8;

int objectCount() {
    if (benchsupport::smokeRun()) {
        return 400;
    }
    const char* value = std::getenv("BV_MINIMIZED_OBJECTS");
    const int count = value != nullptr ? std::atoi(value) : 0;
    return count > 0 ? count : 30000;
}

std::string& workFolder() {
    static std::string folder;
    return folder;
}

// The objects in 8 folders, one per sender: 4 patients with 2 series each, 16 x 16 slices.
const std::string& sourceFolder() {
    static const benchsupport::KeptFolder kept("bv-minimized-bench");
    static const std::string folder = [] {
        const int count = objectCount();
        const std::string root = (kept.path() / ("source-" + std::to_string(count))).string() + "/";
        const std::string done = root + "complete";
        if (fs::exists(done)) {
            return root;
        }
        fs::remove_all(root);
        benchsupport::writeSenderFolders(root, kSenders, count, 16, "Night",
                                         "1.2.826.0.1.3680043.9.51");
        std::ofstream(done) << "ok";
        return root;
    }();
    return folder;
}

// The senders of the source folders, with their logs in the work folder.
const benchsupport::StorescuSenders& senders() {
    static const benchsupport::StorescuSenders kept(sourceFolder(), workFolder());
    return kept;
}

double residentMegabytes() {
    long pages = 0;
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// The resident memory's peak, sampled every millisecond on a thread of its own, so that a peak
// inside one long main-loop pass counts too: for the sending, then for the restore.
class PeakSampler {
public:
    PeakSampler() : thread_([this] { run(); }) {}
    ~PeakSampler() {
        phase_.store(kDone);
        thread_.join();
    }
    PeakSampler(const PeakSampler&) = delete;
    PeakSampler& operator=(const PeakSampler&) = delete;

    void restoreBegins() { phase_.store(kRestore); }
    double sending() const { return peaks_[kSending].load(); }
    double restore() const { return peaks_[kRestore].load(); }

private:
    enum Phase { kSending = 0, kRestore = 1, kDone = 2 };

    void run() {
        for (int phase = phase_.load(); phase != kDone; phase = phase_.load()) {
            const double now = residentMegabytes();
            if (now > peaks_[phase].load()) {
                peaks_[phase].store(now);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<int> phase_{kSending};
    std::atomic<double> peaks_[2] = {0.0, 0.0};
    std::thread thread_;
};

// The home screen's rows as the screen keeps them, without a window.
class HomeList {
public:
    explicit HomeList(dicomDB* db) : db_(db) {
        auto* centre = NSUI::NSNotificationCenter::getInstance();
        centre->addObserver(
            this, nullptr,
            [this](cocos2d::Ref*, unsigned, NSUI::NSNotificationData* data) {
                const std::string text = data != nullptr ? data->stringValue : std::string();
                if (text.empty()) {
                    rows_.readAnew();
                    request();
                } else if (rows_.announce(text).askListAgain) {
                    request();
                }
            },
            studydb::NOTIFY_DB_PATIENTS_READY);
        // A study list on show takes its rows; what it does with them is its own benchmark's.
        centre->addObserver(
            this, nullptr, [](cocos2d::Ref*, unsigned, NSUI::NSNotificationData*) {},
            studydb::NOTIFY_DB_STUDIES_READY);
        db_->studyListLoaded = true;
        request();
    }
    ~HomeList() {
        *alive_ = false;
        NSUI::NSNotificationCenter::getInstance()->removeObserver(this);
    }
    HomeList(const HomeList&) = delete;
    HomeList& operator=(const HomeList&) = delete;

    long long images() const {
        long long count = 0;
        for (const PatientRow* row : rows_.shown()) {
            count += row->imageCount;
        }
        for (const PatientRow* row : rows_.hidden()) {
            count += row->imageCount;
        }
        return count;
    }

private:
    void request() {
        const int mine = ++requests_;
        std::weak_ptr<bool> alive = alive_;
        db_->requestPatientsFiledUpTo(
            [this, alive, mine](NSUI::NSDBDataModel* rows, long long upTo) {
                const std::shared_ptr<bool> living = alive.lock();
                if (living && *living && mine == requests_ && !rows_.loaded()) {
                    rows_.load(*rows, upTo);
                }
            });
    }

    dicomDB* db_;
    PatientRows rows_;
    int requests_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Sends every object with the frames stopped (`framesRun` false) or running, then runs frames
// until the home list counts them all.
void runNight(benchmark::State& state, bool framesRun) {
    sourceFolder();
    const int count = objectCount();
    benchsupport::useOfflineNetwork();
    registerDcmCallbacks();
    NSUI::NSNotificationCenter::getInstance();
    cocos2d::Director* director = cocos2d::Director::getInstance();
    const auto frame = [director] {
        const auto start = Clock::now();
        director->mainLoop(1.0f / 60.0f);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        int port = 0;
        dicomDB* db = benchsupport::startNode(workFolder() + "node/", port);
        auto home = std::make_unique<HomeList>(db);
        for (int i = 0; i < 10; ++i) {
            frame();
        }
        malloc_trim(0);
        const double before = residentMegabytes();
        double longestSending = 0.0;
        auto peaks = std::make_unique<PeakSampler>();

        std::vector<bvtest::ChildProcess> running;
        for (int sender = 0; sender < kSenders; ++sender) {
            running.push_back(senders().start(port, sender));
        }
        std::vector<bool> sending(kSenders, true);
        bool clean = true;
        const auto deadline = Clock::now() + std::chrono::minutes(10);
        auto lastCount = Clock::now();
        std::size_t filed = 0;
        while (Clock::now() < deadline) {
            if (framesRun) {
                longestSending = std::max(longestSending, frame());
            }
            bool anySending = false;
            for (int sender = 0; sender < kSenders; ++sender) {
                if (!sending[sender]) {
                    continue;
                }
                anySending = true;
                if (!running[sender].finished()) {
                    continue;
                }
                if (senders().refused(sender)) {
                    running[sender] = senders().start(port, sender);
                    continue;
                }
                clean = clean && running[sender].exitCode() == 0;
                sending[sender] = false;
            }
            if (Clock::now() - lastCount > std::chrono::milliseconds(100)) {
                lastCount = Clock::now();
                filed = benchsupport::imageRows(db);
                if (!anySending && filed >= static_cast<std::size_t>(count)) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(framesRun ? 16 : 5));
        }
        filed = benchsupport::imageRows(db);

        // The restore: frames at 60 a second until the home list counts every object.
        peaks->restoreBegins();
        const auto restored = Clock::now();
        double longestAfter = 0.0;
        double countedAfter = -1.0;
        int framesAfterCount = 0;
        while (Clock::now() < deadline && framesAfterCount < 30) {
            const auto start = Clock::now();
            longestAfter = std::max(longestAfter, frame());
            if (countedAfter < 0.0 && home->images() == count) {
                countedAfter = std::chrono::duration<double>(Clock::now() - restored).count();
            }
            framesAfterCount += countedAfter >= 0.0 ? 1 : 0;
            std::this_thread::sleep_until(start + std::chrono::microseconds(16667));
        }
        const long long counted = home->images();
        const double peakSending = peaks->sending();
        const double peakAfter = peaks->restore();
        peaks.reset();
        // What of the growth is live, not freed heap the allocator keeps.
        malloc_trim(0);
        const double trimmed = residentMegabytes();
        for (int sender = 0; sender < kSenders; ++sender) {
            if (sending[sender]) {
                running[sender].kill();
            }
        }
        home.reset();
        benchsupport::stopNode();
        for (int i = 0; i < 10; ++i) {
            frame();
        }
        if (!clean || filed != static_cast<std::size_t>(count) || counted != count) {
            state.SkipWithError("not every object was filed and counted on the home list");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - restored).count());
        state.counters["objects"] = count;
        state.counters["rss_growth_while_sending_MB"] = peakSending - before;
        state.counters["rss_growth_at_restore_MB"] = peakAfter - before;
        state.counters["rss_growth_live_after_MB"] = trimmed - before;
        state.counters["longest_pass_while_sending_ms"] = longestSending;
        state.counters["longest_pass_after_restore_ms"] = longestAfter;
        state.counters["home_list_counts_all_after_s"] = countedAfter;
    }
}

void BM_NightWithFramesRunning(benchmark::State& state) {
    runNight(state, true);
}

void BM_NightMinimized(benchmark::State& state) {
    runNight(state, false);
}

BENCHMARK(BM_NightWithFramesRunning)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NightMinimized)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bvtest::TempDir work("bvbench");
    workFolder() = work.str();
    work.useAsWritablePath("writable");
    return benchsupport::runBenchmarks(argc, argv);
}
