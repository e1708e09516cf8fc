// A move of the data folder on the folder chooser while the node's last arrivals wait to be
// filed: the worker is held after its first filing until `copies` objects a peer sent (storescu
// on loopback) wait behind it, then the chooser's "begin" is clicked and the worker let go. The
// figure is the longest main-loop pass from the click to the move's end, beside the same move
// with nothing waiting; a third row waits for the close within one pass, as a close on the main
// thread would, the reference of what the chooser's frames no longer pay.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app/choosePath.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/Button.h"
#include "studydb/LibraryCallbacks.h"
#include "studydb/SubnetSweeps.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/RowWait.h"
#include "tests/support/bench/SmokeRun.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/TempDir.h"
#include "tests/support/lib/WaitLimit.h"
#include "tests/support/studydb/FilingHold.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UILocalConfig.h"
#include "toolkit/widgets/NSTextField.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCopies = 300;
constexpr int kSmokeCopies = 10;
// The main loop's frame interval.
constexpr float kFrame = 1.0f / 60.0f;

std::string& workFolder() {
    static std::string folder;
    return folder;
}

int nextMove() {
    static int moves = 0;
    return ++moves;
}

dicomDB* database() {
    return dataService::getInstance()->getDatabase();
}

// One main-loop pass; its wall time in seconds.
double pass() {
    const auto start = Clock::now();
    cocos2d::Director::getInstance()->mainLoop(kFrame);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

choosePath* showChooser() {
    cocos2d::Director* director = cocos2d::Director::getInstance();
    cocos2d::Scene* scene = choosePath::createScene();
    if (director->getRunningScene() == nullptr) {
        director->runWithScene(scene);
    } else {
        director->replaceScene(scene);
    }
    pass();
    pass();
    for (cocos2d::Node* child : scene->getChildren()) {
        if (auto* chooser = dynamic_cast<choosePath*>(child)) {
            return chooser;
        }
    }
    return nullptr;
}

void click(choosePath* chooser, const char* name) {
    chooser->onClick(chooser->getChildByNameDeep(name));
}

// Sends `count` new objects of a series of their own to the node in one association.
bool send(int count, int series) {
    bvtest::TempDir folder("movebenchsend");
    bvtest::DicomFixture fixture;
    fixture.seriesInstanceUID = "1.2.826.0.1.3680043.9.7391." + std::to_string(series);
    if (fixture.writeSeries(folder.str(), count, 1.0).size() != static_cast<std::size_t>(count)) {
        return false;
    }
    std::string output;
    return bvtest::ChildProcess::run({"storescu", "-nh", "-aec", "rivodavo", "+sd", "127.0.0.1",
                                      dicomDB::getNodePort(), folder.str()},
                                     output) == 0;
}

// args: copies waiting to be filed; whether the close is waited for within one pass.
void BM_DataFolderMove(benchmark::State& state) {
    const int copies =
        benchsupport::smokeRun() ? std::min<int>(kSmokeCopies, state.range(0)) : state.range(0);
    const bool closedInOnePass = state.range(1) != 0;
    double longest = 0.0;
    double moveSeconds = 0.0;
    double waited = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const int move = nextMove();
        std::optional<bvtest::FilingHold> hold;
        if (copies > 0) {
            hold.emplace();
            // The first is filed and the worker held after it; the others wait. The first goes
            // alone, so that the worker's batch never takes others along.
            if (!send(1, 2 * move) || !bvtest::waitUntil([&] { return hold->filings() == 1; }) ||
                !send(copies, 2 * move + 1) || !bvtest::waitUntil([&] {
                    return dicomDB::unfiledArrivals() == static_cast<std::size_t>(copies);
                })) {
                state.SkipWithError("the copies did not arrive");
                return;
            }
        }
        waited += static_cast<double>(dicomDB::unfiledArrivals());
        choosePath* chooser = showChooser();
        if (chooser == nullptr) {
            state.SkipWithError("no chooser");
            return;
        }
        const std::string target = workFolder() + "library" + std::to_string(move) + "/";
        chooser->getPathField()->setString(target);
        state.ResumeTiming();

        const auto start = Clock::now();
        double slowest = 0.0;
        if (closedInOnePass) {
            const auto passStart = Clock::now();
            database()->closeDatabase();
            hold.reset();
            if (!bvtest::waitUntil([] { return database()->databaseClosed(); })) {
                state.SkipWithError(benchsupport::waitedFor("the library's close").c_str());
                return;
            }
            slowest = std::chrono::duration<double>(Clock::now() - passStart).count();
        }
        click(chooser, "btnBegin");
        hold.reset();
        const auto limit = Clock::now() + bvtest::kWaitLimit;
        while (chooser->getState() != -1 && Clock::now() < limit) {
            slowest = std::max(slowest, pass());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        moveSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        longest = std::max(longest, slowest);

        state.PauseTiming();
        if (chooser->getStatus() != "Dicom DB is moved to " + target) {
            state.SkipWithError(("the move did not end: " + chooser->getStatus()).c_str());
            return;
        }
        click(chooser, "goBack");
        if (!database()->ready() || !database()->getServer().isRunning()) {
            state.SkipWithError("the library did not reopen at the new place");
            return;
        }
        for (int i = 0; i < 5; ++i) {
            pass();
        }
        state.ResumeTiming();
    }
    const double moves = static_cast<double>(state.iterations());
    state.counters["longest_pass_ms"] = longest * 1e3;
    state.counters["move_ms"] = moveSeconds * 1e3 / moves;
    state.counters["waiting"] = waited / moves;
}

BENCHMARK(BM_DataFolderMove)
    ->Args({0, 0})
    ->Args({kCopies, 0})
    ->Args({kCopies, 1})
    ->ArgNames({"copies", "closed_in_one_pass"})
    ->Iterations(benchsupport::iterations(3))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bvtest::TempDir work("bvmovebench");
    workFolder() = work.str();
    work.useAsWritablePath("writable");
    cocos2d::FileUtils::getInstance()->setSearchPaths({"res/pad", "UIRes"});
    cocos2d::Director::getInstance()->setWinSize(cocos2d::Size(1920, 1080));
    NSUI::NSNotificationCenter::getInstance();
    // The home screen the chooser returns to imports the example study on a first run.
    AppConfig::getInstance();
    NSUI::setEncodedUserDefault("app_init_db", "0");
    NSUI::setEncodedUserDefault("app_dicom_path", workFolder() + "library0/");
    dicomDB::setNodePort(std::to_string(bvtest::freeLoopbackPort()));
    const auto udp = static_cast<uint16_t>(bvtest::freeLoopbackPort());
    NSUI::sniffer::setDefaultPorts(udp, udp);
    studydb::SubnetSweeps::setEnabled(false);
    registerDcmCallbacks();
    database();
    const int status = benchsupport::runBenchmarks(argc, argv);
    cocos2d::Director::getInstance()->endScenes();
    cocos2d::Director::getInstance()->purgeDirector();
    dataService::destroyInstance();
    NSUI::sniffer::stop();
    return status;
}
