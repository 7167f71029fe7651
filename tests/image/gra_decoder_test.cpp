// The GRA decoder directly: pixel pairs and distances, the pacing numbers,
// and the unchecked loop against the checked one over many generated
// pictures, well-formed and not.
#include "image/gra_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "authoring/gra_writer.h"
#include "image/fast/gra_fast.h"

namespace spi {
namespace {

using authoring::Bytes;
using authoring::GraPicture;
using authoring::PictureFromCodes;

constexpr std::uint8_t kGuard = 0xCC;
constexpr std::size_t kGuardSize = 64;

// A picture's work buffer as the module reads it: the sections from offset
// 792 on, then the row memory, which lies past the data and reads as zeros.
struct Work {
  GraLayout layout;
  Bytes bytes;
};

Work WorkOf(const GraPicture& picture) {
  const Bytes file = picture.Serialize();
  const GraHeader header = ParseGraHeader(file.data());
  EXPECT_EQ(CheckGraHeaderFields(header, true, static_cast<std::int32_t>(file.size())), GraRefusal::kNone);
  Work work{LayoutOf(header), Bytes(file.begin() + kGraFlagsOffset, file.end())};
  work.bytes.resize(work.layout.WorkSize(), 0);
  return work;
}

struct Decoded {
  Bytes pixels;
  std::uint32_t fastPixels = 0;
};

// Decodes into a pixel block filled with `fill`, between guard bytes, and
// checks that nothing outside the block and the row memory changed. The
// fast loop can be stopped at `stops` on the way, as progress calls do.
Decoded Decode(const Work& work, GraLoop loop, const std::vector<std::uint32_t>& stops = {}, std::uint8_t fill = 0xA5,
               CpuLevel cpu = CpuLevel::kDetect) {
  const GraLayout& layout = work.layout;
  Bytes workBuffer = work.bytes;
  workBuffer.resize(workBuffer.size() + kGuardSize, kGuard);
  Bytes pixels(kGuardSize, kGuard);
  pixels.resize(kGuardSize + layout.PixelBlockSize(), fill);
  pixels.resize(pixels.size() + kGuardSize, kGuard);

  GraDecoder decoder(layout, workBuffer.data(), pixels.data() + kGuardSize, loop, cpu);
  for (std::uint32_t stop : stops) decoder.DecodeUntil(stop);
  decoder.DecodeUntil(layout.pixelCount);
  EXPECT_TRUE(decoder.finished());
  decoder.SpreadRows();

  EXPECT_TRUE(std::equal(workBuffer.begin(), workBuffer.begin() + layout.DataSize(), work.bytes.begin()))
      << "the sections were written";
  EXPECT_TRUE(std::all_of(workBuffer.end() - kGuardSize, workBuffer.end(), [](auto b) { return b == kGuard; }))
      << "written past the work buffer";
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.begin() + kGuardSize, [](auto b) { return b == kGuard; }))
      << "written before the pixel block";
  EXPECT_TRUE(std::all_of(pixels.end() - kGuardSize, pixels.end(), [](auto b) { return b == kGuard; }))
      << "written past the pixel block";
  return {Bytes(pixels.begin() + kGuardSize, pixels.end() - kGuardSize), decoder.fastPixels()};
}

Bytes Literals(std::size_t count, int seed = 0) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(i * 13 + 7 + seed));
  return out;
}

// Both loops decode a picture to the same bytes; those bytes.
Bytes DecodeBoth(const GraPicture& picture) {
  const Work work = WorkOf(picture);
  const Bytes checked = Decode(work, GraLoop::kChecked).pixels;
  EXPECT_EQ(Decode(work, GraLoop::kFast).pixels, checked);
  return checked;
}

