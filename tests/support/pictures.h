// Valid GRA files for tests that need a picture rather than a malformed one:
// one of the authoring patterns, encoded as spi's own encoder does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "authoring/gra_encoder.h"
#include "authoring/patterns.h"

namespace spi::test {

// The file of a width x height picture of `pattern` (its pixels drawn from
// `seed`) with the patterns' palette.
inline std::vector<std::uint8_t> PatternPicture(int width, int height, authoring::Pattern pattern,
                                                std::uint32_t seed) {
  auto encoded =
      authoring::EncodeGra(width, height, authoring::PatternPixels(pattern, width, height, seed), authoring::PatternPalette());
  EXPECT_TRUE(encoded.ok) << encoded.error;
  return encoded.bytes;
}

}  // namespace spi::test
