// Receiving under load: 8 storescu processes send 2,000 files at once, first to DCMTK's storescp
// (the reference, writing files only, one forked process per association as a production
// storescp runs), then to the task service's node, which also files every
// image into the study database. Both figures are files per second of the same run. A sender that
// the node tells "out of resources" (its filing is as far behind as it lets it be) stops, as
// storescu does, and is started again, as a sender retries: what the node holds already is
// acknowledged at once, and the rest comes in. The node's row also counts the calls that look a
// file up (stat, lstat, fstat, fstatat) the whole process made per filed object: the bench
// defines those functions itself, counting, and the process's libraries call them through it.
// Then rows long enough for a steady state: 24,000 small objects by 8 senders, and 5,000 new
// 256 x 256 MR images by 4 and by 8 associations, each with the C-STOREs the node refused and the
// senders started again; a row whose objects are not all filed at its end fails.
#include "engine/base/Director.h"
#include "studydb/LibraryCallbacks.h"
#include "studydb/dicomDB.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/NodeSenders.h"
#include "tests/support/bench/RowWait.h"
#include "tests/support/bench/SmokeRun.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/NSNotificationCenter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<unsigned long> fileLookups{0};

int lookUp(int directory, const char* path, struct stat* info, int flags) {
    ++fileLookups;
    return static_cast<int>(syscall(SYS_newfstatat, directory, path, info, flags));
}

}  // namespace