TEST(GraDecoder, NibblesTakePairsInOrderHighNibbleFirst) {
  // Literals A0.. A7; code 11 repeats the pair before twice, 10 repeats it
  // and takes a literal, 01 takes a literal and repeats it; then 44 copies
  // one row back (u = 2: four pairs, a row of 8).
  const Bytes pixels = DecodeBoth(PictureFromCodes(8, 4, {0x00, 0x11, 0x10, 0x01, 0x44, 0x44, 0x44, 0x44},
                                                   {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
  const Bytes row0 = {0xA0, 0xA1, 0xA2, 0xA3, 0xA2, 0xA3, 0xA2, 0xA3};
  const Bytes row1 = {0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA6, 0xA7};
  Bytes expected = row0;
  for (const Bytes* row : {&row1, &row1, &row1}) expected.insert(expected.end(), row->begin(), row->end());
  EXPECT_EQ(pixels, expected);
}

TEST(GraDecoder, EveryNibbleCopiesFromItsDistance) {
  // 32 wide (u = 8): sixteen rows of literals, then a row of groups whose
  // two nibbles are equal, 1 to 15 and again, then a row of 0x44.
  Bytes codes(16 * 8, 0x00);
  for (int nibble = 1; nibble <= 15; ++nibble) codes.push_back(static_cast<std::uint8_t>(nibble * 0x11));
  codes.push_back(0x11);
  codes.resize(20 * 8, 0x44);
  const GraPicture picture = PictureFromCodes(32, 20, codes, Literals(16 * 32));
  const Bytes pixels = DecodeBoth(picture);
  const std::uint32_t pairsBack[16] = {0, 1, 2, 4, 16, 17, 32, 33, 34, 64, 65, 66, 128, 129, 130, 256};
  EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 512), Literals(512));
  for (std::uint32_t nibble = 1; nibble <= 15; ++nibble)
    for (std::uint32_t pair = 0; pair < 2; ++pair) {
      const std::uint32_t at = 512 + 4 * (nibble - 1) + 2 * pair, from = at - 2 * pairsBack[nibble];
      EXPECT_EQ(pixels[at], pixels[from]) << "nibble " << nibble << " pair " << pair;
      EXPECT_EQ(pixels[at + 1], pixels[from + 1]) << "nibble " << nibble << " pair " << pair;
    }
}

// The distances again, at row memories that are no power of two (u = 5,
// checked loop alone, and u = 12), from random literals, so that no source at
// another distance holds the same bytes by chance: each nibble's pair, in a
// row of groups of equal nibbles after sixteen rows of literals, repeats the
// pair this many pairs back.
TEST(GraDecoder, EveryNibbleCopiesFromItsDistanceAtOtherRowMemories) {
  struct Case {
    std::int16_t width;
    std::uint32_t pairsBack[16];
  };
  const Case cases[] = {
      {20, {0, 1, 2, 4, 10, 11, 20, 21, 22, 40, 41, 42, 80, 81, 82, 160}},
      {48, {0, 1, 2, 4, 24, 25, 48, 49, 50, 96, 97, 98, 192, 193, 194, 384}},
  };
  std::mt19937 random(20270103);
  for (const Case& c : cases) {
    const std::uint32_t u = static_cast<std::uint32_t>(c.width) / 4, literalPixels = 16u * c.width;
    Bytes codes(16 * u, 0x00);
    for (int nibble = 1; nibble <= 15; ++nibble) codes.push_back(static_cast<std::uint8_t>(nibble * 0x11));
    codes.resize(20 * u, 0x11);
    Bytes literals(literalPixels);
    for (auto& byte : literals) byte = static_cast<std::uint8_t>(random());
    const Bytes pixels = DecodeBoth(PictureFromCodes(c.width, 20, codes, literals));
    ASSERT_EQ(Bytes(pixels.begin(), pixels.begin() + literalPixels), literals) << "width " << c.width;
    for (std::uint32_t nibble = 1; nibble <= 15; ++nibble)
      for (std::uint32_t pair = 0; pair < 2; ++pair) {
        const std::uint32_t at = literalPixels + 4 * (nibble - 1) + 2 * pair, from = at - 2 * c.pairsBack[nibble];
        EXPECT_EQ(pixels[at], pixels[from]) << "width " << c.width << ", nibble " << nibble << " pair " << pair;
        EXPECT_EQ(pixels[at + 1], pixels[from + 1]) << "width " << c.width << ", nibble " << nibble << " pair " << pair;
      }
  }
}

TEST(GraDecoder, AllLiteralPictureIsItsLiteralSection) {
  const Bytes literals = Literals(64 * 24);
  EXPECT_EQ(DecodeBoth(PictureFromCodes(64, 24, Bytes(64 * 24 / 4, 0), literals)), literals);
}

TEST(GraDecoder, ASetFlagWithDeltaZeroKeepsTheCodeButTakesADeltaByte) {
  Bytes codes(8 * 8 / 4, 0x44);
  codes[0] = codes[1] = 0x00;
  const GraPicture plain = PictureFromCodes(8, 8, codes, Literals(8));
  const GraPicture forced = PictureFromCodes(8, 8, codes, Literals(8), {5});
  ASSERT_EQ(forced.deltas.size(), plain.deltas.size() + 1);
  EXPECT_EQ(DecodeBoth(forced), DecodeBoth(plain));
}

TEST(GraPacing, StepCountAndIntervalFollowThePictureSize) {
  struct Case {
    std::uint32_t width, height, workSize;
    std::int32_t stepCount;
    std::uint32_t interval;
  };
  const Case cases[] = {
      {8, 4, 19, 32, 1},    // small work buffer: S = n = 32
      {8, 8, 63, 64, 1},    // just under 64 bytes
      {8, 8, 64, 32, 2},    // 64 bytes: the usual pacing
      {16, 8, 136, 32, 4},  //
      {12, 8, 102, 32, 3},  //
      {4, 4, 65, 16, 1},    // R would be 0
      {5, 6, 900, 30, 1},   //
      {32767, 32767, 1000, 32, 33552384},
  };
  for (const Case& c : cases) {
    GraLayout layout;
    layout.width = c.width;
    layout.height = c.height;
    layout.pixelCount = c.width * c.height;
    layout.literalsSize = c.workSize;  // the sizes only count together
    const GraPacing pacing = PaceGra(layout);
    EXPECT_EQ(pacing.stepCount, c.stepCount) << c.width << " x " << c.height << ", " << c.workSize;
    EXPECT_EQ(pacing.interval, c.interval) << c.width << " x " << c.height << ", " << c.workSize;
  }
}

TEST(GraPacing, StepNumbersAreTheShareDecodedWithoutOverflow) {
  GraPacing pacing;
  pacing.stepCount = 32;
  pacing.pixelCount = 32767u * 32767u;
  EXPECT_EQ(pacing.StepAt(0), 0);
  EXPECT_EQ(pacing.StepAt(pacing.pixelCount / 2), 15);
  EXPECT_EQ(pacing.StepAt(pacing.pixelCount - 1), 31);
  pacing.stepCount = static_cast<std::int32_t>(pacing.pixelCount);
  EXPECT_EQ(pacing.StepAt(pacing.pixelCount - 4), pacing.stepCount - 4);
}

// ---- the unchecked loop against the checked one ----

class PictureMaker {
 public:
  explicit PictureMaker(unsigned seed) : random_(seed) {}

  int Below(int bound) { return static_cast<int>(random_() % static_cast<unsigned>(bound)); }
  bool OneIn(int chances) { return Below(chances) == 0; }
  Bytes RandomBytes(std::size_t count) {
    Bytes out(count);
    for (auto& b : out) b = static_cast<std::uint8_t>(random_());
    return out;
  }

  // Mostly code bytes kept from the row above; each row changes a few
  // runs of groups to one new code byte, of any value but most often one
  // of the kinds that real pictures use most.
  Bytes Codes(int width, std::size_t groups) {
    static const std::uint8_t kCommon[] = {0x44, 0x44, 0x44, 0x00, 0x11, 0x12, 0x21, 0x22, 0x33, 0x45,
                                           0x54, 0x55, 0x66, 0x14, 0x41, 0x04, 0x40, 0x10, 0x01, 0x9F};
    const std::size_t u = static_cast<std::size_t>(width / 4);
    Bytes row(u, 0x44), codes;
    while (codes.size() < groups) {
      for (std::size_t at = 0; at < u;) {
        if (!OneIn(12)) {
          ++at;
          continue;
        }
        const std::uint8_t code = OneIn(3) ? static_cast<std::uint8_t>(random_()) : kCommon[Below(sizeof kCommon)];
        for (std::size_t end = std::min(u, at + 1 + static_cast<std::size_t>(Below(40))); at < end; ++at)
          row[at] = code;
      }
      codes.insert(codes.end(), row.begin(), row.end());
    }
    codes.resize(groups);
    return codes;
  }

  GraPicture Next() {
    static const int kWidths[] = {4, 5, 7, 8, 12, 31, 32, 33, 35, 36, 40, 47, 64, 65, 100, 128, 256, 260};
    const int width = OneIn(2) ? kWidths[Below(18)] : 4 + Below(300);
    const int height = 1 + Below(64);
    const std::size_t n = static_cast<std::size_t>(width) * height, groups = (n + 3) / 4;
    const Bytes codes = Codes(width, groups);
    GraPicture picture = PictureFromCodes(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), codes,
                                          RandomBytes(authoring::LiteralBytesFor(codes)));
    switch (Below(8)) {
      case 0:
        break;  // as encoded
      case 1:
        picture.literals.resize(static_cast<std::size_t>(Below(static_cast<int>(picture.literals.size()) + 1)));
        break;
      case 2:
        picture.literals.resize(picture.literals.size() + static_cast<std::size_t>(Below(64)), 0x5D);
        break;
      case 3:
        picture.deltas.resize(static_cast<std::size_t>(Below(static_cast<int>(picture.deltas.size()) + 1)));
        break;
      case 4:
        picture.flags = RandomBytes(picture.flags.size());
        break;
      case 5:
        picture.deltas = RandomBytes(static_cast<std::size_t>(Below(static_cast<int>(groups) + 1)));
        picture.literals = RandomBytes(static_cast<std::size_t>(Below(static_cast<int>(n) + 8)));
        break;
      default:  // cut at one place, either section
        if (OneIn(2))
          picture.literals.resize(picture.literals.size() * 9 / 10);
        else
          picture.deltas.resize(picture.deltas.size() / 2);
    }
    return picture;
  }

  // Offsets where a progress call would stop the decoder, or none.
  std::vector<std::uint32_t> Stops(std::uint32_t n) {
    std::vector<std::uint32_t> stops;
    if (OneIn(2)) return stops;
    for (std::uint32_t at = static_cast<std::uint32_t>(Below(40)); at < n;
         at += 1 + static_cast<std::uint32_t>(Below(300)))
      stops.push_back(at);
    return stops;
  }

 private:
  std::mt19937 random_;
};

