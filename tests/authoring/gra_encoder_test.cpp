// The GRA encoder, checked through the real image module: what it writes
// decodes to exactly the indices and colours it was given.
#include "authoring/gra_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "authoring/patterns.h"
#include "tests/support/host_blocks.h"
#include "tests/support/module.h"
#include "tests/support/platform_probe.h"

namespace spi::test {
namespace {

using authoring::EncodeGra;
using authoring::Palette;
using authoring::Pattern;

// Runs made-up pictures through the encoder and hands the bytes to the image module, whose pixel
// block and colour table must equal what went in. The fixture holds the loaded module, so a test
// that uses it checks that it loaded before the first call. One test there pins the exact output
// of a fixed picture instead of decoding it. The remaining tests need no module: one compares the
// encoder's choice of code bytes with an exhaustive search, the other checks which sizes are
// refused and in what words.
struct Decoded {
  Result code = -100;
  std::vector<std::uint8_t> info, pixels;
};

class GraEncoderTest : public ::testing::Test {
 protected:
  GraEncoderTest() : ostrel_(OstrelPath()) {}

  Decoded Decode(const std::vector<std::uint8_t>& gra) {
    Decoded out;
    HLOCAL info = nullptr, pixels = nullptr;
    out.code = Call(ostrel_.Get<GetPictureFn>("GetPicture"), reinterpret_cast<const char*>(gra.data()),
                    static_cast<Length>(gra.size()), kInputMemory, &info, &pixels, ProgressCallback{nullptr},
                    HostValue{0});
    // On any other result both vectors stay empty and the blocks are not read, so a caller must
    // look at the code before the contents.
    if (out.code == kSuccess) {
      out.info = BlockBytes(info);
      out.pixels = BlockBytes(pixels);
    }
    return out;
  }

  Result Query(const std::vector<std::uint8_t>& gra) {
    PictureInfo info{};
    return Call(ostrel_.Get<GetPictureInfoFn>("GetPictureInfo"), reinterpret_cast<const char*>(gra.data()),
                static_cast<Length>(gra.size()), kInputMemory, &info);
  }

  // Must return void, since ASSERT leaves the function it stands in. A failure therefore ends the
  // check of this picture, while the calling test goes on to its next one.
  void ExpectRoundTrip(int width, int height, const std::vector<std::uint8_t>& indices, const Palette& palette,
                       const std::string& label) {
    auto encoded = EncodeGra(width, height, indices, palette);
    ASSERT_TRUE(encoded.ok) << label << ": " << encoded.error;
    EXPECT_EQ(Query(encoded.bytes), kSuccess) << label << ": the whole-source header check";
    Decoded decoded = Decode(encoded.bytes);
    ASSERT_EQ(decoded.code, kSuccess) << label;
    EXPECT_EQ(decoded.pixels, indices) << label;
    // 40 bytes of header and 256 colours of 4 bytes make 1064. Checking this first keeps the loop
    // inside the block: colour 255 starts at 40 + 4 * 255 = 1060. Colours are stored blue, green,
    // red, then a zero byte.
    ASSERT_EQ(decoded.info.size(), 1064u);
    for (int i = 0; i < 256; ++i) {
      const std::uint8_t* quad = &decoded.info[40 + 4 * i];
      ASSERT_TRUE(quad[0] == palette[i].b && quad[1] == palette[i].g && quad[2] == palette[i].r && quad[3] == 0)
          << label << ": colour " << i;
    }
  }