// The process's look-ups of a file, counted. These definitions take the place of the C library's
// for the whole process, the shared libraries included.
extern "C" {
int stat(const char* path, struct stat* info) noexcept {
    return lookUp(AT_FDCWD, path, info, 0);
}
int lstat(const char* path, struct stat* info) noexcept {
    return lookUp(AT_FDCWD, path, info, AT_SYMLINK_NOFOLLOW);
}
int fstat(int fd, struct stat* info) noexcept {
    return lookUp(fd, "", info, AT_EMPTY_PATH);
}
int fstatat(int directory, const char* path, struct stat* info, int flags) noexcept {
    return lookUp(directory, path, info, flags);
}
int stat64(const char* path, struct stat64* info) noexcept {
    return lookUp(AT_FDCWD, path, reinterpret_cast<struct stat*>(info), 0);
}
int lstat64(const char* path, struct stat64* info) noexcept {
    return lookUp(AT_FDCWD, path, reinterpret_cast<struct stat*>(info), AT_SYMLINK_NOFOLLOW);
}
int fstat64(int fd, struct stat64* info) noexcept {
    return lookUp(fd, "", reinterpret_cast<struct stat*>(info), AT_EMPTY_PATH);
}
int fstatat64(int directory, const char* path, struct stat64* info, int flags) noexcept {
    return lookUp(directory, path, reinterpret_cast<struct stat*>(info), flags);
}
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int kSenders = 8;
const int kFiles = 2000;

std::string& workFolder() {
    static std::string folder;
    return folder;
}

// Starts a DCMTK tool with Nagle's algorithm off; its output goes to the log.
bvtest::ChildProcess spawn(const std::vector<std::string>& arguments) {
    bvtest::ChildProcess process;
    process.start(arguments, workFolder() + "tools.log", bvtest::ChildProcess::LogMode::Append);
    return process;
}

// 2,000 small CT slices in 8 folders, one per sender, 4 patients with 2 series each.
const std::string& sourceFolder() {
    static const std::string folder = [] {
        const std::string root = workFolder() + "source/";
        benchsupport::writeSenderFolders(root, kSenders, kFiles, 64, "Load",
                                         "1.2.826.0.1.3680043.9.50");
        return root;
    }();
    return folder;
}

// The senders of the source folders, with their logs in the work folder.
const benchsupport::StorescuSenders& senders() {
    static const benchsupport::StorescuSenders kept(sourceFolder(), workFolder());
    return kept;
}

std::vector<bvtest::ChildProcess> startSenders(int port) {
    std::vector<bvtest::ChildProcess> started;
    for (int sender = 0; sender < kSenders; ++sender) {
        started.push_back(senders().start(port, sender));
    }
    return started;
}

std::size_t countFiles(const std::string& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

void BM_StorescpReceive(benchmark::State& state) {
    sourceFolder();
    for (auto _ : state) {
        const std::string output = workFolder() + "storescp/";
        fs::remove_all(output);
        fs::create_directories(output);
        const int port = bvtest::freeLoopbackPort();
        bvtest::ChildProcess server =
            spawn({"storescp", "--fork", "-od", output, std::to_string(port)});
        if (!server.running() || !bvtest::waitForLoopbackPort(port)) {
            state.SkipWithError("storescp did not start");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        bool clean = true;
        bool ended = true;
        for (bvtest::ChildProcess& sender : startSenders(port)) {
            ended = ended && benchsupport::endsInTime(sender);
            clean = ended && sender.exitCode() == 0 && clean;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        server.stop();
        if (!ended) {
            state.SkipWithError(benchsupport::waitedFor("the storescu senders' end").c_str());
            return;
        }
        if (!clean || countFiles(output) != static_cast<std::size_t>(kFiles)) {
            state.SkipWithError("storescp did not receive every file");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["files_per_second"] = kFiles / seconds;
    }
}

// The task service's process, with the network it pings empty; its director runs the frames.
cocos2d::Director* nodeProcess() {
    benchsupport::useOfflineNetwork();
    registerDcmCallbacks();
    NSUI::NSNotificationCenter::getInstance();
    return cocos2d::Director::getInstance();
}

void BM_NodeReceiveAndFile(benchmark::State& state) {
    sourceFolder();
    cocos2d::Director* director = nodeProcess();
    for (auto _ : state) {
        int port = 0;
        dicomDB* db = benchsupport::startNode(workFolder() + "node/", port);
        const unsigned long lookupsBefore = fileLookups.load();
        const auto start = Clock::now();
        benchsupport::SendingRound round(senders(), kSenders, port);
        const auto deadline = start + std::chrono::minutes(5);
        while (
            (round.sending() || benchsupport::imageRows(db) < static_cast<std::size_t>(kFiles)) &&
            Clock::now() < deadline) {
            director->mainLoop(1.0f / 60.0f);
            round.poll();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::size_t filed = benchsupport::imageRows(db);
        const unsigned long lookups = fileLookups.load() - lookupsBefore;
        round.end();
        benchsupport::stopNode();
        if (!round.clean() || filed != static_cast<std::size_t>(kFiles)) {
            state.SkipWithError("the node did not file every image");
            return;
        }
        const double sendSeconds = std::chrono::duration<double>(round.lastEnd() - start).count();
        state.SetIterationTime(seconds);
        state.counters["files_per_second"] = kFiles / seconds;
        state.counters["received_per_second"] = kFiles / sendSeconds;
        state.counters["senders_started_again"] = round.startedAgain();
        state.counters["stat_calls_per_object"] = static_cast<double>(lookups) / kFiles;
    }
}

// Senders of `objects` images like `image` in `count` folders below the work folder's `name`,
// written at the first call, their logs beside them.
const benchsupport::StorescuSenders& writtenSenders(const std::string& name, int count, int objects,
                                                    const bvtest::DicomFixture& image,
                                                    const std::string& studyRoot) {
    static std::map<std::string, benchsupport::StorescuSenders> written;
    const auto found = written.find(name);
    if (found != written.end()) {
        return found->second;
    }
    const std::string folder = workFolder() + name + "/";
    benchsupport::writeSenderFolders(folder + "source/", count, objects, image, name, studyRoot);
    return written.emplace(name, benchsupport::StorescuSenders(folder + "source/", folder))
        .first->second;
}

// Sends `objects` from the senders on `associations` associations at once to a node started for
// the row, with frames running, until the library has filed every one. The time runs from the
// senders' start (their first objects arrive within milliseconds) to the last filing, seen within
// 10 ms. An object that was not filed at the end fails the row; refusals do not: a refused sender
// sends again.
void fileEveryObject(benchmark::State& state, const benchsupport::StorescuSenders& from,
                     int associations, int objects) {
    cocos2d::Director* director = nodeProcess();
    const auto limit = std::chrono::seconds(benchsupport::smokeRun() ? 120 : 600);
    const auto all = static_cast<std::size_t>(objects);
    for (auto _ : state) {
        int port = 0;
        dicomDB* db = benchsupport::startNode(workFolder() + "node/", port);
        const auto start = Clock::now();
        benchsupport::SendingRound round(from, associations, port);
        std::size_t filed = 0;
        auto lastFiling = start;
        auto nextCount = start;
        bool done = false;
        while (!done && Clock::now() < start + limit) {
            director->mainLoop(1.0f / 60.0f);
            round.poll();
            const auto now = Clock::now();
            if (now >= nextCount) {
                nextCount = now + std::chrono::milliseconds(10);
                const std::size_t rows = benchsupport::imageRows(db);
                lastFiling = rows != filed ? now : lastFiling;
                filed = rows;
                done = !round.sending() && filed >= all;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const bool sending = round.sending();
        round.end();
        benchsupport::stopNode();
        const std::string counts = std::to_string(filed) + " of " + std::to_string(objects) +
                                   " objects filed, " + std::to_string(round.refused()) +
                                   " refused, " + std::to_string(round.startedAgain()) +
                                   " senders started again";
        if (!done) {
            const std::string what = sending ? "the senders' end" : "the filing of every object";
            state.SkipWithError((benchsupport::waitedFor(what, limit) + ": " + counts).c_str());
            return;
        }
        if (!round.clean() || filed != all) {
            state.SkipWithError(("not every object was filed: " + counts).c_str());
            return;
        }
        const double seconds = std::chrono::duration<double>(lastFiling - start).count();
        state.SetIterationTime(seconds);
        state.counters["objects"] = objects;
        state.counters["files_per_second"] = objects / seconds;
        state.counters["refused"] = round.refused();
        state.counters["senders_started_again"] = round.startedAgain();
    }
}

// A steady state: 24,000 small CT slices (400 in the smoke run), 8 senders.
void BM_NodeSteadyState(benchmark::State& state) {
    const int objects = benchsupport::smokeRun() ? 400 : 24000;
    bvtest::DicomFixture image;
    image.rows = 64;
    image.columns = 64;
    fileEveryObject(state,
                    writtenSenders("Steady", kSenders, objects, image, "1.2.826.0.1.3680043.9.52"),
                    kSenders, objects);
}

// 5,000 new 256 x 256 MR images (200 in the smoke run), 12 of 16 bits stored, by 4 or by 8
// associations.
void BM_NodeMrImages(benchmark::State& state) {
    const int associations = static_cast<int>(state.range(0));
    const int objects = benchsupport::smokeRun() ? 200 : 5000;
    bvtest::DicomFixture image;
    image.rows = 256;
    image.columns = 256;
    image.modality = "MR";
    image.pixels = bvtest::DicomFixture::Pixels::U16;
    image.bitsStored = 12;
    const std::string name = "Mr" + std::to_string(associations);
    fileEveryObject(state,
                    writtenSenders(name, associations, objects, image,
                                   "1.2.826.0.1.3680043.9.53." + std::to_string(associations)),
                    associations, objects);
}

BENCHMARK(BM_StorescpReceive)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeReceiveAndFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeSteadyState)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeMrImages)
    ->Arg(4)
    ->Arg(8)
    ->ArgName("associations")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bvtest::TempDir work("bvbench");
    workFolder() = work.str();
    work.useAsWritablePath("writable");
    return benchsupport::runBenchmarks(argc, argv);
}