// The fast loop's levels that this processor runs, the portable one first.
std::vector<CpuLevel> Levels() {
  std::vector<CpuLevel> levels;
  for (CpuLevel level : kGraFastLevels)
    if (level <= DetectCpuLevel()) levels.push_back(level);
  return levels;
}

// Whether the unchecked loop decoded more than `least` pixels; a build
// without the fast loop must decode none of them there.
::testing::AssertionResult FastLoopRan(std::uint64_t fastPixels, std::uint64_t least) {
  if (!kGraFastLoopBuilt) {
    if (fastPixels == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fastPixels << " pixels decoded fast in a build without the fast loop";
  }
  if (fastPixels > least) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the unchecked loop ran for " << fastPixels << " pixels, not more than "
                                       << least;
}

TEST(GraFastLoop, GivesTheCheckedLoopsBytesForGeneratedPictures) {
  for (CpuLevel level : Levels()) {
    PictureMaker maker(20261218);
    std::uint64_t pixels = 0, fast = 0;
    for (int i = 0; i < 1500; ++i) {
      const GraPicture picture = maker.Next();
      const Work work = WorkOf(picture);
      const std::vector<std::uint32_t> stops = maker.Stops(work.layout.pixelCount);
      const Decoded checked = Decode(work, GraLoop::kChecked);
      const Decoded quick = Decode(work, GraLoop::kFast, stops, 0xA5, level);
      ASSERT_EQ(quick.pixels, checked.pixels)
          << CpuLevelName(level) << ", picture " << i << ", " << picture.width << " x " << picture.height;
      ASSERT_EQ(Decode(work, GraLoop::kFast, stops, 0x5A, level).pixels, checked.pixels)
          << CpuLevelName(level) << ", picture " << i << ": a byte was left unwritten";
      EXPECT_EQ(checked.fastPixels, 0u);
      pixels += work.layout.pixelCount;
      fast += quick.fastPixels;
    }
    EXPECT_TRUE(FastLoopRan(fast, pixels / 4)) << CpuLevelName(level) << ", of " << pixels << " pixels";
  }
}

TEST(GraFastLoop, RunsAtTheLevelAskedForButNeverAboveTheProcessor) {
  const Work work = WorkOf(PictureFromCodes(64, 24, Bytes(64 * 24 / 4, 0x44), {}));
  for (CpuLevel level : kCpuLevels) {
    Bytes workBuffer = work.bytes, pixels(work.layout.PixelBlockSize());
    const GraDecoder decoder(work.layout, workBuffer.data(), pixels.data(), GraLoop::kFast, level);
    // The highest level the fast loop has at or below the one asked and the
    // processor's.
    const CpuLevel allowed = level <= DetectCpuLevel() ? level : DetectCpuLevel();
    CpuLevel expected = CpuLevel::kPortable;
    for (CpuLevel offered : kGraFastLevels)
      if (offered <= allowed) expected = offered;
    EXPECT_EQ(decoder.cpuLevel(), expected) << CpuLevelName(level);
  }
}

// The stream as decoded, before its rows are spread: the same layout with
// no padding, by the checked loop.
Bytes StreamOf(const Work& work) {
  Work flat = work;
  flat.layout.stride = flat.layout.width;
  return Decode(flat, GraLoop::kChecked).pixels;
}

// Rows of `width` bytes of the stream, each at a multiple of `stride`, the
// padding 0.
Bytes Spread(const Bytes& stream, std::uint32_t width, std::uint32_t stride) {
  Bytes out;
  for (std::size_t row = 0; row * width < stream.size(); ++row) {
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(row * width),
               stream.begin() + static_cast<std::ptrdiff_t>((row + 1) * width));
    out.resize(out.size() + (stride - width), 0);
  }
  return out;
}

