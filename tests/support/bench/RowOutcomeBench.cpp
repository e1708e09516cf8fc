// A benchmark of two rows, one that completes and one that reports an error as a row that drives
// the program reports one that never reached its screen: the bench support suite runs it to see
// what a benchmark's main makes of each.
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

BENCHMARK(BM_Completes)->Iterations(1);
BENCHMARK(BM_ReportsAnError)->Iterations(1);

}  // namespace

BV_BENCHMARK_MAIN()
