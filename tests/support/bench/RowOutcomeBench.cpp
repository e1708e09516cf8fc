// A benchmark of three rows: one that completes, one that reports an error as a row that drives
// the program reports one that never reached its screen, and one skipped for want of what this
// machine lacks: the bench support suite runs it to see what a benchmark's main makes of each.
#include <benchmark/benchmark.h>

#include "tests/support/bench/MachineLoad.h"

namespace {

void BM_Completes(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(state.iterations());
    }
}

void BM_ReportsAnError(benchmark::State& state) {
    for (auto _ : state) {
        state.SkipWithError("the program did not reach the screen");
        break;
    }
}

void BM_SkipsOnThisMachine(benchmark::State& state) {
    benchsupport::skipRow(state, "no display to draw in");
    for (auto _ : state) {
    }
}

BENCHMARK(BM_Completes)->Iterations(1);
BENCHMARK(BM_ReportsAnError)->Iterations(1);
BENCHMARK(BM_SkipsOnThisMachine)->Iterations(1);

}  // namespace

BV_BENCHMARK_MAIN()
