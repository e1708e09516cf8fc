// Folder scan of 1,000 files of 512 x 512 signed 16-bit pixels, page cache warm: files per second
// through the scan (tags only, four threads), next to the same files read end to end with plain
// reads.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "imagesdk/io/FolderBuffer.h"
#include "imagesdk/io/isDcmScan.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/NSNotificationCenter.h"

namespace {

// Files written into the scan folder; also the number of files each iteration is counted as in the
// files/s counter of both rows.
constexpr int kFiles = 1000;

// Folder path, ending in a slash, and the full paths of the files written into it, shared by both
// rows.
struct ScanFolder {
    std::string path;
    std::vector<std::string> files;
};

const ScanFolder& scanFolder() {
    // Built only on the first call, so the files are written once per process, before the first
    // timed loop of either row, and never timed.
    static const ScanFolder folder = [] {
        ScanFolder made;
        made.path = cocos2d::FileUtils::getInstance()->getWritablePath() + "scan/";
        std::filesystem::create_directories(made.path);
        isImageSDK::getFolderBufferPath(made.path);
        bvtest::DicomFixture fixture;
        fixture.rows = 512;
        fixture.columns = 512;
        fixture.pixels = bvtest::DicomFixture::Pixels::S16;
        fixture.writeRescale = true;
        fixture.rescaleIntercept = -1024.0;
        // The returned paths are the list the plain-read row walks file by file.
        made.files = fixture.writeSeries(made.path, kFiles, 1.25);
        return made;
    }();
    return folder;
}

void PlainReadOfEveryFile(benchmark::State& state) {
    const ScanFolder& folder = scanFolder();
    // One 1 MiB buffer is reused for every read; each file is read until read returns 0 or less.
    std::vector<char> buffer(1 << 20);
    // Summed over every iteration and passed to DoNotOptimize so the reads cannot be dropped.
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& file : folder.files) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            ssize_t got = 0;
            while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
                bytes += static_cast<std::size_t>(got);
            }
            ::close(fd);
        }
    }
    benchmark::DoNotOptimize(bytes);
    // kIsRate divides the count by the elapsed time: 3 iterations of 1,000 files over 1.5 s give
    // 2,000 files/s.
    state.counters["files/s"] = benchmark::Counter(
        double(state.iterations()) * double(folder.files.size()), benchmark::Counter::kIsRate);
}
// Real time, not the calling thread's CPU time, so work done on other threads still counts.
BENCHMARK(PlainReadOfEveryFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void FolderScan(benchmark::State& state) {
    const ScanFolder& folder = scanFolder();
    for (auto _ : state) {
        // A new scanner each iteration, so nothing carries from one run to the next; its
        // destruction is inside the timed loop.
        isImageSDK::isDcmScan scanner;
        scanner.createBuffer(folder.path);
    }
    // Checked once after the timed loop; a missing or invalid cache turns the row into an error
    // instead of a rate.
    if (!isImageSDK::isPrebinValid(isImageSDK::getFolderPrebinPath(folder.path))) {
        state.SkipWithError("the scan wrote no cache");
    }
    state.counters["files/s"] = benchmark::Counter(
        double(state.iterations()) * double(folder.files.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(FolderScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The temporary folder becomes the writable path before any row calls scanFolder, and stays
    // alive while the rows run.
    bvtest::TempDir writable("bvbench");
    writable.useAsWritablePath();
    cocos2d::Director::getInstance();
    NSUI::NSNotificationCenter::getInstance();
    return benchsupport::runBenchmarks(argc, argv);
}
