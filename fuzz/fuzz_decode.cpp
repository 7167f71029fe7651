// The decoder's two loops against each other, byte for byte: the fast loop
// (GraLoop::kFast), which proves spans in range and then writes them without
// a test, against the checked loop, which tests every read and copy.
//
// Input: four control bytes, then a GRA picture. The picture's size and
// sections are taken as its header splits them (gra_mutator.h, SplitGra:
// every input decodes; a width below 4 gets 4 more), so no input is lost to
// the header check. Control byte 0 chooses the two fill values of the
// buffers (which show a byte read before it is written, or one never
// written); bytes 1-3 seed the offsets at which DecodeUntil stops, as a
// host's progress pacing would, and at block and first-row boundaries.
//
// The fast loop runs at every CPU level the processor has (common/cpu_level.h),
// alternately with and without stops. Each decoding stops at its offsets and
// must then stand at the first group boundary at or past the offset; where
// the stream is the block itself (a width that is a multiple of 4; other
// widths move rows into place as they go) it must hold exactly the checked
// loop's bytes before it and the fill value after. The finished and spread
// block must be the checked loop's, and the sections must be as they were.
#include <random>

#include "fuzz/fuzz_support.h"
#include "fuzz/gra_mutator.h"
#include "fuzz/gra_oracle.h"
#include "image/fast/gra_fast.h"

using namespace spi;
using namespace spi::fuzz;

namespace {

// The control bytes before the picture, which the mutator keeps apart.
[[maybe_unused]] constexpr std::size_t kControlBytes = 4;
// Pictures are cut to this many pixels (by height), so that one input
// decodes in well under a millisecond.
constexpr std::uint32_t kMaxPixels = 1u << 18;

struct Fill {
  std::uint8_t work, pixels;
};
constexpr Fill kFills[4][2] = {
    {{0x00, 0x00}, {0xFF, 0xFF}}, {{0xA5, 0x5A}, {0x5A, 0xA5}}, {{0x00, 0xFF}, {0xFF, 0x00}}, {{0x11, 0x80}, {0x7F, 0x01}}};

// Where a decoding stops before the end: anywhere, on flag-byte blocks, on
// the boundaries of the first rows (where copies may reach before the first
// pixel), before and after the end.
std::vector<std::uint32_t> Stops(std::uint32_t seed, const GraLayout& layout) {
  std::minstd_rand rng(seed | 1u);
  const std::uint32_t n = layout.pixelCount, firstRows = 2 * GraPairDistance(15, layout.rowMemorySize);
  std::vector<std::uint32_t> stops(rng() % 9);
  for (std::uint32_t& stop : stops) {
    const std::uint32_t near = static_cast<std::uint32_t>(rng() % 9) - 4;
    switch (rng() % 6) {
      case 0: stop = static_cast<std::uint32_t>(rng() % (n + 64)); break;
      case 1: stop = static_cast<std::uint32_t>(rng() % (n / kGraPixelsPerFlagByte + 2)) * kGraPixelsPerFlagByte + near; break;
      case 2: stop = firstRows + near; break;
      case 3: stop = n + near; break;
      case 4: stop = static_cast<std::uint32_t>(rng() % 64); break;
      default: stop = layout.width * static_cast<std::uint32_t>(rng() % (layout.height + 1)) + near; break;
    }
  }
  if (rng() % 2 == 0) std::sort(stops.begin(), stops.end());
  return stops;
}

// Decodes with one loop, stopping at `stops`, and checks each stop against
// the reference stream; returns the spread block.
std::vector<std::uint8_t> Decode(const GraLayout& layout, const Bytes& data, GraLoop loop, CpuLevel cpu, Fill fill,
                                 const std::vector<std::uint32_t>& stops, const std::vector<std::uint8_t>& reference) {
  Bytes work(data);
  work.resize(layout.WorkSize(), fill.work);  // the row memory, which the decoder clears
  std::vector<std::uint8_t> pixels(layout.PixelBlockSize(), fill.pixels);
  GraDecoder decoder(layout, work.data(), pixels.data(), loop, cpu);
  const std::uint32_t n = layout.pixelCount;
  std::uint32_t at = 0;
  for (std::uint32_t stop : stops) {
    decoder.DecodeUntil(stop);
    const std::uint32_t limit = stop < n ? stop : n;
    if (at < limit) at = (limit + kGraPixelsPerGroup - 1) / kGraPixelsPerGroup * kGraPixelsPerGroup;
    Require(decoder.offset() == at, "DecodeUntil did not stop at the first group boundary at or past its offset");
    if (layout.stride != layout.width) continue;
    const std::uint32_t done = at < n ? at : n;
    Require(std::memcmp(pixels.data(), reference.data(), done) == 0, "decoded bytes differ from the checked loop's");
    // The next few blocks are enough to see a span written too far.
    const std::size_t window = std::min<std::size_t>(pixels.size(), std::size_t{done} + 4096);
    for (std::size_t i = done; i < window; ++i)
      if (pixels[i] != fill.pixels) Broken("a byte written past the offset decoded so far");
  }
  decoder.DecodeUntil(n);
  Require(decoder.finished(), "DecodeUntil(n) did not finish");
  Require(loop == GraLoop::kFast ? decoder.fastPixels() <= n : decoder.fastPixels() == 0,
          "fastPixels beyond the stream, or in the checked loop");
  Require(data.empty() || std::memcmp(work.data(), data.data(), data.size()) == 0, "the decoder changed its sections");
  decoder.SpreadRows();
  return pixels;
}

}  // namespace

