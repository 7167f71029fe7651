// PNG files for the tests of spi, through libpng: an 8-bit palette PNG read
// back (size, palette and indices, rows top-down), and PNGs of every colour
// type and bit depth written from plain samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spi::test {

struct PalettePng {
  bool ok = false;
  std::string error;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> palette;  // RGB triples
  std::vector<std::uint8_t> indices;
};

PalettePng ReadPalettePng(const std::string& path);

// What a PNG holds, before libpng packs it.
struct PngImage {
  std::uint32_t width = 0, height = 0;
  int colourType = 3;  // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  int bitDepth = 8;
  std::vector<std::uint16_t> samples;   // every channel of every pixel, rows from the top
  std::vector<std::uint8_t> palette;    // RGB triples, palette PNGs only
  std::vector<std::uint8_t> alphas;     // a tRNS chunk of palette alphas, when not empty
};

bool WritePng(const std::string& path, const PngImage& image);

// An 8-bit palette PNG, one index a byte.
bool WritePalettePng(const std::string& path, std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& palette, const std::vector<std::uint8_t>& indices);

}  // namespace spi::test
