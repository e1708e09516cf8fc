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
#include "studydb/LocalNetwork.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/RowWait.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UILocalConfig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
        for (int sender = 0; sender < kSenders; ++sender) {
            bvtest::DicomFixture fixture;
            fixture.rows = 64;
            fixture.columns = 64;
            fixture.patientName = "Load^" + std::to_string(sender / 2);
            fixture.patientID = "L" + std::to_string(sender / 2);
            fixture.studyInstanceUID = "1.2.826.0.1.3680043.9.50." + std::to_string(sender / 2);
            fixture.seriesInstanceUID = fixture.studyInstanceUID + "." + std::to_string(sender);
            const std::string folder = root + std::to_string(sender) + "/";
            fs::create_directories(folder);
            fixture.writeSeries(folder, kFiles / kSenders, 1.0);
        }
        return root;
    }();
    return folder;
}

std::string senderLog(int sender) {
    return workFolder() + "sender" + std::to_string(sender) + ".log";
}

// Sends one sender's folder; its responses go to a log of its own.
bvtest::ChildProcess startSender(int port, int sender) {
    bvtest::ChildProcess process;
    process.start({"storescu", "-v", "-aec", "rivodavo", "+sd", "127.0.0.1", std::to_string(port),
                   sourceFolder() + std::to_string(sender)},
                  senderLog(sender));
    return process;
}

std::vector<bvtest::ChildProcess> startSenders(int port) {
    std::vector<bvtest::ChildProcess> senders;
    for (int sender = 0; sender < kSenders; ++sender) {
        senders.push_back(startSender(port, sender));
    }
    return senders;
}

// Whether the sender's last run was told "out of resources" for an object.
bool refused(int sender) {
    std::ifstream log(senderLog(sender));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return text.find("OutOfResources") != std::string::npos;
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

std::size_t imageRows(dicomDB* db) {
    std::lock_guard<std::recursive_mutex> guard(db->getLock());
    NSUI::NSDBDataModel rows;
    db->getConnection().getRecords("select count() from image", &rows);
    return rows.getRowCount() > 0 ? std::strtoul(rows.getValue(0, 0).c_str(), nullptr, 10) : 0;
}

void BM_NodeReceiveAndFile(benchmark::State& state) {
    sourceFolder();
    studydb::LocalNetwork::Source offline;
    offline.info = [](std::string& host, std::string& addresses) {
        host = "bench";
        addresses.clear();
    };
    offline.subnetAddresses = [](std::vector<std::string>& addresses) { addresses.clear(); };
    offline.hasColon = [] { return false; };
    studydb::LocalNetwork::setSource(offline);
    registerDcmCallbacks();
    NSUI::NSNotificationCenter::getInstance();
    cocos2d::Director* director = cocos2d::Director::getInstance();
    for (auto _ : state) {
        const std::string storage = workFolder() + "node/";
        fs::remove_all(storage);
        NSUI::setEncodedUserDefault("app_dicom_path", storage);
        const int port = bvtest::freeLoopbackPort();
        dicomDB::setNodePort(std::to_string(port));
        NSUI::sniffer::setDefaultPorts(0, 0);
        dataService* service = dataService::getInstance();
        dicomDB* db = service->getDatabase();
        const unsigned long lookupsBefore = fileLookups.load();
        const auto start = std::chrono::steady_clock::now();
        std::vector<bvtest::ChildProcess> senders = startSenders(port);
        std::vector<bool> sending(kSenders, true);
        int resends = 0;
        bool clean = true;
        double sendSeconds = 0.0;
        const auto deadline = start + std::chrono::minutes(5);
        const auto anySending = [&sending] {
            return std::find(sending.begin(), sending.end(), true) != sending.end();
        };
        while ((anySending() || imageRows(db) < static_cast<std::size_t>(kFiles)) &&
               std::chrono::steady_clock::now() < deadline) {
            director->mainLoop(1.0f / 60.0f);
            for (int sender = 0; sender < kSenders; ++sender) {
                if (!sending[sender] || !senders[sender].finished()) {
                    continue;
                }
                if (refused(sender)) {
                    senders[sender] = startSender(port, sender);
                    ++resends;
                    continue;
                }
                clean = clean && senders[sender].exitCode() == 0;
                sending[sender] = false;
                sendSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::size_t filed = imageRows(db);
        const unsigned long lookups = fileLookups.load() - lookupsBefore;
        for (int sender = 0; sender < kSenders; ++sender) {
            if (sending[sender]) {
                senders[sender].kill();
            }
        }
        dataService::destroyInstance();
        NSUI::sniffer::stop();
        NSUI::setEncodedUserDefault("app_dicom_path", "");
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
