// The GRA benchmarks' workloads, shared by the Google Benchmark program
// (native) and the plain program that runs the real .spi and .sph under
// Wine: the ostrel module loaded from its file as a host loads it, a picture
// of realistic content in memory, and GetPicture against its baseline.
//
//   GetPicture  from memory, no callback; the host then frees both blocks.
//   baseline    allocate a movable block of the picture's pixel count, lock
//               it, memcpy that many bytes into it, free it: what any
//               decoder that hands over a movable block must at least do.
//
// Realistic content: code bytes mostly kept from the row above (clear flag
// bits); each row edits a few runs of groups to a new code byte, mostly row
// copies (44, and 45, 54, 55, 66, 99), some short copies (11, 12, 21, 22) and
// some with literal pairs (00, 40, 04, 10, 01). The first row is literals and
// short copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "common/host_contract.h"
#include "authoring/gra_writer.h"
#include "host/module.h"

namespace spi::bench {

using authoring::Bytes;

// What a generated picture is made of, for the report.
struct GraMix {
  double keptGroups = 0;  // share of groups with a clear flag bit
  double rowCopies = 0;   // share of groups by kind of code byte
  double shortCopies = 0;
  double withLiterals = 0;
  double literalBytesPerPixel = 0;
  double bytesPerPixel = 0;  // the whole picture
};

authoring::GraPicture RealisticPicture(int width, int height, unsigned seed, GraMix* mix = nullptr);

class GraBench {
 public:
  GraBench(const char* modulePath, int width, int height);
  GraBench(const GraBench&) = delete;
  GraBench& operator=(const GraBench&) = delete;

  // Whether the module loaded and decoded the picture; otherwise why not.
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  int width() const { return width_; }
  int height() const { return height_; }
  double pixelCount() const { return static_cast<double>(width_) * height_; }
  const GraMix& mix() const { return mix_; }
  const Bytes& pixels() const { return pixels_; }    // the decoded pixel block
  const Bytes& colours() const { return colours_; }  // 256 RGBQUADs

  void RunGetPicture();
  void RunBaseline();
  // The baseline first, as PrintTimings expects.
  std::vector<Workload> Workloads();

 private:
  host::Module module_;
  GetPictureFn getPicture_ = nullptr;
  int width_, height_;
  GraMix mix_;
  Bytes file_, pixels_, colours_;
  std::string error_;
};

// One line per picture size: Mpixel/s of GetPicture and its time as a
// multiple of the baseline's, from interleaved medians.
void PrintRatio(const char* title, const std::vector<Timing>& timings, double pixels);

// Small pictures against the reference size, 2048 x 2048: GetPicture's time
// per pixel of each against the reference's, interleaved, each small one run
// often enough in a round to take about as long as the reference.
struct PictureSize {
  int width, height;
};
constexpr PictureSize kReferenceSize = {2048, 2048};
constexpr PictureSize kSmallSizes[] = {{256, 256}, {640, 400}, {1024, 768}};
// Every size timed against the baseline: the small ones and the squares.
constexpr PictureSize kBaselineSizes[] = {{256, 256},   {640, 400},   {1024, 768},
                                          {1024, 1024}, {2048, 2048}, {4096, 4096}};

// Repetitions per round for a picture of `pixels`: about 24 million pixels'
// worth, and at least 2.
inline int RepeatsFor(double pixels) {
  const double repeats = 24e6 / pixels;
  return repeats < 2 ? 2 : static_cast<int>(repeats + 0.5);
}

// GetPicture on the reference first, then on each small picture.
std::vector<Workload> SmallWorkloads(GraBench& reference, const std::vector<GraBench*>& small);
// Each small picture's time per pixel as a multiple of the reference's.
void PrintSmallRatios(const std::vector<Timing>& timings, const GraBench& reference,
                      const std::vector<GraBench*>& small);

// Widths whose row memory is not a multiple of eight groups against their
// neighbours whose row memory is (1024, 4096), at 1,024 rows: GetPicture's
// time per pixel of each against the other's. 4092 and 1020 are multiples of
// four pixels, whose rows lie in place as decoded; 4094 and 1021 are not,
// and their rows move to their place as well.
struct WidthPair {
  int even, odd;
};
constexpr int kWidthPairRows = 1024;
constexpr WidthPair kWidthPairs[] = {{4096, 4092}, {1024, 1020}, {4096, 4094}, {1024, 1021}};

// GetPicture on each of the pair, interleaved: the even width first.
std::vector<Workload> WidthWorkloads(GraBench& even, GraBench& odd);
// The odd width's time per pixel as a multiple of the even one's.
void PrintWidthRatio(const std::vector<Timing>& timings, const GraBench& even, const GraBench& odd);

}  // namespace spi::bench