  Module ostrel_;
};

TEST_F(GraEncoderTest, PicturesOfEveryCharacterRoundTrip) {
  ASSERT_TRUE(ostrel_.loaded());
  const Palette palette = authoring::PatternPalette();
  struct Size {
    int width, height;
  };
  // Every size has a width divisible by 4 and an area divisible by 32, as the encoder demands.
  // 8x4, 4x8 and 32x1 have the smallest area allowed, 32, in three shapes; 1028x8 gives 8224 = 257
  // * 32.
  for (Pattern pattern : {Pattern::kFlat, Pattern::kGradient, Pattern::kNoise, Pattern::kStrokes, Pattern::kScene})
    for (Size size : {Size{8, 4}, Size{4, 8}, Size{32, 1}, Size{64, 40}, Size{100, 32}, Size{320, 200}, Size{1028, 8}})
      ExpectRoundTrip(size.width, size.height, authoring::PatternPixels(pattern, size.width, size.height, 7), palette,
                      std::string(authoring::PatternName(pattern)) + " " + std::to_string(size.width) + "x" +
                          std::to_string(size.height));
}

TEST_F(GraEncoderTest, RandomPicturesRoundTrip) {
  ASSERT_TRUE(ostrel_.loaded());
  // A fixed seed and plain remainders give the same pictures with every standard library, which
  // the standard's distributions would not. Adding or moving a draw changes all pictures after it.
  std::mt19937 random(12345);
  Palette palette;
  for (auto& c : palette) c = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                               static_cast<std::uint8_t>(random())};
  for (int round = 0; round < 40; ++round) {
    const int width = 4 * (1 + static_cast<int>(random() % 40));
    // The loop below raises this until the area divides by 32. The width is a multiple of 4, so a
    // height divisible by 8 is always enough and 40 is never passed: width 12 with height 5 goes
    // from 60 to 96 at height 8.
    int height = 1 + static_cast<int>(random() % 40);
    while (width * height % 32) ++height;
    // Few colours, so that copies at every distance come up.
    const int colours = 1 + static_cast<int>(random() % 4);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
    for (auto& p : indices) p = static_cast<std::uint8_t>(random() % colours);
    ExpectRoundTrip(width, height, indices, palette, "random " + std::to_string(round));
  }
}

// Round trips accept any encoding that decodes correctly, so this test pins the bytes themselves.
// A different but still valid choice in the encoder, or a change to the pattern or palette, shows
// up here.
TEST_F(GraEncoderTest, TheOutputOfAFixedPictureIsStable) {
  auto encoded = EncodeGra(64, 40, authoring::PatternPixels(Pattern::kScene, 64, 40, 1), authoring::PatternPalette());
  ASSERT_TRUE(encoded.ok);
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (std::uint8_t b : encoded.bytes) hash = (hash ^ b) * 1099511628211ull;
  EXPECT_EQ(encoded.bytes.size(), 2650u);
  EXPECT_EQ(hash, 2657624068498470485ull);
}

// Each group's cost is the least that any of the 256 code bytes gives, and
// ties go to the remembered byte, then to the lowest code byte.
TEST(GraEncoderChoice, EveryGroupCostsTheBruteForceMinimum) {
  std::mt19937 random(99);
  for (int round = 0; round < 30; ++round) {
    const int width = 4 * (1 + static_cast<int>(random() % 6));
    const int height = 8 * (1 + static_cast<int>(random() % 4));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(random() % 3);
    const auto u = static_cast<std::uint32_t>(width / 4);
    const auto distances = authoring::PairDistances(u);
    // One remembered byte for each group of 4 pixels across a row, all 0 before the first row. As
    // k wraps at u, a group sees the code chosen for the group directly above: at width 12, u is 3
    // and the group at p = 12 reads what p = 0 left.
    std::vector<std::uint8_t> memory(u, 0);
    for (std::size_t p = 0, k = 0; p < pixels.size(); p += 4, k = (k + 1) % u) {
      const std::uint8_t remembered = memory[k];
      int best = 1 << 30, bestCode = -1;
      for (int code = 0; code < 256; ++code) {
        int cost = authoring::GroupCost(pixels, p, distances, remembered, static_cast<std::uint8_t>(code));
        // A negative cost rules the code out. The strict comparison keeps the first code to reach
        // the minimum, which is the lowest.
        if (cost >= 0 && cost < best) best = cost, bestCode = code;
      }
      // If codes 5 and 9 both cost 2, the loop settles on 5, but a remembered 9 takes its place
      // here. A remembered byte that is ruled out cannot equal best.
      if (authoring::GroupCost(pixels, p, distances, remembered, remembered) == best) bestCode = remembered;
      const std::uint8_t chosen = authoring::ChooseCode(pixels, p, distances, remembered);
      // Cost is compared before the code itself, so a failure tells a dearer choice from a tie
      // settled differently.
      ASSERT_EQ(authoring::GroupCost(pixels, p, distances, remembered, chosen), best) << "group at " << p;
      ASSERT_EQ(chosen, bestCode) << "group at " << p;
      memory[k] = chosen;
    }
  }
}

TEST(GraEncoderRefusals, SizesTheFormatCannotHoldAreRefusedByName) {
  struct Case {
    int width, height;
    std::size_t pixels;
    const char* rule;
  };
  // Apart from the rule a case names, its numbers are acceptable, so another check cannot refuse
  // it first: 6 x 16 is 96, a multiple of 32, and leaves just the width at fault.
  const Case cases[] = {
      {0, 32, 0, "width 0: must be a multiple of 4"},
      {2, 16, 32, "width 2: must be a multiple of 4"},
      {6, 16, 96, "width 6: must be a multiple of 4"},
      {32768, 1, 32768, "width 32768"},
      {8, 0, 0, "height 0: must be from 1 to 32767"},
      {32, 32768, 32 * 32768, "height 32768"},
      {4, 4, 16, "width x height = 16: must be a multiple of 32"},
      {12, 4, 48, "width x height = 48: must be a multiple of 32"},
      {8, 4, 31, "31 pixel indices for 32 pixels"},
  };
  for (const Case& c : cases) {
    auto encoded = EncodeGra(c.width, c.height, std::vector<std::uint8_t>(c.pixels), authoring::PatternPalette());
    EXPECT_FALSE(encoded.ok) << c.rule;
    // The rule need only occur within the message, so a short one such as "width 32768" leaves the
    // rest of the wording open.
    EXPECT_NE(encoded.error.find(c.rule), std::string::npos) << encoded.error;
    EXPECT_TRUE(encoded.bytes.empty());
  }
}

}  // namespace
}  // namespace spi::test
