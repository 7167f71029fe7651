// A GRA picture encoder: palette indices and a palette in, the bytes of a GRA
// picture out, the smallest that the format's per-group choices allow. The
// format is described in image/gra_format.h; the picture is laid out by the
// raw writer (gra_writer.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/gra_format.h"

namespace spi::authoring {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

using Palette = std::array<Rgb, 256>;

// What the encoder writes exactly: widths whose rows are whole groups (one
// row memory byte per group of a row), and pixel counts of whole flag bytes.
constexpr int kWidthMultiple = static_cast<int>(kGraPixelsPerGroup);
constexpr int kPixelMultiple = kGraPixelsPerFlagByte;

struct EncodedGra {
  bool ok = false;
  std::string error;               // the rule a refused size breaks
  std::vector<std::uint8_t> bytes;  // the picture, when ok
};

// Why a picture of that size cannot be encoded (the rule it breaks), or ""
// when it can: checked before any pixel is read.
std::string SizeProblem(std::int64_t width, std::int64_t height);

// indices: one palette index per pixel in decoding order (the first row is
// the bottom row of the picture as displayed, as in a bottom-up DIB).
EncodedGra EncodeGra(int width, int height, const std::vector<std::uint8_t>& indices, const Palette& palette);

// The pair distances, by nibble, for a row memory of u bytes.
std::array<std::uint32_t, 16> PairDistances(std::uint32_t u);

// The cost of one group under a code byte, in stored bytes: one delta byte
// when the code byte differs from the remembered one, two bytes per literal
// pair. Returns -1 when the code byte does not reproduce the group (a copy
// nibble whose source pair differs, or lies before the first pixel).
// pixels: the whole picture; p: the group's first pixel.
int GroupCost(const std::vector<std::uint8_t>& pixels, std::size_t p, const std::array<std::uint32_t, 16>& distances,
              std::uint8_t remembered, std::uint8_t code);

// The code byte the encoder chooses for a group: least cost; ties keep the
// remembered byte, then take the lowest code byte.
std::uint8_t ChooseCode(const std::vector<std::uint8_t>& pixels, std::size_t p,
                        const std::array<std::uint32_t, 16>& distances, std::uint8_t remembered);

}  // namespace spi::authoring
