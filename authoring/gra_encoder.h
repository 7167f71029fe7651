// A GRA picture encoder: palette indices and a palette in, the bytes of a GRA
// picture out, the smallest that the format's per-group choices allow.
//
// GRA in brief (as the decoder reads it): a 24-byte header (width, height as
// signed 16-bit; flag section offset 792; delta section offset and size;
// literal section offset and size), 256 palette entries stored green, red,
// blue, then three sections. Pixels come in groups of four, each governed by a
// code byte: 0 is four literal pixels; otherwise each nibble (high first)
// gives one pixel pair, 0 a literal pair from the literal section, 1 to 15 a
// copy from one of fifteen distances back (in pairs: 1, 2, 4, then multiples
// of the row length). Code bytes are not stored: a row memory of width / 4
// bytes holds the code byte last used at each group position, and a flag bit
// per group says whether a delta byte (XORed onto the remembered code byte)
// follows in the delta section.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace spi::authoring {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

using Palette = std::array<Rgb, 256>;

// Size limits of the format, and of what the encoder writes exactly.
constexpr int kMaxDimension = 32767;  // signed 16-bit header fields
constexpr int kWidthMultiple = 4;     // one row memory byte per group of a row
constexpr int kPixelMultiple = 32;    // one whole flag byte per eight groups

struct EncodedGra {
  bool ok = false;
  std::string error;               // the rule a refused size breaks
  std::vector<std::uint8_t> bytes;  // the picture, when ok
};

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
