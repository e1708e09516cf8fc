// Opening a deflated data set whose few KiB inflate into 8 or 63 MiB of zero bytes (millions of
// empty elements DCMTK would warn of and drop): time to the reader's answer, next to the open of a
// real deflated 512 x 512 signed 16-bit CT slice written by DCMTK, from the page cache. And the
// cost of the walk of element headers that precedes every open of an uncompressed file: the
// reader's open of a 512 x 512 slice and of a 500 MiB multi-frame file of explicit little endian,
// each next to DCMTK's own load of the same file with the same settings, the refusal of a
// data set nested ten thousand deep, and the refusal of hollow data sets of the other encodings: a
// sound head followed by 8 or 63 MiB of zero bytes, explicit and implicit, and a deflated data set
// whose unknown-VR value of undefined length inflates into 8 MiB of zero bytes.
#include <benchmark/benchmark.h>

#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dcmsdk/dcmReader.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/NestedDataSet.h"
#include "tests/support/lib/RawDeflate.h"
#include "tests/support/lib/TempDir.h"

namespace {

std::string& workFolder() {
    static std::string folder;
    return folder;
}

// Meta information naming the deflated syntax, then the raw deflate stream of `bytes` zero bytes.
std::string writeZeroBody(std::size_t bytes) {
    const std::string path = workFolder() + "zeros-" + std::to_string(bytes >> 20) + ".dcm";
    const std::string uid = "1.2.840.10008.1.2.1.99";
    std::string file(128, '\0');
    file += "DICM";
    file += std::string("\x02\x00\x10\x00UI", 6);
    file += static_cast<char>(uid.size());
    file += '\0';
    file += uid;
    file += bvtest::RawDeflate::zeros(bytes);
    std::ofstream(path, std::ios::binary) << file;
    return path;
}

std::string writeRealSlice() {
    const std::string path = workFolder() + "slice.dcm";
    bvtest::DicomFixture fixture;
    fixture.rows = 512;
    fixture.columns = 512;
    fixture.pixels = bvtest::DicomFixture::Pixels::S16;
    fixture.transferSyntax = EXS_DeflatedLittleEndianExplicit;
    fixture.write(path);
    return path;
}

void open(benchmark::State& state, const std::string& path, bool opens) {
    dcmSDK::dcmReader reader;
    for (auto _ : state) {
        if (reader.setFile(path.c_str()) != opens) {
            state.SkipWithError(opens ? "the file did not open" : "the refused file opened");
            return;
        }
    }
}

void RealDeflatedSlice(benchmark::State& state) {
    static const std::string path = writeRealSlice();
    open(state, path, true);
}
BENCHMARK(RealDeflatedSlice)->Unit(benchmark::kMillisecond)->UseRealTime();

void ZeroBody8MiB(benchmark::State& state) {
    static const std::string path = writeZeroBody(8u << 20);
    open(state, path, false);
}
BENCHMARK(ZeroBody8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void ZeroBody63MiB(benchmark::State& state) {
    static const std::string path = writeZeroBody(63u << 20);
    open(state, path, false);
}
BENCHMARK(ZeroBody63MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string writePlain(const char* name, int frames) {
    const std::string path = workFolder() + name;
    bvtest::DicomFixture fixture;
    fixture.rows = 512;
    fixture.columns = 512;
    fixture.frames = frames;
    fixture.pixels = bvtest::DicomFixture::Pixels::S16;
    fixture.write(path);
    return path;
}

// DCMTK's load alone, with the reader's settings: values past 4 KiB stay on disk.
void loadByDcmtk(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        DcmFileFormat file;
        if (file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect)
                .bad()) {
            state.SkipWithError("DCMTK did not load the file");
            return;
        }
    }
}

const std::string& plainSlice() {
    static const std::string path = writePlain("plain-slice.dcm", 1);
    return path;
}

const std::string& multiFrame() {
    // 1000 frames of 512 x 512 16-bit samples: 500 MiB of pixel data.
    static const std::string path = writePlain("multi-frame.dcm", 1000);
    return path;
}

void PlainSlice(benchmark::State& state) {
    open(state, plainSlice(), true);
}
BENCHMARK(PlainSlice)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PlainSliceByDcmtk(benchmark::State& state) {
    loadByDcmtk(state, plainSlice());
}
BENCHMARK(PlainSliceByDcmtk)->Unit(benchmark::kMicrosecond)->UseRealTime();

void MultiFrame500MiB(benchmark::State& state) {
    open(state, multiFrame(), true);
}
BENCHMARK(MultiFrame500MiB)->Unit(benchmark::kMicrosecond)->UseRealTime();

void MultiFrame500MiBByDcmtk(benchmark::State& state) {
    loadByDcmtk(state, multiFrame());
}
BENCHMARK(MultiFrame500MiBByDcmtk)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A sound 512 x 512 slice in the given syntax followed by `mebibytes` MiB of zero bytes.
std::string writeHeadThenZeros(const char* name, E_TransferSyntax syntax, std::size_t mebibytes) {
    const std::string path = workFolder() + name;
    bvtest::DicomFixture fixture;
    fixture.rows = 512;
    fixture.columns = 512;
    fixture.pixels = bvtest::DicomFixture::Pixels::S16;
    fixture.transferSyntax = syntax;
    fixture.write(path);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const std::string mebibyte(1 << 20, '\0');
    for (std::size_t i = 0; i < mebibytes; ++i) {
        out << mebibyte;
    }
    return path;
}

void ExplicitHeadThen8MiBOfZeros(benchmark::State& state) {
    static const std::string path =
        writeHeadThenZeros("explicit-zeros-8.dcm", EXS_LittleEndianExplicit, 8);
    open(state, path, false);
}
BENCHMARK(ExplicitHeadThen8MiBOfZeros)->Unit(benchmark::kMillisecond)->UseRealTime();

void ExplicitHeadThen63MiBOfZeros(benchmark::State& state) {
    static const std::string path =
        writeHeadThenZeros("explicit-zeros-63.dcm", EXS_LittleEndianExplicit, 63);
    open(state, path, false);
}
BENCHMARK(ExplicitHeadThen63MiBOfZeros)->Unit(benchmark::kMillisecond)->UseRealTime();

void ImplicitHeadThen8MiBOfZeros(benchmark::State& state) {
    static const std::string path =
        writeHeadThenZeros("implicit-zeros-8.dcm", EXS_LittleEndianImplicit, 8);
    open(state, path, false);
}
BENCHMARK(ImplicitHeadThen8MiBOfZeros)->Unit(benchmark::kMillisecond)->UseRealTime();

// An unknown-VR private value of undefined length whose body inflates into 8 MiB of zero bytes.
void DeflatedUnknownValueOf8MiBOfZeros(benchmark::State& state) {
    static const std::string path = [] {
        const std::string file = workFolder() + "unknown-value-zeros.dcm";
        const std::string uid = "1.2.840.10008.1.2.1.99";
        std::string bytes(128, '\0');
        bytes += "DICM";
        bytes += std::string("\x02\x00\x10\x00UI", 6);
        bytes += static_cast<char>(uid.size());
        bytes += '\0';
        bytes += uid;
        bvtest::RawDeflate deflate;
        const std::string head = std::string("\x29\x00\x10\x00LO\x04\x00"
                                             "ACME"
                                             "\x29\x00\x10\x10UN\x00\x00\xFF\xFF\xFF\xFF",
                                             24);
        deflate.append(head.data(), head.size());
        const std::string mebibyte(1 << 20, '\0');
        for (int i = 0; i < 8; ++i) {
            deflate.append(mebibyte.data(), mebibyte.size());
        }
        bytes += deflate.finish();
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }();
    open(state, path, false);
}
BENCHMARK(DeflatedUnknownValueOf8MiBOfZeros)->Unit(benchmark::kMillisecond)->UseRealTime();

void NestedTenThousandDeep(benchmark::State& state) {
    static const std::string path = [] {
        const std::string file = workFolder() + "nested.dcm";
        bvtest::NestedDataSet().write(file);
        return file;
    }();
    open(state, path, false);
}
BENCHMARK(NestedTenThousandDeep)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const bvtest::TempDir work("bvbench");
    workFolder() = work.path().string() + "/";
    return benchsupport::runBenchmarks(argc, argv);
}
