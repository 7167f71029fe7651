// The LOW benchmarks natively, under Google Benchmark: each benchmark's
// iteration runs the export and its baseline interleaved, round after round,
// and reports the export's median time with the baseline's median and the
// ratio between them as counters. New blocks are not filled (the platform
// library's default), as on a real system.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/low_workloads.h"

namespace {

using spi::bench::LowBench;
using spi::bench::Workload;

void RunAgainstBaseline(benchmark::State& state, const std::vector<Workload>& workloads, int rounds,
                        double units, const char* title) {
  for (auto _ : state) {
    const auto timings = spi::bench::MeasureInterleaved(workloads, rounds, 1);
    state.SetIterationTime(timings[1].medianSeconds);
    state.counters["baseline_ms"] = timings[0].medianSeconds * 1e3;
    state.counters["x_baseline"] = timings[1].medianSeconds / timings[0].medianSeconds;
    spi::bench::PrintTimings(title, timings, units, "M entries");
  }
}

}  // namespace

int main(int argc, char** argv) {
  LowBench low(SPI_VANRIK_PATH);
  if (!low.ready()) {
    std::fprintf(stderr, "%s\n", low.error().c_str());
    return 1;
  }
  benchmark::RegisterBenchmark("GetArchiveInfo/65535_entries",
                               [&](benchmark::State& state) {
                                 RunAgainstBaseline(state, low.ListWorkloads(), 31, LowBench::kListEntries,
                                                    "GetArchiveInfo, 65535 entries (medians of 31 rounds)");
                               })
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("GetFile_to_memory/10000_entries",
                               [&](benchmark::State& state) {
                                 RunAgainstBaseline(state, low.ExtractWorkloads(), 7, LowBench::kExtractEntries,
                                                    "GetFile of every entry, 10000 entries (medians of 7 rounds)");
                               })
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
