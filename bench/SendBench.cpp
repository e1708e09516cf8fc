// Sending a series to a peer: 200 uncompressed CT slices of 512 x 512 from one folder to DCMTK's
// storescp on loopback, through the program's sender (one association, C-STORE per file, the
// progress event per file), beside DCMTK's storescu sending the same folder to the same storescp
// in the same run. Files per second of each, and the ratio at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/DcmEvents.h"
#include "dcmsdk/dcmSender.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/RowWait.h"
#include "tests/support/bench/SmokeRun.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Files sent per iteration; the factor in both the files/s counter and the rate kept for the
// ratio.
constexpr int kFiles = 200;
constexpr int kSide = 512;

// Empty until main assigns the temporary folder; every path below is built from it, so the helpers
// must not run before main sets it.
std::string& workFolder() {
    static std::string folder;
    return folder;
}

// Written once on first use, before either row's timed loop starts.
const std::string& sourceFolder() {
    static const std::string folder = [] {
        const std::string path = workFolder() + "source/";
        fs::create_directories(path);
        bvtest::DicomFixture fixture;
        fixture.rows = kSide;
        fixture.columns = kSide;
        fixture.pixels = bvtest::DicomFixture::Pixels::S16;
        fixture.writeSeries(path, kFiles, 1.25);
        return path;
    }();
    return folder;
}

// storescp writing every file it receives; started once, shared by both rows.
int peerPort() {
    // Static, so storescp keeps running between the rows.
    static bvtest::ChildProcess server;
    static const int port = [] {
        const std::string output = workFolder() + "received/";
        fs::create_directories(output);
        // The port is checked free, storescp started on it, then waited on until it accepts; any
        // failure returns 0, which is cached, so every later row skips without retrying.
        const int free = bvtest::freeLoopbackPort();
        if (!server.start({"storescp", "-od", output, std::to_string(free)},
                          workFolder() + "storescp.log") ||
            !bvtest::waitForLoopbackPort(free)) {
            return 0;
        }
        return free;
    }();
    return port;
}

// Files per second of each row, for the ratio printed at the end.
double& rate(const std::string& row) {
    // Unknown rows read as 0.0 through the map's default entry, which keeps the ratio from
    // printing.
    static std::map<std::string, double> rates;
    return rates[row];
}

// The sender's end of task: done, failed, or still running.
struct SendOutcome {
    std::mutex mutex;
    std::condition_variable changed;
    // Read only once ended is true; both fields are written under the mutex.
    unsigned int type = dcmSDK::kEventSendFailed;
    bool ended = false;
};

SendOutcome& outcome() {
    static SendOutcome shared;
    return shared;
}

// Runs on the sender's side for every event; progress events return at once, and the final one is
// recorded under the lock, with the waiter notified after the lock is released.
void onEvent(unsigned int type, const char*) {
    if (type != dcmSDK::kEventSendDone && type != dcmSDK::kEventSendFailed) {
        return;
    }
    SendOutcome& o = outcome();
    {
        std::lock_guard<std::mutex> lock(o.mutex);
        o.type = type;
        o.ended = true;
    }
    o.changed.notify_all();
}

void SendWithOurSender(benchmark::State& state) {
    const std::string& source = sourceFolder();
    const int port = peerPort();
    if (port == 0) {
        state.SkipWithError("storescp did not start");
        return;
    }
    // Installed before the first send and cleared only after the sender's threads are stopped.
    dcmSDK::setMsgCallback(onEvent);
    dcmSDK::dcmSender sender;
    sender.setIP("127.0.0.1", std::to_string(port).c_str());
    // Increased before each send, so every send gets its own task number, from 1 up.
    int task = 0;
    double total = 0.0;
    for (auto _ : state) {
        SendOutcome& o = outcome();
        {
            std::lock_guard<std::mutex> lock(o.mutex);
            // Reset before the send so that an end recorded in the previous iteration cannot
            // satisfy this wait.
            o.ended = false;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!sender.send(++task, source.c_str())) {
            state.SkipWithError("the sender was busy");
            break;
        }
        std::unique_lock<std::mutex> lock(o.mutex);
        // The predicate covers an end that arrived before the wait began and spurious wakeups;
        // false means the limit passed with no end.
        if (!o.changed.wait_for(lock, bvtest::kWaitLimit, [&o] { return o.ended; })) {
            state.SkipWithError(benchsupport::waitedFor("the send's end").c_str());
            break;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Checked before SetIterationTime, so a failed send records no time.
        if (o.type != dcmSDK::kEventSendDone) {
            state.SkipWithError("the send failed");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    sender.stopping = true;
    sender.stopThreads();
    dcmSDK::setMsgCallback(nullptr);
    state.counters["files/s"] =
        benchmark::Counter(double(state.iterations()) * kFiles, benchmark::Counter::kIsRate);
    // Manual seconds summed over completed iterations: 5 × 200 files in 2.0 s gives 500 files/s;
    // with no completed iteration it stays 0.
    rate("sender") = total > 0.0 ? double(state.iterations()) * kFiles / total : 0.0;
}

void StorescuSend(benchmark::State& state) {
    const std::string& source = sourceFolder();
    const int port = peerPort();
    if (port == 0) {
        state.SkipWithError("storescp did not start");
        return;
    }
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bvtest::ChildProcess storescu;
        // A new storescu per iteration, so its process start is timed too; its log is appended
        // across iterations.
        storescu.start({"storescu", "+sd", "127.0.0.1", std::to_string(port), source},
                       workFolder() + "storescu.log", bvtest::ChildProcess::LogMode::Append);
        if (!benchsupport::endsInTime(storescu)) {
            state.SkipWithError(benchsupport::waitedFor("storescu's end").c_str());
            break;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (storescu.exitCode() != 0) {
            state.SkipWithError("storescu failed");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["files/s"] =
        benchmark::Counter(double(state.iterations()) * kFiles, benchmark::Counter::kIsRate);
    rate("storescu") = total > 0.0 ? double(state.iterations()) * kFiles / total : 0.0;
}

// Manual time, so only the span from send to end counts.
BENCHMARK(SendWithOurSender)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(benchsupport::iterations(5));
BENCHMARK(StorescuSend)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(benchsupport::iterations(5));

}  // namespace

int main(int argc, char** argv) {
    bvtest::TempDir work("bvbench");
    // Set before any row runs, since the helpers above build their folders from it.
    workFolder() = work.str();
    work.useAsWritablePath("writable");
    benchmark::Initialize(&argc, argv);
    benchsupport::addLoadContext();
    const int status = benchsupport::runRows();
    // Printed only when both rows produced a rate: 500 and 400 files/s give ratio 1.25.
    if (rate("sender") > 0.0 && rate("storescu") > 0.0) {
        std::printf("send %.0f files/s  storescu %.0f files/s  ratio %.2f\n", rate("sender"),
                    rate("storescu"), rate("sender") / rate("storescu"));
    }
    benchsupport::printLoadAtEnd();
    benchmark::Shutdown();
    return status;
}
