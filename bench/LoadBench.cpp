// Series load of 500 slices of 512 x 512 into a fresh volume, as a user's first open: slices per
// second through the loaders until every slice is stored, and until the load reports complete
// (the voxel cache is written after that, at idle priority, and is not timed). Three encodings:
// CT as scanners write it (unsigned, 12 bits stored, rescale intercept -1024), uncompressed and
// JPEG-LS; signed 16-bit samples without rescale, uncompressed and JPEG lossless. The reference
// of each is DCMTK reading the same files into a fresh volume on 8 threads (uncompressed) or 4
// (compressed), through DcmFileFormat and DicomImage's rescaled values, in the same run; the
// ratios are printed at the end, each row with the processor time of all threads per slice (the
// load's until every slice is stored, as its slices/s, and until complete beside it). The
// uncompressed series also have their copy bound: the same files' pixel bytes read with pread
// into a fresh volume by 8 threads. Then the second open from the voxel cache, next to a plain
// read of that cache file into a fresh buffer. Last, the release of a loaded reader on the main
// thread beside 16 busy threads of normal priority, while its voxel cache is being written at
// idle priority, next to the release of the same reader once its cache is written; and beside
// them the release of a reader 50 ms into the load of one multi-frame object of 500 frames of
// 512 x 512 (262 MB, one slice a loader fills read by read), its file in the page cache or
// dropped from it.
//
// Each row measures the same thing in every run: the series files are on disk and in the page
// cache before any row (written, fsynced and read once), every repetition starts with an untimed
// warm-up load, and a row's figure is the median of its repetitions.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmimgle/dipixel.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isVoxelAllocator.h"
#include "imagesdk/io/CacheWriterKeeper.h"
#include "imagesdk/io/FolderBuffer.h"
#include "imagesdk/io/isBinReader.h"
#include "imagesdk/io/isDcmScan.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/RowWait.h"
#include "tests/support/bench/SmokeRun.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/TempDir.h"
#include "tests/support/lib/WaitLimit.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"