// Pictures of every width class, large enough that rows are spread while
// decoding goes on: a row memory of whole blocks (1024), of four pixels a
// group but not whole blocks (1028 to 1048 and 1020 leave every remainder of
// its length by 8, 1 to 7, so that the block across the row memory's end and
// the units after it fall at every place), and widths that are no multiple
// of 4 (1021 to 1023, 37), each loop and level, with and without stops.
TEST(GraFastLoop, SpreadsRowsAsDecodingGoesOnForEveryWidthClass) {
  PictureMaker maker(4094);
  for (int width : {1024, 1028, 1032, 1036, 1040, 1044, 1048, 1020, 1012, 1021, 1022, 1023, 37})
    for (int height : {1, 17, 60}) {
      const std::size_t n = static_cast<std::size_t>(width) * height;
      const Bytes codes = maker.Codes(width, (n + 3) / 4);
      const GraPicture picture = PictureFromCodes(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height),
                                                  codes, maker.RandomBytes(authoring::LiteralBytesFor(codes)));
      const Work work = WorkOf(picture);
      const Bytes expected = Spread(StreamOf(work), work.layout.width, work.layout.stride);
      const std::string what = std::to_string(width) + " x " + std::to_string(height);
      EXPECT_EQ(Decode(work, GraLoop::kChecked).pixels, expected) << what << ", checked";
      for (CpuLevel level : Levels()) {
        const Decoded quick = Decode(work, GraLoop::kFast, {}, 0xA5, level);
        EXPECT_EQ(quick.pixels, expected) << what << ", " << CpuLevelName(level);
        if (height == 60) {
          EXPECT_TRUE(FastLoopRan(quick.fastPixels, n / 2)) << what << ", " << CpuLevelName(level);
        }
        EXPECT_EQ(Decode(work, GraLoop::kFast, maker.Stops(static_cast<std::uint32_t>(n)), 0x5A, level).pixels,
                  expected)
            << what << ", " << CpuLevelName(level) << ", stopped";
      }
    }
}

