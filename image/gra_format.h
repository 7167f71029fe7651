// The GRA picture format: a 256-colour picture stored as a fixed header, a
// palette and three coded sections, one after the other with no gap. All
// numbers are little-endian; offsets count from the header's first byte.
//
//   offset          length                 content
//   0               24                     header (below)
//   24              768                    palette: 256 entries stored green, red, blue
//   flagsOffset     width * height / 32    flag section (flagsOffset is always 792)
//   deltasOffset    deltasSize             delta section
//   literalsOffset  literalsSize           literal section, ending the data
//
//   header: width, height (signed 16-bit), flagsOffset, deltasOffset,
//           deltasSize, literalsOffset, literalsSize (signed 32-bit)
//
// Pixels: the picture is one stream of n = width * height bytes, rows of
// `width` bytes one after the other, coded in groups of four pixels. Each
// group has a code byte. Code bytes are not stored: a cyclic row memory of
// u = width / 4 (truncated) code bytes keeps the code byte last used at each
// group position, and a group's code byte is the row memory's byte at its
// position, XORed with the next delta byte when the group's flag bit is set
// (the flag section holds one bit per group, most significant bit first).
// With a width that is a multiple of 4 the row memory holds the row above, so
// a clear flag bit repeats the code byte of the group above.
//
// Code byte 0 takes four literal pixels. Otherwise its high nibble and then
// its low nibble each give one pixel pair: nibble 0 takes the next literal
// pair (left pixel first), any other copies the pair that lies
// PairDistance(nibble, u) pairs back in the stream.
//
// This header is the one home of these facts: the decoder, the writers, the
// fuzzers and the benchmarks all take them from here.
#pragma once

#include <cstdint>

namespace spi {

constexpr std::uint32_t kGraHeaderSize = 24;
constexpr std::uint32_t kGraPaletteSize = 768;  // 256 entries of green, red, blue
constexpr std::uint32_t kGraColours = 256;
constexpr std::int32_t kGraFlagsOffset = kGraHeaderSize + kGraPaletteSize;

// Where each header field is stored.
constexpr std::uint32_t kGraWidthAt = 0;           // signed 16-bit
constexpr std::uint32_t kGraHeightAt = 2;          // signed 16-bit
constexpr std::uint32_t kGraFlagsOffsetAt = 4;     // signed 32-bit, and so on
constexpr std::uint32_t kGraDeltasOffsetAt = 8;
constexpr std::uint32_t kGraDeltasSizeAt = 12;
constexpr std::uint32_t kGraLiteralsOffsetAt = 16;
constexpr std::uint32_t kGraLiteralsSizeAt = 20;

// The header's width and height are signed 16-bit numbers.
constexpr std::int32_t kGraMaxDimension = 32767;

constexpr std::uint32_t kGraPixelsPerGroup = 4;
constexpr std::uint32_t kGraGroupsPerFlagByte = 8;
// A flag byte covers eight groups of four pixels.
constexpr std::int32_t kGraPixelsPerFlagByte = 32;

// Bytes of the flag section: one bit per group, truncated to whole bytes.
constexpr std::uint32_t GraFlagsSize(std::uint32_t width, std::uint32_t height) {
  return width * height / static_cast<std::uint32_t>(kGraPixelsPerFlagByte);
}

// u: the row memory's length, one code byte per group of a row.
constexpr std::uint32_t GraRowMemorySize(std::uint32_t width) { return width / kGraPixelsPerGroup; }

// The flag bit of group g (of its block of eight) in its flag byte g / 8.
constexpr std::uint8_t GraFlagBit(std::uint32_t group) {
  return static_cast<std::uint8_t>(0x80u >> (group % kGraGroupsPerFlagByte));
}

// The code byte of a group: the row memory's, changed by the delta byte when
// the group's flag bit is set. A writer that wants code byte c where the row
// memory holds r sets the bit and stores the delta c ^ r (or leaves the bit
// clear when c == r).
constexpr std::uint8_t GraCodeByte(std::uint8_t remembered, bool flagSet, std::uint8_t delta) {
  return flagSet ? static_cast<std::uint8_t>(remembered ^ delta) : remembered;
}

// Distance of each nibble's copy in pixel pairs, as multiples of u plus a few
// pairs: {rows of pairs (in units of u), pairs}. Nibble 0 is a literal pair.
struct GraDistance {
  std::uint32_t perU, pairs;
};
constexpr GraDistance kGraDistances[16] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 4}, {2, 0},  {2, 1},  {4, 0},  {4, 1},
    {4, 2}, {8, 0}, {8, 1}, {8, 2}, {16, 0}, {16, 1}, {16, 2}, {32, 0},
};

// How many pixel pairs back nibble's copy reads, for a row memory of u bytes.
constexpr std::uint32_t GraPairDistance(unsigned nibble, std::uint32_t u) {
  return kGraDistances[nibble].perU * u + kGraDistances[nibble].pairs;
}

// Literal bytes that a group of `code` takes: two for each nibble 0 (code
// byte 0 takes four).
constexpr std::uint32_t GraLiteralBytes(std::uint8_t code) {
  // coverage: literal-high, literal-low
  return ((code >> 4) == 0 ? 2u : 0u) + ((code & 15u) == 0 ? 2u : 0u);
}

}  // namespace spi