namespace {

constexpr int kSlices = 500;
constexpr int kSide = 512;

struct Series {
    std::string folder;
    std::string prebin;
    std::vector<std::string> files;
};

enum class Encoding { Signed, ScannerCt };

// Forces the file's bytes to disk, so that its writeback does not land inside a later row.
void syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Reads the file once, so that every row finds it in the page cache.
void readOnce(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return;
    }
    std::vector<char> block(1 << 20);
    while (::read(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

// The series written by the run: on disk, its folder entries too, and in the page cache.
void settle(const Series& series) {
    for (const std::string& file : series.files) {
        syncFile(file);
    }
    syncFile(series.prebin);
    syncFile(series.folder);
    for (const std::string& file : series.files) {
        readOnce(file);
    }
    readOnce(series.prebin);
}

Series makeSeries(const std::string& name, Encoding encoding, E_TransferSyntax syntax) {
    Series series;
    series.folder = cocos2d::FileUtils::getInstance()->getWritablePath() + name + "/";
    std::filesystem::create_directories(series.folder);
    isImageSDK::getFolderBufferPath(series.folder);
    bvtest::DicomFixture fixture;
    fixture.rows = kSide;
    fixture.columns = kSide;
    if (encoding == Encoding::ScannerCt) {
        fixture.pixels = bvtest::DicomFixture::Pixels::U16;
        fixture.bitsStored = 12;
        fixture.writeRescale = true;
        fixture.rescaleSlope = 1.0;
        fixture.rescaleIntercept = -1024.0;
    } else {
        fixture.pixels = bvtest::DicomFixture::Pixels::S16;
    }
    fixture.transferSyntax = syntax;
    series.files = fixture.writeSeries(series.folder, kSlices, 1.25);
    isImageSDK::isDcmScan().createBuffer(series.folder);
    series.prebin = isImageSDK::getFolderPrebinPath(series.folder);
    return series;
}

// Every series of the run, written and settled before the first row.
void settleAllSeries();

const Series& scannerCt() {
    static const Series series =
        makeSeries("scanner", Encoding::ScannerCt, EXS_LittleEndianExplicit);
    return series;
}

const Series& scannerJpegLs() {
    static const Series series = makeSeries("jpegls", Encoding::ScannerCt, EXS_JPEGLSLossless);
    return series;
}

const Series& signedPlain() {
    static const Series series = makeSeries("plain", Encoding::Signed, EXS_LittleEndianExplicit);
    return series;
}

const Series& signedJpegLossless() {
    static const Series series = makeSeries("jpeg", Encoding::Signed, EXS_JPEGProcess14SV1);
    return series;
}

void settleAllSeries() {
    static const bool settled = [] {
        for (const Series* series :
             {&scannerCt(), &scannerJpegLs(), &signedPlain(), &signedJpegLossless()}) {
            settle(*series);
        }
        return true;
    }();
    benchmark::DoNotOptimize(settled);
}

// Slices per second of each row's repetitions, for the ratios printed at the end.
std::map<std::string, std::vector<double>>& rates() {
    static std::map<std::string, std::vector<double>> table;
    return table;
}

// Processor microseconds per slice of each row's repetitions, until every slice is stored.
std::map<std::string, std::vector<double>>& cpuPerSlice() {
    static std::map<std::string, std::vector<double>> table;
    return table;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

struct LoadRun {
    // Until every slice holds its pixels (the last progress post).
    double storedSeconds = 0.0;
    // Until the load reports complete: the voxel cache has been written.
    double completeSeconds = 0.0;
    // Processor time of all threads until every slice is stored, and until the load completes.
    double storedCpuSeconds = 0.0;
    double cpuSeconds = 0.0;
    bool complete = false;
    // What the open waited for in vain, for the row's error.
    std::string missing;
};

double processCpuSeconds() {
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Opens the series in a new reader, as a first open does, and waits until every slice is in;
// with keepCache, also until its voxel cache is written (a reader released earlier leaves it
// unwritten).
LoadRun openAndLoad(const Series& series, bool keepCache = false) {
    LoadRun run;
    bool stored = false;
    int observer = 0;
    NSUI::NSNotificationCenter::getInstance()->addObserver(
        &observer, nullptr,
        [&stored](cocos2d::Ref*, unsigned, NSUI::NSNotificationData* data) {
            stored = stored || (data && data->floatValue >= 1.0f);
        },
        isImageSDK::NOTIFY_LOAD_PROGRESS);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    auto seconds = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    isImageSDK::isBinReader* reader =
        isImageSDK::isBinReader::create(&cocos2d::Director::frameCount);
    reader->setSource(series.folder, series.prebin);
    static_cast<isImageSDK::isImageData*>(reader->getOutput())->update();
    // Completion is asked for only once every slice is in (or at once, for an open from the
    // voxel cache), since the question waits while the cache is written.
    run.complete = reader->isLoadComplete();
    const auto deadline = start + bvtest::kWaitLimit;
    while (!run.complete && !stored && std::chrono::steady_clock::now() < deadline) {
        cocos2d::Director::getInstance()->mainLoop(0.1f);
        if (stored) {
            run.storedSeconds = seconds();
            run.storedCpuSeconds = processCpuSeconds() - cpuStart;
            run.complete = bvtest::waitUntil([reader] { return reader->isLoadComplete(); });
            if (!run.complete) {
                run.missing = benchsupport::waitedFor("the load to complete after its last slice");
            }
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    if (!run.complete && !stored) {
        run.missing = benchsupport::waitedFor("the series' last slice");
    }
    run.completeSeconds = seconds();
    run.cpuSeconds = processCpuSeconds() - cpuStart;
    if (run.storedSeconds == 0.0) {
        run.storedSeconds = run.completeSeconds;
        run.storedCpuSeconds = run.cpuSeconds;
    }
    const std::string raw = isImageSDK::getRawBufferPath(series.prebin);
    if (keepCache && run.complete &&
        !bvtest::waitUntil([&raw] { return std::filesystem::exists(raw); })) {
        run.complete = false;
        run.missing = benchsupport::waitedFor("the series' voxel cache");
    }
    reader->release();
    NSUI::NSNotificationCenter::getInstance()->removeObserver(&observer);
    return run;
}

// Timed to the moment every slice is stored; the voxel cache write that completes the load is
// reported beside it.
void loadThroughLoaders(benchmark::State& state, const Series& series, const char* row) {
    settleAllSeries();
    const std::string raw = isImageSDK::getRawBufferPath(series.prebin);
    std::filesystem::remove(raw);
    if (const LoadRun first = openAndLoad(series); !first.complete) {
        state.SkipWithError(first.missing.c_str());
        return;
    }
    double stored = 0.0;
    double complete = 0.0;
    double cpu = 0.0;
    double storedCpu = 0.0;
    for (auto _ : state) {
        std::filesystem::remove(raw);
        const LoadRun run = openAndLoad(series);
        if (!run.complete) {
            state.SkipWithError(run.missing.c_str());
            return;
        }
        state.SetIterationTime(run.storedSeconds);
        stored += run.storedSeconds;
        complete += run.completeSeconds;
        cpu += run.cpuSeconds;
        storedCpu += run.storedCpuSeconds;
    }
    const double n = double(state.iterations());
    state.counters["slices/s"] = benchmark::Counter(n * kSlices, benchmark::Counter::kIsRate);
    rates()[row].push_back(n * kSlices / stored);
    state.counters["complete_ms"] = complete / n * 1e3;
    state.counters["slices/s_complete"] = kSlices * n / complete;
    state.counters["cpu_us/slice"] = storedCpu / n / kSlices * 1e6;
    state.counters["cpu_us/slice_complete"] = cpu / n / kSlices * 1e6;
    cpuPerSlice()[row].push_back(storedCpu / n / kSlices * 1e6);
    // Dropped rather than left for the writeback to run under the next row.
    std::filesystem::remove(raw);
}

// Where each file's pixel bytes start: the pixel data element ends each file these series are
// written as. Empty when a file is laid out otherwise.
std::vector<off_t> pixelOffsets(const Series& series, std::size_t sliceBytes) {
    // (7FE0,0010) OW, two reserved bytes, then the 32-bit length, explicit little endian.
    const unsigned char header[8] = {0xE0, 0x7F, 0x10, 0x00, 'O', 'W', 0x00, 0x00};
    std::vector<off_t> offsets;
    for (const std::string& file : series.files) {
        const off_t size = off_t(std::filesystem::file_size(file));
        const off_t start = size - off_t(sliceBytes);
        unsigned char element[12] = {};
        const int fd = ::open(file.c_str(), O_RDONLY);
        const bool read = fd >= 0 && ::pread(fd, element, sizeof(element), start - 12) == 12;
        if (fd >= 0) {
            ::close(fd);
        }
        std::uint32_t length = 0;
        std::memcpy(&length, element + 8, sizeof(length));
        if (!read || std::memcmp(element, header, sizeof(header)) != 0 || length != sliceBytes) {
            return {};
        }
        offsets.push_back(start);
    }
    return offsets;
}

// The copy bound: each thread takes the next file and reads its pixel bytes straight into its
// slice of a freshly allocated volume, from the allocator the volumes use, so the bound fills
// the same kind of pages (huge pages where the system gives them) as the load does.
bool preadVolume(const Series& series, const std::vector<off_t>& offsets, int threads) {
    const std::size_t sliceBytes = std::size_t(kSide) * kSide * sizeof(std::int16_t);
    char* volume = static_cast<char*>(
        isImageSDK::isVoxelAllocator::allocate(series.files.size() * sliceBytes));
    if (volume == nullptr) {
        return false;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (std::size_t i = next++; i < series.files.size(); i = next++) {
            const int fd = ::open(series.files[i].c_str(), O_RDONLY);
            if (fd < 0 || ::pread(fd, volume + i * sliceBytes, sliceBytes, offsets[i]) !=
                              ssize_t(sliceBytes)) {
                failed = true;
            }
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back(work);
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    benchmark::DoNotOptimize(volume);
    std::free(volume);
    return !failed;
}

void readPixelBytes(benchmark::State& state, const Series& series, const char* row) {
    settleAllSeries();
    const std::vector<off_t> offsets =
        pixelOffsets(series, std::size_t(kSide) * kSide * sizeof(std::int16_t));
    if (offsets.size() != series.files.size() || !preadVolume(series, offsets, 8)) {
        state.SkipWithError("the pixel bytes could not be found");
        return;
    }
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!preadVolume(series, offsets, int(state.range(0)))) {
            state.SkipWithError("the pixel bytes could not be read");
            return;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double n = double(state.iterations());
    state.counters["slices/s"] = benchmark::Counter(n * kSlices, benchmark::Counter::kIsRate);
    rates()[row].push_back(n * kSlices / total);
}

// DCMTK on its own: each thread takes the next file, loads it, lets DicomImage decode and rescale
// it, and copies the rescaled values into its slice of a freshly allocated volume.
bool dcmtkRead(const Series& series, int threads) {
    const std::size_t sliceSamples = std::size_t(kSide) * kSide;
    std::unique_ptr<Sint16[]> volume(new Sint16[series.files.size() * sliceSamples]);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (std::size_t i = next++; i < series.files.size(); i = next++) {
            DcmFileFormat file;
            if (file.loadFile(series.files[i].c_str()).bad()) {
                failed = true;
                return;
            }
            DicomImage image(&file, file.getDataset()->getOriginalXfer());
            const DiPixel* values = image.getInterData();
            if (image.getStatus() != EIS_Normal || !values || values->getCount() != sliceSamples) {
                failed = true;
                return;
            }
            Sint16* slice = volume.get() + i * sliceSamples;
            if (values->getRepresentation() == EPR_Sint16) {
                std::memcpy(slice, values->getData(), sliceSamples * sizeof(Sint16));
            } else if (values->getRepresentation() == EPR_Uint16) {
                const auto* from = static_cast<const Uint16*>(values->getData());
                for (std::size_t k = 0; k < sliceSamples; ++k) {
                    slice[k] = Sint16(from[k]);
                }
            } else {
                failed = true;
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back(work);
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    benchmark::DoNotOptimize(volume.get());
    return !failed;
}

void readWithDcmtk(benchmark::State& state, const Series& series, const char* row) {
    settleAllSeries();
    if (!dcmtkRead(series, int(state.range(0)))) {
        state.SkipWithError("DCMTK could not read the series");
        return;
    }
    double total = 0.0;
    double cpu = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        if (!dcmtkRead(series, int(state.range(0)))) {
            state.SkipWithError("DCMTK could not read the series");
            return;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        cpu += processCpuSeconds() - cpuStart;
    }
    const double n = double(state.iterations());
    state.counters["slices/s"] = benchmark::Counter(n * kSlices, benchmark::Counter::kIsRate);
    state.counters["cpu_us/slice"] = cpu / n / kSlices * 1e6;
    rates()[row].push_back(n * kSlices / total);
    cpuPerSlice()[row].push_back(cpu / n / kSlices * 1e6);
}

void LoadScannerCt(benchmark::State& state) {
    loadThroughLoaders(state, scannerCt(), "LoadScannerCt");
}
void DcmtkReadScannerCt(benchmark::State& state) {
    readWithDcmtk(state, scannerCt(), "DcmtkReadScannerCt");
}
void PreadScannerCt(benchmark::State& state) {
    readPixelBytes(state, scannerCt(), "PreadScannerCt");
}
void PreadSigned(benchmark::State& state) {
    readPixelBytes(state, signedPlain(), "PreadSigned");
}
void LoadScannerCtJpegLs(benchmark::State& state) {
    loadThroughLoaders(state, scannerJpegLs(), "LoadScannerCtJpegLs");
}
void DcmtkReadScannerCtJpegLs(benchmark::State& state) {
    readWithDcmtk(state, scannerJpegLs(), "DcmtkReadScannerCtJpegLs");
}
void LoadSigned(benchmark::State& state) {
    loadThroughLoaders(state, signedPlain(), "LoadSigned");
}
void DcmtkReadSigned(benchmark::State& state) {
    readWithDcmtk(state, signedPlain(), "DcmtkReadSigned");
}
void LoadSignedJpegLossless(benchmark::State& state) {
    loadThroughLoaders(state, signedJpegLossless(), "LoadSignedJpegLossless");
}
void DcmtkReadSignedJpegLossless(benchmark::State& state) {
    readWithDcmtk(state, signedJpegLossless(), "DcmtkReadSignedJpegLossless");
}

// Five repetitions of each row (one in the smoke run), reported as their mean, median and
// spread.
void repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Repetitions(benchsupport::smokeRun() ? 1 : 5)
        ->ReportAggregatesOnly(true);
}

void dcmtkOnEight(benchmark::internal::Benchmark* b) {
    b->Arg(8)->ArgName("threads");
    repeated(b);
}

void dcmtkOnFour(benchmark::internal::Benchmark* b) {
    b->Arg(4)->ArgName("threads");
    repeated(b);
}

BENCHMARK(LoadScannerCt)->Apply(repeated)->Iterations(benchsupport::iterations(5));
BENCHMARK(DcmtkReadScannerCt)->Apply(dcmtkOnEight)->Iterations(benchsupport::iterations(5));
BENCHMARK(PreadScannerCt)->Apply(dcmtkOnEight)->Iterations(benchsupport::iterations(5));
BENCHMARK(LoadScannerCtJpegLs)->Apply(repeated)->Iterations(benchsupport::iterations(2));
BENCHMARK(DcmtkReadScannerCtJpegLs)->Apply(dcmtkOnFour)->Iterations(benchsupport::iterations(2));
BENCHMARK(LoadSigned)->Apply(repeated)->Iterations(benchsupport::iterations(5));
BENCHMARK(DcmtkReadSigned)->Apply(dcmtkOnEight)->Iterations(benchsupport::iterations(5));
BENCHMARK(PreadSigned)->Apply(dcmtkOnEight)->Iterations(benchsupport::iterations(5));
BENCHMARK(LoadSignedJpegLossless)->Apply(repeated)->Iterations(benchsupport::iterations(2));
BENCHMARK(DcmtkReadSignedJpegLossless)->Apply(dcmtkOnFour)->Iterations(benchsupport::iterations(2));

// Our first open against DCMTK's read of the same files, from the rows of this run: the median
// of each row's repetitions, with their lowest and highest slices/s.
void printRatios() {
    const struct {
        const char* ours;
        const char* reference;
    } pairs[] = {
        {"LoadScannerCt", "DcmtkReadScannerCt"},
        {"LoadScannerCtJpegLs", "DcmtkReadScannerCtJpegLs"},
        {"LoadSigned", "DcmtkReadSigned"},
        {"LoadSignedJpegLossless", "DcmtkReadSignedJpegLossless"},
    };
    for (const auto& pair : pairs) {
        const auto ours = rates().find(pair.ours);
        const auto reference = rates().find(pair.reference);
        if (ours == rates().end() || reference == rates().end()) {
            continue;
        }
        const double ourRate = median(ours->second);
        const double referenceRate = median(reference->second);
        std::printf("%-24s %6.0f slices/s (%.0f-%.0f) %5.0f us/slice %5.0f us CPU/slice  DCMTK "
                    "%6.0f slices/s (%.0f-%.0f) %5.0f us/slice %5.0f us CPU/slice  ratio %.2f\n",
                    pair.ours, ourRate, *std::min_element(ours->second.begin(), ours->second.end()),
                    *std::max_element(ours->second.begin(), ours->second.end()), 1e6 / ourRate,
                    median(cpuPerSlice()[pair.ours]), referenceRate,
                    *std::min_element(reference->second.begin(), reference->second.end()),
                    *std::max_element(reference->second.begin(), reference->second.end()),
                    1e6 / referenceRate, median(cpuPerSlice()[pair.reference]),
                    ourRate / referenceRate);
    }
    // The uncompressed first opens against their copy bound: how many times its time they take.
    const struct {
        const char* ours;
        const char* bound;
    } bounds[] = {{"LoadScannerCt", "PreadScannerCt"}, {"LoadSigned", "PreadSigned"}};
    for (const auto& pair : bounds) {
        const auto ours = rates().find(pair.ours);
        const auto bound = rates().find(pair.bound);
        if (ours == rates().end() || bound == rates().end()) {
            continue;
        }
        const double ourRate = median(ours->second);
        const double boundRate = median(bound->second);
        std::printf("%-24s %6.0f slices/s (%.1f ms)  pread copy bound on 8 threads %6.0f slices/s "
                    "(%.1f ms)  load time / bound %.2f\n",
                    pair.ours, ourRate, kSlices / ourRate * 1e3, boundRate,
                    kSlices / boundRate * 1e3, boundRate / ourRate);
    }
}

void ReopenFromVoxelCache(benchmark::State& state) {
    const Series& series = scannerCt();
    if (const LoadRun first = openAndLoad(series, true); !first.complete) {
        state.SkipWithError(first.missing.c_str());
        return;
    }
    for (auto _ : state) {
        const LoadRun run = openAndLoad(series);
        if (!run.complete) {
            state.SkipWithError(run.missing.c_str());
            return;
        }
        state.SetIterationTime(run.completeSeconds);
    }
}
BENCHMARK(ReopenFromVoxelCache)->Unit(benchmark::kMillisecond)->UseManualTime();

// The floor under the reopen: the cache file read into a freshly allocated buffer of the kind
// the volumes use.
void PlainReadOfVoxelCache(benchmark::State& state) {
    const Series& series = scannerCt();
    const std::string raw = isImageSDK::getRawBufferPath(series.prebin);
    if (!std::filesystem::exists(raw)) {
        if (const LoadRun first = openAndLoad(series, true); !first.complete) {
            state.SkipWithError(first.missing.c_str());
            return;
        }
    }
    const std::size_t size = std::filesystem::file_size(raw);
    for (auto _ : state) {
        char* buffer = static_cast<char*>(isImageSDK::isVoxelAllocator::allocate(size));
        if (buffer == nullptr) {
            state.SkipWithError("no memory for the cache file");
            return;
        }
        const int fd = ::open(raw.c_str(), O_RDONLY);
        std::size_t done = 0;
        ssize_t got = 0;
        while (done < size && (got = ::read(fd, buffer + done, size - done)) > 0) {
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
}
BENCHMARK(PlainReadOfVoxelCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// Threads of normal priority that keep every core busy, as the loaders of another cell or
// another program do, until the object goes.
class BusyThreads {
public:
    explicit BusyThreads(int count) {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([this] {
                double x = 1.0;
                while (!stop.load(std::memory_order_relaxed)) {
                    x = x * 1.0000001 + 1e-9;
                }
                benchmark::DoNotOptimize(x);
            });
        }
        // Long enough for every one to have been scheduled.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~BusyThreads() {
        stop = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

constexpr int kBusyThreads = 16;

// Release times of each row's repetitions, for the comparison printed at the end.
std::map<std::string, std::vector<double>>& releases() {
    static std::map<std::string, std::vector<double>> table;
    return table;
}

// The seconds one release of the reader's last reference takes.
double secondsToRelease(isImageSDK::isBinReader* reader) {
    const auto start = std::chrono::steady_clock::now();
    reader->release();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a repetition's release time as its figure and for the row's comparison; then, untimed,
// the writers and loaders let go end on their keeper before the next repetition.
void recordRelease(benchmark::State& state, const char* row, double seconds) {
    state.SetIterationTime(seconds);
    releases()[row].push_back(seconds * 1e3);
    isImageSDK::CacheWriterKeeper::instance().joinAll();
}

// A reader whose 500 slices its loaders brought in, released on this thread beside
// kBusyThreads busy threads: right after its last slice is stored, while its voxel cache is being
// written at idle priority, or, as the reference, once the cache is written and no writer runs.
// Each repetition times one release of the reader's last reference (its output's too).
void releaseBesideBusyThreads(benchmark::State& state, bool whileWriting, const char* row) {
    const Series& series = scannerCt();
    settleAllSeries();
    const std::string raw = isImageSDK::getRawBufferPath(series.prebin);
    int writtenBeforeRelease = 0;
    for (auto _ : state) {
        std::filesystem::remove(raw);
        isImageSDK::isBinReader* reader =
            isImageSDK::isBinReader::create(&cocos2d::Director::frameCount);
        reader->setSource(series.folder, series.prebin);
        static_cast<isImageSDK::isImageData*>(reader->getOutput())->update();
        const bool loaded = bvtest::waitUntil([reader] { return reader->isLoadComplete(); });
        if (loaded && !whileWriting &&
            !bvtest::waitUntil([&raw] { return std::filesystem::exists(raw); })) {
            state.SkipWithError(benchsupport::waitedFor("the series' voxel cache").c_str());
            reader->release();
            return;
        }
        // The posts of the load are delivered, so that nothing else holds the reader.
        for (int i = 0; i < 3; ++i) {
            cocos2d::Director::getInstance()->mainLoop(0.1f);
        }
        if (!reader->isLoadComplete() || reader->getReferenceCount() != 1) {
            state.SkipWithError("the series did not load, or the reader is held elsewhere");
            reader->release();
            return;
        }
        double seconds = 0.0;
        {
            const BusyThreads busy(kBusyThreads);
            writtenBeforeRelease += std::filesystem::exists(raw) ? 1 : 0;
            seconds = secondsToRelease(reader);
        }
        recordRelease(state, row, seconds);
    }
    state.counters["busy_threads"] = kBusyThreads;
    // Whether the cache was whole at the release: never for the row, always for the reference.
    state.counters["cache_written_before_release"] = writtenBeforeRelease;
    // Dropped rather than left for the writeback to run under the next row.
    std::filesystem::remove(raw);
}

// One object of kSlices frames of kSide x kSide, signed 16-bit: a single slice of 262 MB.
const Series& multiFrame() {
    static const Series series = [] {
        Series made;
        made.folder = cocos2d::FileUtils::getInstance()->getWritablePath() + "multiframe/";
        std::filesystem::create_directories(made.folder);
        isImageSDK::getFolderBufferPath(made.folder);
        bvtest::DicomFixture fixture;
        fixture.rows = kSide;
        fixture.columns = kSide;
        fixture.frames = kSlices;
        fixture.pixels = bvtest::DicomFixture::Pixels::S16;
        const std::string file = made.folder + "frames.dcm";
        if (fixture.write(file)) {
            made.files.push_back(file);
        }
        isImageSDK::isDcmScan().createBuffer(made.folder);
        made.prebin = isImageSDK::getFolderPrebinPath(made.folder);
        settle(made);
        return made;
    }();
    return series;
}

// Drops the file's pages from the page cache (it is on disk: settle synced it).
void dropFromPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

constexpr auto kIntoTheLoad = std::chrono::milliseconds(50);

// The multi-frame object opened beside kBusyThreads busy threads and its reader released on this
// thread kIntoTheLoad into the load, its file warm or cold.
void releaseMidLoad(benchmark::State& state, bool cold, const char* row) {
    const Series& series = multiFrame();
    if (series.files.size() != 1) {
        state.SkipWithError("the multi-frame object could not be written");
        return;
    }
    const std::string raw = isImageSDK::getRawBufferPath(series.prebin);
    int endedBeforeRelease = 0;
    for (auto _ : state) {
        std::filesystem::remove(raw);
        if (cold) {
            dropFromPageCache(series.files[0]);
        } else {
            readOnce(series.files[0]);
        }
        double seconds = 0.0;
        {
            const BusyThreads busy(kBusyThreads);
            isImageSDK::isBinReader* reader =
                isImageSDK::isBinReader::create(&cocos2d::Director::frameCount);
            reader->setSource(series.folder, series.prebin);
            auto* output = static_cast<isImageSDK::isImageData*>(reader->getOutput());
            output->update();
            if (output->getNumberOfSlices() != 1 || reader->isLoadFinished()) {
                state.SkipWithError("the object did not open as one slice to load");
                reader->release();
                return;
            }
            std::this_thread::sleep_for(kIntoTheLoad);
            endedBeforeRelease += reader->isLoadFinished() ? 1 : 0;
            seconds = secondsToRelease(reader);
        }
        recordRelease(state, row, seconds);
    }
    state.counters["busy_threads"] = kBusyThreads;
    // Whether the load had ended at the release: never, for the figure to mean what it says.
    state.counters["load_ended_before_release"] = endedBeforeRelease;
    std::filesystem::remove(raw);
}

void ReleaseWhileCacheWrites(benchmark::State& state) {
    releaseBesideBusyThreads(state, true, "ReleaseWhileCacheWrites");
}
void ReleaseAfterCacheWritten(benchmark::State& state) {
    releaseBesideBusyThreads(state, false, "ReleaseAfterCacheWritten");
}
void ReleaseMidLoad(benchmark::State& state) {
    releaseMidLoad(state, false, "ReleaseMidLoad");
}
void ReleaseMidLoadCold(benchmark::State& state) {
    releaseMidLoad(state, true, "ReleaseMidLoadCold");
}
BENCHMARK(ReleaseWhileCacheWrites)->Apply(repeated)->Iterations(1);
BENCHMARK(ReleaseAfterCacheWritten)->Apply(repeated)->Iterations(1);
BENCHMARK(ReleaseMidLoad)->Apply(repeated)->Iterations(1);
BENCHMARK(ReleaseMidLoadCold)->Apply(repeated)->Iterations(1);

// Each release row beside the others, all beside the same busy threads: median of the
// repetitions, with their lowest and highest. The release once the cache is written, with no
// writer and no loader at work, is the reference.
void printReleases() {
    const struct {
        const char* row;
        const char* what;
    } rows[] = {
        {"ReleaseAfterCacheWritten", "once the voxel cache is written (reference)"},
        {"ReleaseWhileCacheWrites", "while the voxel cache is written"},
        {"ReleaseMidLoad", "50 ms into a 262 MB load, file in the page cache"},
        {"ReleaseMidLoadCold", "50 ms into a 262 MB load, file dropped from the page cache"},
    };
    for (const auto& row : rows) {
        const auto found = releases().find(row.row);
        if (found == releases().end()) {
            continue;
        }
        std::printf("release beside %d busy threads %-58s %8.2f ms (%.2f-%.2f)\n", kBusyThreads,
                    row.what, median(found->second),
                    *std::min_element(found->second.begin(), found->second.end()),
                    *std::max_element(found->second.begin(), found->second.end()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    bvtest::TempDir writable("bvbench");
    writable.useAsWritablePath();
    cocos2d::Director::getInstance();
    NSUI::NSNotificationCenter::getInstance();
    // Past the notification centre's start-up delay.
    for (int i = 0; i < 4; ++i) {
        cocos2d::Director::getInstance()->mainLoop(0.2f);
    }
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    benchmark::Initialize(&argc, argv);
    benchsupport::addLoadContext();
    const int status = benchsupport::runRows();
    printRatios();
    printReleases();
    benchsupport::printLoadAtEnd();
    benchmark::Shutdown();
    return status;
}