// The sizes that the benchmarks time: the small pictures, the squares and
// the widths set against their neighbours (4094 and 1021), each loop and
// level. The wide ones keep few rows: their width sets the row memory and
// the spreading of rows, their height only repeats it.
TEST(GraFastLoop, GivesTheCheckedLoopsBytesAtTheBenchmarkedSizes) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{256, 256}, {640, 400}, {1024, 768}, {1021, 300}, {1024, 300},
                        {2048, 100}, {4094, 50}, {4096, 50}};
  PictureMaker maker(640400);
  for (const Size& size : sizes) {
    const std::size_t n = static_cast<std::size_t>(size.width) * size.height;
    const Bytes codes = maker.Codes(size.width, (n + 3) / 4);
    const Work work = WorkOf(PictureFromCodes(static_cast<std::int16_t>(size.width),
                                              static_cast<std::int16_t>(size.height), codes,
                                              maker.RandomBytes(authoring::LiteralBytesFor(codes))));
    const std::string what = std::to_string(size.width) + " x " + std::to_string(size.height);
    const Bytes expected = Spread(StreamOf(work), work.layout.width, work.layout.stride);
    EXPECT_EQ(Decode(work, GraLoop::kChecked).pixels, expected) << what << ", checked";
    for (CpuLevel level : Levels()) {
      const Decoded quick = Decode(work, GraLoop::kFast, {}, 0x5A, level);
      EXPECT_EQ(quick.pixels, expected) << what << ", " << CpuLevelName(level);
      EXPECT_TRUE(FastLoopRan(quick.fastPixels, n / 2)) << what << ", " << CpuLevelName(level);
    }
  }
}

