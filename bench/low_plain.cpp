// The LOW benchmarks as a plain program, for the Windows builds (no Google
// Benchmark there): the real .spi or .sph, loaded beside the program, run
// under Wine against the same baselines, interleaved, as medians.
//   low_bench.exe [list rounds] [extract rounds]
#include <cstdio>
#include <cstdlib>

#include "bench/low_workloads.h"

int main(int argc, char** argv) {
  const int listRounds = argc > 1 ? std::atoi(argv[1]) : 31;
  const int extractRounds = argc > 2 ? std::atoi(argv[2]) : 7;
  spi::bench::LowBench low(SPI_VANRIK_PATH);
  if (!low.ready()) {
    std::fprintf(stderr, "%s\n", low.error().c_str());
    return 1;
  }
  std::printf("module %s, %d-bit\n", SPI_VANRIK_PATH, static_cast<int>(sizeof(void*) * 8));
  spi::bench::PrintTimings("GetArchiveInfo, 65535 entries",
                           spi::bench::MeasureInterleaved(low.ListWorkloads(), listRounds, 1),
                           spi::bench::LowBench::kListEntries, "M entries");
  spi::bench::PrintTimings("GetFile of every entry, 10000 entries",
                           spi::bench::MeasureInterleaved(low.ExtractWorkloads(), extractRounds, 1),
                           spi::bench::LowBench::kExtractEntries, "M entries");
  return 0;
}
