// Tables of the fast loop, worked out at compile time: literal bytes by code
// byte, delta bytes by flag byte, and the pshufb masks that spread delta and
// literal bytes over their lanes (the words are those of gra_fast.h).
#pragma once

#include <cstdint>

#include "image/fast/gra_fast.h"

namespace spi {

// Literal bytes that a group of each code byte takes.
struct LiteralCounts {
  std::uint8_t bytes[256];
  constexpr LiteralCounts() : bytes() {
    for (unsigned code = 0; code < 256; ++code)
      bytes[code] = static_cast<std::uint8_t>(GraLiteralBytes(static_cast<std::uint8_t>(code)));
  }
};
inline constexpr LiteralCounts kLiteralBytes;

// Set bits of a flag byte: the delta bytes its groups take.
struct BitCounts {
  std::uint8_t count[256];
  constexpr BitCounts() : count() {
    for (unsigned bits = 0; bits < 256; ++bits)
      for (unsigned rest = bits; rest != 0; rest &= rest - 1) ++count[bits];
  }
};
inline constexpr BitCounts kBitCounts;

// For each flag byte, where each of its groups finds its delta byte among
// the ones the batch takes (as many before it as set bits before its own),
// or 0x80 for a clear bit: a pshufb mask that spreads the batch's delta
// bytes over its eight groups, zero where a group keeps its code byte.
struct DeltaLanes {
  std::uint8_t lanes[256][kGroupsPerBatch];
  constexpr DeltaLanes() : lanes() {
    for (unsigned bits = 0; bits < 256; ++bits) {
      std::uint8_t taken = 0;
      for (std::uint32_t group = 0; group < kGroupsPerBatch; ++group)
        lanes[bits][group] = (bits & GraFlagBit(group)) != 0 ? taken++ : 0x80;
    }
  }
};
inline constexpr DeltaLanes kDeltaLanes;

// For each set of literal pairs among eight pixel pairs (bit p: pair p, the
// first at bit 0), where each of the pairs' bytes finds its literal byte
// among the ones they take, or 0x80 for a pair that copies: a pshufb mask
// that spreads the literal bytes over their pairs, zero elsewhere.
constexpr std::uint32_t kPairsPerHalfUnit = 8;
constexpr std::uint32_t kHalfUnitBytes = 2 * kPairsPerHalfUnit;
struct LiteralLanes {
  std::uint8_t lanes[256][kHalfUnitBytes];
  constexpr LiteralLanes() : lanes() {
    for (unsigned pairs = 0; pairs < 256; ++pairs) {
      std::uint8_t taken = 0;
      for (std::uint32_t pair = 0; pair < kPairsPerHalfUnit; ++pair) {
        const bool literal = ((pairs >> pair) & 1u) != 0;
        lanes[pairs][2 * pair] = literal ? taken++ : 0x80;
        lanes[pairs][2 * pair + 1] = literal ? taken++ : 0x80;
      }
    }
  }
};
inline constexpr LiteralLanes kLiteralLanes;

}  // namespace spi