// A well-formed 64 x 40 picture (u = 16, the unchecked loop from row 16 on)
// cut at every length near the ends of its delta and literal sections, and
// stopped at every offset around the places where the loops change.
TEST(GraFastLoop, StopsAtEveryKindOfBoundaryGiveTheSameBytes) {
  PictureMaker maker(7);
  const Bytes codes = maker.Codes(64, 64 * 40 / 4);
  const GraPicture base = PictureFromCodes(64, 40, codes, maker.RandomBytes(authoring::LiteralBytesFor(codes)));
  auto same = [](const GraPicture& picture, const std::vector<std::uint32_t>& stops, const std::string& what) {
    const Work work = WorkOf(picture);
    const Bytes checked = Decode(work, GraLoop::kChecked).pixels;
    for (CpuLevel level : Levels())
      EXPECT_EQ(Decode(work, GraLoop::kFast, stops, 0xA5, level).pixels, checked) << what << ", " << CpuLevelName(level);
  };
  for (std::size_t cut = 0; cut <= 40 && cut <= base.literals.size(); ++cut) {
    GraPicture picture = base;
    picture.literals.resize(base.literals.size() - cut);
    same(picture, {}, "literals cut by " + std::to_string(cut));
  }
  for (std::size_t cut = 0; cut <= 12 && cut <= base.deltas.size(); ++cut) {
    GraPicture picture = base;
    picture.deltas.resize(base.deltas.size() - cut);
    same(picture, {}, "deltas cut by " + std::to_string(cut));
  }
  const std::uint32_t fastFrom = 64 * 16;  // 64u bytes: the farthest copy, 32u pairs back
  for (std::uint32_t stop = fastFrom - 40; stop < fastFrom + 72; ++stop)
    same(base, {stop}, "stopped at " + std::to_string(stop));
  for (std::uint32_t stop = 64 * 40 - 72; stop < 64 * 40; ++stop)
    same(base, {stop, stop + 3}, "stopped at " + std::to_string(stop));
}

// A run of a two-distance code byte (35: 8 and 34 bytes back) in the first
// rows, from the first block where its copies reach no further back than the
// first pixel. The fast loop writes such a run two groups a word at a time
// and reads the second pairs' source as whole words from two bytes before
// the pair it needs; in the first rows that word must still lie inside the
// pixel block. The block is allocated on its own, without guard bytes, so
// that AddressSanitizer (the sanitize build) sees any read before it.
TEST(GraFastLoop, TwoDistanceRunsInTheFirstRowsReadNothingBeforeThePixelBlock) {
  const std::int16_t width = 32, height = 8;  // u = 8, the smallest row memory of the fast loop
  Bytes codes(width * height / 4, 0x35);
  std::fill(codes.begin(), codes.begin() + 8, 0x00);  // one block of literals first
  const Work work = WorkOf(PictureFromCodes(width, height, codes, Literals(authoring::LiteralBytesFor(codes))));
  Bytes workBuffer = work.bytes;
  std::vector<std::uint8_t> checked(work.layout.PixelBlockSize()), fast(work.layout.PixelBlockSize());
  GraDecoder(work.layout, workBuffer.data(), checked.data(), GraLoop::kChecked).DecodeUntil(work.layout.pixelCount);
  workBuffer = work.bytes;
  GraDecoder decoder(work.layout, workBuffer.data(), fast.data(), GraLoop::kFast);
  decoder.DecodeUntil(work.layout.pixelCount);
  EXPECT_EQ(fast, checked);
  EXPECT_TRUE(FastLoopRan(decoder.fastPixels(), 32)) << "the run was left to the checked loop";
}

// Bands of rows whose units of one code byte come in long runs, and bands
// where they come in runs of one or two units among mixed ones, in a
// picture with literals to spare, so that its spans are roomy. The unchecked
// loop writes such units whole or down its mixed path, as the runs it counts
// ask; across the bands it changes its mind both ways, and every level gives
// the checked loop's bytes.
TEST(GraFastLoop, RunsLongAndShortGiveTheSameBytes) {
  const std::int16_t width = 1024, height = 256;  // u = 256: 32 units a row
  const std::uint8_t kWhole[] = {0x44, 0x00, 0x11, 0x22, 0x12, 0x21, 0x55, 0x35};
  const std::uint8_t kMixed[] = {0x45, 0x40, 0x04, 0x10, 0x01, 0x14, 0x41, 0x9F};
  Bytes codes;
  for (int row = 0; row < height; ++row)
    for (int unit = 0; unit < width / 32; ++unit) {
      const bool longRuns = row / 64 % 2 == 0;
      const int kind = longRuns ? unit / 8 : unit;
      const std::uint8_t whole = kWhole[(row + kind) % 8];
      for (int group = 0; group < 8; ++group) {
        const bool mixed = !longRuns && unit % 3 == 0 && group % 3 == 1;
        codes.push_back(mixed ? kMixed[(row + group) % 8] : whole);
      }
    }
  Bytes literals = Literals(authoring::LiteralBytesFor(codes) + std::size_t{width} * height);
  const Work work = WorkOf(PictureFromCodes(width, height, codes, literals));
  const Bytes checked = Decode(work, GraLoop::kChecked).pixels;
  for (CpuLevel level : Levels()) {
    const Decoded fast = Decode(work, GraLoop::kFast, {}, 0xA5, level);
    EXPECT_EQ(fast.pixels, checked) << CpuLevelName(level);
    EXPECT_TRUE(FastLoopRan(fast.fastPixels, work.layout.pixelCount / 2)) << CpuLevelName(level);
  }
}

