// Receiving under load: 8 storescu processes send 2,000 files at once, first to DCMTK's storescp
// (the reference, writing files only, one forked process per association as a production
// storescp runs), then to the task service's node, which also files every
// image into the study database. Both figures are files per second of the same run. A sender that
// the node tells "out of resources" (its filing is as far behind as it lets it be) stops, as
// storescu does, and is started again, as a sender retries: what the node holds already is
// acknowledged at once, and the rest comes in. The node's row also counts the calls that look a
// file up (stat, lstat, fstat, fstatat) the whole process made per filed object: the bench
// defines those functions itself, counting, and the process's libraries call them through it.
#include "engine/base/Director.h"
#include "studydb/LibraryCallbacks.h"
#include "studydb/dicomDB.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/NodeSenders.h"
#include "tests/support/bench/RowWait.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/NSNotificationCenter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

void BM_NodeReceiveAndFile(benchmark::State& state) {
    sourceFolder();
    benchsupport::useOfflineNetwork();
    registerDcmCallbacks();
    NSUI::NSNotificationCenter::getInstance();
    cocos2d::Director* director = cocos2d::Director::getInstance();
    for (auto _ : state) {
        int port = 0;
        dicomDB* db = benchsupport::startNode(workFolder() + "node/", port);
        const unsigned long lookupsBefore = fileLookups.load();
        const auto start = std::chrono::steady_clock::now();
        std::vector<bvtest::ChildProcess> running = startSenders(port);
        std::vector<bool> sending(kSenders, true);
        int resends = 0;
        bool clean = true;
        double sendSeconds = 0.0;
        const auto deadline = start + std::chrono::minutes(5);
        const auto anySending = [&sending] {
            return std::find(sending.begin(), sending.end(), true) != sending.end();
        };
        while ((anySending() || benchsupport::imageRows(db) < static_cast<std::size_t>(kFiles)) &&
               std::chrono::steady_clock::now() < deadline) {
            director->mainLoop(1.0f / 60.0f);
            for (int sender = 0; sender < kSenders; ++sender) {
                if (!sending[sender] || !running[sender].finished()) {
                    continue;
                }
                if (senders().refused(sender)) {
                    running[sender] = senders().start(port, sender);
                    ++resends;
                    continue;
                }
                clean = clean && running[sender].exitCode() == 0;
                sending[sender] = false;
                sendSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::size_t filed = benchsupport::imageRows(db);
        const unsigned long lookups = fileLookups.load() - lookupsBefore;
        for (int sender = 0; sender < kSenders; ++sender) {
            if (sending[sender]) {
                running[sender].kill();
            }
        }
        benchsupport::stopNode();
        if (!clean || filed != static_cast<std::size_t>(kFiles)) {
            state.SkipWithError("the node did not file every image");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["files_per_second"] = kFiles / seconds;
        state.counters["received_per_second"] = kFiles / sendSeconds;
        state.counters["senders_started_again"] = resends;
        state.counters["stat_calls_per_object"] = static_cast<double>(lookups) / kFiles;
    }
}

BENCHMARK(BM_StorescpReceive)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeReceiveAndFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bvtest::TempDir work("bvbench");
    workFolder() = work.str();
    work.useAsWritablePath("writable");
    return benchsupport::runBenchmarks(argc, argv);
}
