// Sharing a series of 200 CT-like slices of 512 x 512 signed 16-bit pixels (about 105 MB) as a
// zip archive at level 9, page cache warm: the archive written by the sharing routine on every
// core, and on one worker, next to the same files deflated at level 9 through one zlib stream.
// CPU is the whole process's, so that CPU over real time tells the cores the run was given.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/NoiseVolume.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/ZipRoutines.h"

namespace {

constexpr int kSlices = 200;
constexpr int kSide = 512;

struct Series {
    std::string folder;
    std::vector<std::string> files;
    std::size_t bytes = 0;
};

// Air around a body of soft tissue with a ring of bone, all with scanner noise, so that level 9
// works as hard as on a real CT slice.
std::vector<int> ctSlice(int slice) {
    std::vector<int> samples(static_cast<std::size_t>(kSide) * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kSide + x;
            const double dx = (x - kSide / 2) / (0.42 * kSide);
            const double dy = (y - kSide / 2) / (0.36 * kSide);
            const double r = std::sqrt(dx * dx + dy * dy);
            const int noise = benchsupport::noiseSample(i + static_cast<std::size_t>(slice) * 7919);
            int value;
            if (r > 1.0) {
                value = -1000 + noise % 12;
            } else if (r > 0.9) {
                value = 700 + noise % 90;
            } else {
                value =
                    40 +
                    static_cast<int>(30 * std::sin(x / 17.0 + slice / 9.0) * std::cos(y / 23.0)) +
                    noise % 25;
            }
            samples[i] = value;
        }
    }
    return samples;
}

const Series& series() {
    static const Series made = [] {
        Series result;
        result.folder = cocos2d::FileUtils::getInstance()->getWritablePath() + "share/series";
        std::filesystem::create_directories(result.folder);
        bvtest::DicomFixture fixture;
        fixture.rows = kSide;
        fixture.columns = kSide;
        fixture.pixels = bvtest::DicomFixture::Pixels::S16;
        for (int slice = 0; slice < kSlices; ++slice) {
            fixture.samples = ctSlice(slice);
            fixture.imagePosition = {0.0, 0.0, 1.25 * slice};
            fixture.sopInstanceUID = "1.2.826.0.1.3680043.8.498.7." + std::to_string(slice + 1);
            char name[32];
            std::snprintf(name, sizeof name, "/IM%04d.dcm", slice + 1);
            const std::string path = result.folder + name;
            fixture.write(path);
            result.files.push_back(path);
            result.bytes += std::filesystem::file_size(path);
        }
        return result;
    }();
    return made;
}

std::string archivePath() {
    return cocos2d::FileUtils::getInstance()->getWritablePath() + "share/series.zip";
}

// Three runs each, timed in milliseconds of real time with the whole process's CPU beside it.
void threeRuns(benchmark::internal::Benchmark* bench) {
    bench->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
}

// Times `pack` writing the archive of the series; the archive is removed between runs untimed.
template <typename Pack> void timePacking(benchmark::State& state, const Series& files, Pack pack) {
    for (auto _ : state) {
        if (!pack()) {
            state.SkipWithError("packing failed");
            return;
        }
        state.PauseTiming();
        std::filesystem::remove(archivePath());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.bytes));
}

// The reference: every file read and fed to one raw deflate stream at level 9.
void OneZlibStreamLevel9(benchmark::State& state) {
    const Series& files = series();
    std::vector<unsigned char> input(16384);
    std::vector<unsigned char> output(65536);
    std::size_t produced = 0;
    for (auto _ : state) {
        z_stream stream{};
        deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        for (std::size_t f = 0; f < files.files.size(); ++f) {
            std::ifstream file(files.files[f], std::ios::binary);
            const bool last = f + 1 == files.files.size();
            for (;;) {
                file.read(reinterpret_cast<char*>(input.data()),
                          static_cast<std::streamsize>(input.size()));
                const std::size_t read = static_cast<std::size_t>(file.gcount());
                const bool ended = read < input.size();
                stream.next_in = input.data();
                stream.avail_in = static_cast<uInt>(read);
                do {
                    stream.next_out = output.data();
                    stream.avail_out = static_cast<uInt>(output.size());
                    deflate(&stream, ended && last ? Z_FINISH : Z_NO_FLUSH);
                    produced += output.size() - stream.avail_out;
                } while (stream.avail_out == 0);
                if (ended) {
                    break;
                }
            }
        }
        deflateEnd(&stream);
    }
    benchmark::DoNotOptimize(produced);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.bytes));
}
BENCHMARK(OneZlibStreamLevel9)->Apply(threeRuns);

void ShareZipEveryCore(benchmark::State& state) {
    const Series& files = series();
    timePacking(state, files, [&] { return NSUI::zipFolder(archivePath(), files.folder, ""); });
}
BENCHMARK(ShareZipEveryCore)->Apply(threeRuns);

// The same archive with the entries deflated on one worker beside the writer.
void ShareZipOneWorker(benchmark::State& state) {
    const Series& files = series();
    std::vector<std::string> texts = {".", "-o", "-9", archivePath(),
                                      std::filesystem::path(files.folder).parent_path().string()};
    texts.insert(texts.end(), files.files.begin(), files.files.end());
    std::vector<char*> arguments;
    for (std::string& text : texts) {
        arguments.push_back(text.data());
    }
    timePacking(state, files, [&] {
        return NSUI::zipCommand(static_cast<int>(arguments.size()), arguments.data(), 1) == 0;
    });
}
BENCHMARK(ShareZipOneWorker)->Apply(threeRuns);

}  // namespace

int main(int argc, char** argv) {
    bvtest::TempDir writable("bvbench");
    writable.useAsWritablePath();
    cocos2d::Director::getInstance();
    NSUI::NSNotificationCenter::getInstance();
    return benchsupport::runBenchmarks(argc, argv);
}