// Rows of code patterns that the writers of 16 groups at a time (64 bytes)
// must resolve whole, at widths on both sides of the narrowest row memory
// they take (u = 16) and widths that leave groups over: chains of near
// copies as long as a chunk and longer (each pair copying the one before
// from the chunk before on), near copies of every distance in both pairs,
// the far nibbles beyond the common ones in only a few chunks, and runs of
// one code byte between mixed ones. The widths that are not multiples of 4
// (1 to 3 bytes of padding, row memories of whole batches or not) have rows
// move while the farthest copies still reach them.
TEST(GraFastLoop, ChunkPatternsGiveTheCheckedLoopsBytes) {
  struct Pattern {
    const char* what;
    std::vector<std::uint8_t> cycle;  // code bytes, repeated along each row
  };
  const Pattern kPatterns[] = {
      {"a chain of repeats through whole chunks", {0x00, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                   0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                   0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                   0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}},
      {"near copies of each distance in both pairs", {0x12, 0x21, 0x13, 0x31, 0x23, 0x32, 0x33, 0x03, 0x30, 0x22}},
      {"near copies of far ones", {0x45, 0x11, 0x31, 0x6A, 0x21, 0x13}},
      {"far nibbles beyond 4 and 5 in a few chunks",
       {0x44, 0x44, 0x45, 0x54, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44,
        0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44,
        0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x7F, 0xE9, 0x44, 0x44, 0x8B, 0xCD}},
      {"literals between copies", {0x00, 0x40, 0x04, 0x10, 0x01, 0x00, 0x02, 0x20}},
      {"runs of one code byte between mixed ones",
       {0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x22,
        0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x01, 0x9F}},
  };
  const std::int16_t kWidths[] = {60, 63, 64, 66, 68, 70, 71, 100, 1021, 1024};
  const std::int16_t height = 40;  // past the first rows, where spans are taken without counting
  for (const Pattern& pattern : kPatterns)
    for (std::int16_t width : kWidths) {
      const std::size_t groups = (std::size_t{static_cast<std::uint16_t>(width)} * height + 3) / 4;
      Bytes codes;
      for (std::size_t at = 0; codes.size() < groups; ++at) codes.push_back(pattern.cycle[at % pattern.cycle.size()]);
      const Work work = WorkOf(PictureFromCodes(width, height, codes, Literals(authoring::LiteralBytesFor(codes))));
      const Bytes checked = Decode(work, GraLoop::kChecked).pixels;
      for (CpuLevel level : Levels()) {
        const Decoded fast = Decode(work, GraLoop::kFast, {}, 0xA5, level);
        EXPECT_EQ(fast.pixels, checked) << pattern.what << ", width " << width << ", " << CpuLevelName(level);
        EXPECT_TRUE(FastLoopRan(fast.fastPixels, work.layout.pixelCount / 2))
            << pattern.what << ", width " << width << ", " << CpuLevelName(level);
      }
    }
}

// Asked to detect, a picture of fewer than kAskAvx512From pixels runs at
// SSSE3 at most, without the question that AVX-512 needs; from that size on
// at the processor's own level.
TEST(GraFastLoop, OnlyLargePicturesAskTheProcessorAboutAvx512) {
  const CpuLevel processor = GraFastLevel(DetectCpuLevel(), kAskAvx512From);
  const struct {
    std::int16_t width, height;
    CpuLevel expected;
  } kCases[] = {
      {256, 256, processor < CpuLevel::kSsse3 ? processor : CpuLevel::kSsse3},
      {511, 256, processor < CpuLevel::kSsse3 ? processor : CpuLevel::kSsse3},
      {512, 256, processor},
  };
  for (const auto& c : kCases) {
    const Work work = WorkOf(PictureFromCodes(c.width, c.height, Bytes(std::size_t{c.width / 4u} * c.height, 0x44), {}));
    Bytes workBuffer = work.bytes, pixels(work.layout.PixelBlockSize());
    const GraDecoder decoder(work.layout, workBuffer.data(), pixels.data(), GraLoop::kFast, CpuLevel::kDetect);
    EXPECT_EQ(decoder.cpuLevel(), c.expected) << c.width << " x " << c.height;
  }
}

