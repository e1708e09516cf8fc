#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace benchsupport {

// The test command runs every benchmark once, at its smallest size, so that a benchmark that
// crashes or hangs fails there rather than on the day it is measured: BV_BENCH_SMOKE set (and
// not "0") asks for that run. Its figures mean nothing.
inline bool smokeRun() {
    const char* value = std::getenv("BV_BENCH_SMOKE");
    return value != nullptr && *value != '\0' && *value != '0';
}

// The iterations a row fixes for its measurement; one in the smoke run.
inline benchmark::IterationCount iterations(benchmark::IterationCount measured) {
    return smokeRun() ? 1 : measured;
}

}  // namespace benchsupport
