// Reads an 8-bit palette PNG back: size, palette and indices (rows top-down).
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
// Writes one with libpng: for the tests of spi encode.
bool WritePalettePng(const std::string& path, std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& palette, const std::vector<std::uint8_t>& indices);

// And an RGB one, three bytes a pixel.
bool WriteRgbPng(const std::string& path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb);

}  // namespace spi::test
