// The GRA picture format, as far as its layout: a 256-colour picture stored
// as a fixed header, a palette and three coded sections, one after the other
// with no gap. All numbers are little-endian. Offsets count from the header's
// first byte.
//
//   offset          length                 content
//   0               24                     GraHeader
//   24              768                    palette, 256 entries of 3 bytes
//   flagsOffset     width * height / 32    flag section (flagsOffset is 792)
//   deltasOffset    deltasSize             delta section
//   literalsOffset  literalsSize           literal section, ending the data
//
// The offsets never position the input: the sections are read in order right
// after the palette, and the header check makes sure the offsets agree with
// that order. What the palette and the sections hold is in gra_decoder.h.
#pragma once

#include <cstdint>

#include "common/input_source.h"

namespace spi {

struct GraHeader {
  std::int16_t width = 0;   // pixels per row
  std::int16_t height = 0;  // rows
  std::int32_t flagsOffset = 0;
  std::int32_t deltasOffset = 0;
  std::int32_t deltasSize = 0;
  std::int32_t literalsOffset = 0;
  std::int32_t literalsSize = 0;
};

constexpr std::uint32_t kGraHeaderSize = 24;
constexpr std::uint32_t kGraPaletteSize = 768;  // 256 entries of green, red, blue
constexpr std::int32_t kGraFlagsOffset = 24 + 768;
// A flag byte covers eight groups of four pixels.
constexpr std::int32_t kGraPixelsPerFlagByte = 32;

// The header from its 24 stored bytes.
GraHeader ParseGraHeader(const std::uint8_t* bytes);

// The header's tests, without reading. Head-only mode sees no more than the
// head of a file and asks for a non-empty literal section; whole-source mode
// asks that the literal section end exactly at `sourceSize`. Both refuse
// negative section sizes, and every sum is taken without wrapping, so that
// a header passes only when its sections truly follow one another.
bool GraHeaderPasses(const GraHeader& header, bool wholeSource, std::int32_t sourceSize);

// Reads the header from the source's current position and checks it. On
// success the source stands at the palette. On failure the source's code is
// 2, or the read's own code where the read failed.
bool CheckGraHeader(InputSource& source, GraHeader& header, bool wholeSource);

}  // namespace spi
