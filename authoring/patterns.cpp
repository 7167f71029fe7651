#include "authoring/patterns.h"

namespace spi::authoring {

namespace {

// A small fast generator, so that patterns are the same on every system.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int Below(int limit) { return static_cast<int>(Next() % static_cast<std::uint32_t>(limit)); }

 private:
  std::uint32_t state_;
};

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

std::uint8_t Flat(int x, int y, int width, int height) {
  // Rectangles of a handful of colours.
  return static_cast<std::uint8_t>(16 * ((x * 3 / width) + 3 * (y * 3 / height)) + 7);
}

std::uint8_t Gradient(int x, int y, int width, int height) {
  return static_cast<std::uint8_t>((x * 200 / width + y * 55 / height) & 0xFF);
}

std::uint8_t Noise(int x, int y, Random& random) {
  return static_cast<std::uint8_t>((random.Below(256) + 16 * kBayer[y & 3][x & 3]) & 0xFF);
}

void DrawStrokes(std::vector<std::uint8_t>& pixels, int width, int height, int x0, int y0, int x1, int y1,
                 Random& random) {
  // Rows of "glyphs": short vertical and horizontal bars of one dark colour.
  const int line = 12, glyph = 7;
  for (int top = y0 + 2; top + line <= y1; top += line)
    for (int left = x0 + 2; left + glyph <= x1; left += glyph) {
      if (random.Below(6) == 0) continue;  // a space
      const int shape = random.Below(4);
      for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 5; ++dx) {
          const bool on = (shape & 1 && dx == 0) || (shape & 2 && dy == 3) || (dx == 4 && dy > 2) || (dy == 7);
          const int x = left + dx, y = top + dy;
          if (on && x < width && y < height) pixels[static_cast<std::size_t>(y) * width + x] = 2;
        }
    }
}

}  // namespace

const char* PatternName(Pattern pattern) {
  switch (pattern) {
    case Pattern::kFlat: return "flat";
    case Pattern::kGradient: return "gradient";
    case Pattern::kNoise: return "noise";
    case Pattern::kStrokes: return "strokes";
    case Pattern::kScene: return "scene";
  }
  return "?";
}

std::vector<std::uint8_t> PatternPixels(Pattern pattern, int width, int height, std::uint32_t seed) {
  // Drawn top row first, as the picture is seen, and turned into decoding
  // order (bottom row first) at the end.
  Random random(seed);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 250);  // light ground
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t& p = pixels[static_cast<std::size_t>(y) * width + x];
      switch (pattern) {
        case Pattern::kFlat: p = Flat(x, y, width, height); break;
        case Pattern::kGradient: p = Gradient(x, y, width, height); break;
        case Pattern::kNoise: p = Noise(x, y, random); break;
        case Pattern::kStrokes: break;
        case Pattern::kScene:
          p = y < height / 2 ? Gradient(x, y, width, height)
                             : x < width / 2 ? Flat(x, y, width, height) : Noise(x, y, random);
          break;
      }
    }
  if (pattern == Pattern::kStrokes) DrawStrokes(pixels, width, height, 0, 0, width, height, random);
  if (pattern == Pattern::kScene) DrawStrokes(pixels, width, height, width / 8, height / 16, width / 2, height / 2, random);
  std::vector<std::uint8_t> bottomUp;
  bottomUp.reserve(pixels.size());
  for (int y = height - 1; y >= 0; --y) {
    const auto* row = &pixels[static_cast<std::size_t>(y) * width];
    bottomUp.insert(bottomUp.end(), row, row + width);
  }
  return bottomUp;
}

Palette PatternPalette() {
  // A smooth ramp from blue through green to red, so gradients look like ones;
  // every entry differs in red.
  Palette palette;
  for (int i = 0; i < 256; ++i) {
    const int green = 255 - (2 * i > 255 ? 2 * i - 255 : 255 - 2 * i);
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(255 - i)};
  }
  palette[2] = {20, 20, 40};     // ink
  palette[250] = {245, 240, 225};  // paper
  return palette;
}

}  // namespace spi::authoring
