#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace benchsupport {

// The test command runs every benchmark once, at its smallest size, so that a benchmark that
// crashes, hangs or reports an error on a row fails there rather than on the day it is measured:
// BV_BENCH_SMOKE set (and not "0") asks for that run. Its figures mean nothing.
inline bool smokeRun() {
    const char* value = std::getenv("BV_BENCH_SMOKE");
    return value != nullptr && *value != '\0' && *value != '0';
}

// The iterations a row fixes for its measurement; one in the smoke run.
inline benchmark::IterationCount iterations(benchmark::IterationCount measured) {
    return smokeRun() ? 1 : measured;
}

// A folder of the temporary folder that a benchmark keeps between its runs, to spare making its
// series again; a smoke run keeps nothing, so there the folder goes with the row.
class KeptFolder {
public:
    explicit KeptFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / name) {}
    ~KeptFolder() {
        if (smokeRun()) {
            std::error_code error;
            std::filesystem::remove_all(path_, error);
        }
    }
    KeptFolder(const KeptFolder&) = delete;
    KeptFolder& operator=(const KeptFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace benchsupport
