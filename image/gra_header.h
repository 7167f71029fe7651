// The GRA header: its fields as read, and the check that every query of the
// image module runs. The layout itself is described in gra_format.h.
//
// The header's offsets never position the input: the palette and the
// sections are read in order right after the header, and the check makes
// sure the offsets agree with that order.
#pragma once

#include <cstdint>

#include "common/input_source.h"
#include "image/gra_format.h"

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

// Which rule of the header a picture breaks, in the order they are tested.
// Every refusal reaches the host as code 2.
enum class GraRefusal : std::uint8_t {
  kNone,
  kSize,              // width or height not above 0
  kFlagsOffset,       // the flag section not at 792
  kDeltasOffset,      // the delta section not right after the flag section
  kNegativeSection,   // a section size below 0
  kLiteralsOffset,    // the literal section not right after the delta section
  kEmptyLiterals,     // head-only mode: no literal byte at all
  kDataSize,          // whole-source mode: the literal section not ending the data
};

// The header from its 24 stored bytes.
GraHeader ParseGraHeader(const std::uint8_t* bytes);

// The header's tests, without reading. Head-only mode sees no more than the
// head of a file and asks for a non-empty literal section; whole-source mode
// asks that the literal section end exactly at `sourceSize`. Both refuse
// negative section sizes, and every sum is taken without wrapping, so that a
// header passes only when its sections truly follow one another.
GraRefusal CheckGraHeaderFields(const GraHeader& header, bool wholeSource, std::int32_t sourceSize);

// Reads the header from the source's current position and checks it; in
// whole-source mode a source longer than 0xFFFFFFFF bytes is refused. On
// success the source stands at the palette. On failure the source's code is
// 2, or the read's own code where the read failed.
bool CheckGraHeader(InputSource& source, GraHeader& header, bool wholeSource);

// The sizes that follow from a header that passed the check.
struct GraLayout {
  std::uint32_t width = 0, height = 0;
  std::uint32_t pixelCount = 0;     // n: bytes of the decoded stream
  std::uint32_t rowMemorySize = 0;  // u
  std::uint32_t stride = 0;         // bytes per delivered row: width rounded up to 4
  std::uint32_t flagsSize = 0, deltasSize = 0, literalsSize = 0;

  std::uint32_t DataSize() const { return flagsSize + deltasSize + literalsSize; }
  // The work buffer of a picture read from a file: the three sections as
  // stored, then the row memory. (From memory the work buffer is the row
  // memory alone; the pacing counts this size either way.)
  std::uint32_t WorkSize() const { return DataSize() + rowMemorySize; }
  std::uint32_t PixelBlockSize() const { return stride * height; }
  // Narrower pictures than 4 pixels have no row memory at all (u = 0) and
  // are refused before anything is allocated.
  bool Decodable() const { return rowMemorySize > 0; }
};

// After a passed check every size is positive or zero and the data is
// shorter than 2^31 bytes, so no size here can overflow 32 bits.
GraLayout LayoutOf(const GraHeader& header);

}  // namespace spi
