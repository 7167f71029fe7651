// The GRA benchmark as a plain program, for the Windows builds (no Google
// Benchmark or libpng there): the real .spi or .sph, loaded beside the
// program, run under Wine against the block-and-memcpy baseline,
// interleaved, as medians.
//   gra_bench.exe [rounds]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/gra_workloads.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  std::printf("module %s, %d-bit\n", SPI_OSTREL_PATH, static_cast<int>(sizeof(void*) * 8));
  for (int size : {1024, 4096}) {
    spi::bench::GraBench bench(SPI_OSTREL_PATH, size, size);
    if (!bench.ready()) {
      std::fprintf(stderr, "%s\n", bench.error().c_str());
      return 1;
    }
    const std::string title = std::to_string(size) + " x " + std::to_string(size);
    const auto timings = spi::bench::MeasureInterleaved(bench.Workloads(), rounds, size == 1024 ? 20 : 2);
    spi::bench::PrintTimings(title.c_str(), timings, bench.pixelCount(), "Mpixel");
    spi::bench::PrintRatio(title.c_str(), timings, bench.pixelCount());
  }
  return 0;
}
