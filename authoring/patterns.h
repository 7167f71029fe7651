// Generated pictures of different character, for tests, benchmarks and the
// demo: palette indices in decoding order (bottom row first, so that the
// picture shows upright) and a palette.
#pragma once

#include <cstdint>
#include <vector>

#include "authoring/gra_encoder.h"

namespace spi::authoring {

enum class Pattern {
  kFlat,      // large areas of one colour
  kGradient,  // smooth ramps across and down
  kNoise,     // ordered-dither noise: few repeats
  kStrokes,   // text-like dark strokes on a light ground
  kScene,     // all of the above in one picture, for the demo
};

const char* PatternName(Pattern pattern);

std::vector<std::uint8_t> PatternPixels(Pattern pattern, int width, int height, std::uint32_t seed);

// A palette of 256 distinct colours: a ramp with a few accents.
Palette PatternPalette();

}  // namespace spi::authoring