// The fast loop takes a batch only while the literal section holds every
// literal byte its groups take: 32 pixels a batch from the first one whose
// literals are not all there, the checked loop decodes the rest (and reads
// zeros past the section). Code 00 takes 32 literal bytes a batch, 01 16;
// the literal sections hold from none to all of them. 32 wide (u = 8), 64
// rows: the first 16 rows are the first rows of the proofs (a copy of
// nibble F reaches 512 pixels back), which test every batch's code bytes,
// and the later ones keep their code bytes, tested a word at a time.
TEST(GraFastLoop, TakesABatchOnlyWhileItsLiteralBytesAreThere) {
  constexpr std::int16_t kWidth = 32, kHeight = 64;
  constexpr std::uint32_t kBatches = kWidth * kHeight / 32;
  struct Case {
    std::uint8_t code;
    std::uint32_t literalsPerBatch;
    std::uint32_t literals;  // in the section
  };
  const Case cases[] = {
      {0x00, 32, 0},    {0x00, 32, 31},   {0x00, 32, 32},   {0x00, 32, 33},   {0x00, 32, 100},
      {0x00, 32, 2015}, {0x00, 32, 2016}, {0x00, 32, 2047}, {0x00, 32, 2048}, {0x01, 16, 15},
      {0x01, 16, 16},   {0x01, 16, 17},   {0x01, 16, 1007}, {0x01, 16, 1008}, {0x01, 16, 1023},
      {0x01, 16, 1024},
  };
  for (const Case& c : cases) {
    const Work work = WorkOf(PictureFromCodes(kWidth, kHeight, Bytes(kWidth * kHeight / 4, c.code), Literals(c.literals)));
    const Bytes checked = Decode(work, GraLoop::kChecked).pixels;
    const std::uint32_t batches = std::min(c.literals / c.literalsPerBatch, kBatches);
    for (CpuLevel level : Levels()) {
      const Decoded fast = Decode(work, GraLoop::kFast, {}, 0xA5, level);
      const std::string what = "code " + std::to_string(c.code) + ", " + std::to_string(c.literals) +
                               " literal bytes, " + CpuLevelName(level);
      EXPECT_EQ(fast.pixels, checked) << what;
      EXPECT_EQ(fast.fastPixels, kGraFastLoopBuilt ? 32 * batches : 0) << what;
    }
  }
}

// The mixed units of a roomy span read 32 literal bytes from each unit's
// first whatever they take. Here every block takes 32 but the last, which
// takes 30, and the literal section holds two bytes more: the last block's
// span is roomy with exactly 32 bytes left, and its reads end at the last
// literal byte. The sections lie in a block of their own, without guard
// bytes, as they do in a host's memory, so that AddressSanitizer (the
// sanitize build) sees any read beyond.
TEST(GraFastLoop, MixedUnitsReadNoLiteralsBeyondTheSection) {
  const std::int16_t width = 32, height = 40;
  Bytes codes(width * height / 4, 0x00);
  codes.back() = 0x40;
  const Bytes literals = Literals(authoring::LiteralBytesFor(codes) + 2);
  const Work work = WorkOf(PictureFromCodes(width, height, codes, literals));
  const Bytes checked = Decode(work, GraLoop::kChecked).pixels;
  for (CpuLevel level : Levels()) {
    const Bytes sections(work.bytes.begin(), work.bytes.begin() + work.layout.DataSize());
    Bytes rowMemory(work.layout.rowMemorySize);
    Bytes pixels(work.layout.PixelBlockSize());
    GraDecoder decoder(work.layout, sections.data(), rowMemory.data(), pixels.data(), GraLoop::kFast, level);
    decoder.DecodeUntil(work.layout.pixelCount);
    EXPECT_EQ(pixels, checked) << CpuLevelName(level);
    EXPECT_TRUE(FastLoopRan(decoder.fastPixels(), work.layout.pixelCount / 2)) << CpuLevelName(level);
  }
}

}  // namespace
}  // namespace spi
