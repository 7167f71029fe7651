// The GRA benchmark as a plain program, for the Windows builds (no Google
// Benchmark or libpng there): the real .spi or .sph, loaded beside the
// program, run under Wine against the block-and-memcpy baseline at every
// size of kBaselineSizes (the small pictures, then 1024, 2048 and 4096
// pixels a side), the small pictures (kSmallSizes) against 2048 x 2048 per
// pixel, and the width pairs (kWidthPairs) against each other, interleaved,
// as medians. Every block of these sizes comes from new
// pages there, as on Windows.
//   gra_bench.exe [rounds]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/gra_workloads.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  std::printf("module %s, %d-bit\n", SPI_OSTREL_PATH, static_cast<int>(sizeof(void*) * 8));
  for (const spi::bench::PictureSize& size : spi::bench::kBaselineSizes) {
    spi::bench::GraBench bench(SPI_OSTREL_PATH, size.width, size.height);
    if (!bench.ready()) {
      std::fprintf(stderr, "%s\n", bench.error().c_str());
      return 1;
    }
    const std::string title = std::to_string(size.width) + " x " + std::to_string(size.height);
    const auto timings =
        spi::bench::MeasureInterleaved(bench.Workloads(), rounds, spi::bench::RepeatsFor(bench.pixelCount()));
    spi::bench::PrintTimings(title.c_str(), timings, bench.pixelCount(), "Mpixel");
    spi::bench::PrintRatio(title.c_str(), timings, bench.pixelCount());
  }
  {
    spi::bench::GraBench reference(SPI_OSTREL_PATH, spi::bench::kReferenceSize.width,
                                   spi::bench::kReferenceSize.height);
    std::vector<std::unique_ptr<spi::bench::GraBench>> owned;
    std::vector<spi::bench::GraBench*> small;
    for (const spi::bench::PictureSize& size : spi::bench::kSmallSizes) {
      owned.push_back(std::make_unique<spi::bench::GraBench>(SPI_OSTREL_PATH, size.width, size.height));
      if (!owned.back()->ready()) {
        std::fprintf(stderr, "%s\n", owned.back()->error().c_str());
        return 1;
      }
      small.push_back(owned.back().get());
    }
    const auto timings = spi::bench::MeasureInterleaved(spi::bench::SmallWorkloads(reference, small), rounds, 6);
    std::printf("small pictures\n");
    spi::bench::PrintSmallRatios(timings, reference, small);
  }
  for (const spi::bench::WidthPair& pair : spi::bench::kWidthPairs) {
    spi::bench::GraBench even(SPI_OSTREL_PATH, pair.even, spi::bench::kWidthPairRows);
    spi::bench::GraBench odd(SPI_OSTREL_PATH, pair.odd, spi::bench::kWidthPairRows);
    if (!even.ready() || !odd.ready()) {
      std::fprintf(stderr, "%s\n", even.ready() ? odd.error().c_str() : even.error().c_str());
      return 1;
    }
    const auto timings =
        spi::bench::MeasureInterleaved(spi::bench::WidthWorkloads(even, odd), rounds, pair.even >= 4096 ? 2 : 20);
    spi::bench::PrintTimings("widths", timings, even.pixelCount(), "Mpixel");
    spi::bench::PrintWidthRatio(timings, even, odd);
  }
  return 0;
}