SPI_GRA_MUTATION_HOOKS(kControlBytes)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader reader(data, size);
  const std::uint8_t fillChoice = reader.Byte();
  const std::uint32_t seed = reader.Byte() | reader.Byte() << 8 | reader.Byte() << 16;
  const Bytes gra = reader.Rest();
  GraPicture picture = SplitGra(gra.data(), gra.size());
  if (picture.width < static_cast<std::int16_t>(kGraPixelsPerGroup))
    picture.width = static_cast<std::int16_t>(picture.width + kGraPixelsPerGroup);
  while (picture.pixelCount() > kMaxPixels) picture.height = static_cast<std::int16_t>(picture.height / 2);
  picture.flags.resize(GraFlagsSize(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height)), 0);

  GraLayout layout;
  layout.width = static_cast<std::uint32_t>(picture.width);
  layout.height = static_cast<std::uint32_t>(picture.height);
  layout.pixelCount = layout.width * layout.height;
  layout.rowMemorySize = GraRowMemorySize(layout.width);
  layout.stride = (layout.width + 3) / 4 * 4;
  layout.flagsSize = static_cast<std::uint32_t>(picture.flags.size());
  layout.deltasSize = static_cast<std::uint32_t>(picture.deltas.size());
  layout.literalsSize = static_cast<std::uint32_t>(picture.literals.size());
  Bytes sections = picture.flags;
  sections.insert(sections.end(), picture.deltas.begin(), picture.deltas.end());
  sections.insert(sections.end(), picture.literals.begin(), picture.literals.end());

  // Where the width is a multiple of 4 the block is the stream, which the
  // stops compare as it grows.
  const std::vector<std::uint8_t> expected = CheckedPixels(layout, sections.data()), &stream = expected;
  const Fill* fills = kFills[fillChoice % 4];
  const std::vector<std::uint32_t> stops = Stops(seed, layout), noStops;
  int run = fillChoice >> 2;
  for (CpuLevel level : kGraFastLevels) {
    if (level > ResolveCpuLevel(level)) continue;  // not on this processor
    const bool stopping = ++run % 2 == 0;
    Require(Decode(layout, sections, GraLoop::kFast, level, fills[run % 2], stopping ? stops : noStops, stream) == expected,
            "the fast loop differs from the checked loop");
  }
  Require(Decode(layout, sections, GraLoop::kChecked, CpuLevel::kDetect, fills[1], stops, stream) == expected,
          "the checked loop with stops differs from the checked loop without");
  return 0;
}
