// The loop of the whole-piece test, shared by the files of each level
// (low_piece_sse2.cpp, low_piece_ssse3.cpp) and compiled in each for that
// level's instructions alone: everything here has internal linkage, so that
// no file takes another's copy. Only those two files include it.
//
// The name test is stricter than the name rule, so that it needs no mask of
// the bytes before the first NUL: none of all 16 bytes may be forbidden or
// 0x80 and above, exactly one of them is a full stop, and no NUL comes before
// it (so the name holds it, and is not empty). Every name that passes keeps
// the rule; the names of real archives, padded with NULs, all pass, and a
// piece with one that does not is examined entry by entry.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "archive/low_format.h"

namespace spi {
namespace {

// One bit per byte of a name's 16 (bit i for byte i).
inline std::uint32_t ByteMask(__m128i bytes) { return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes)); }

// Nonzero where a name's 16 bytes break the stricter test in their shape:
// not exactly one full stop, or a NUL before it.
inline std::uint32_t WrongShape(__m128i name) {
  constexpr std::uint32_t kNoStop = 1u << kLowNameSize;  // a full stop just after the 16 bytes
  const std::uint32_t nuls = ByteMask(_mm_cmpeq_epi8(name, _mm_setzero_si128()));
  const std::uint32_t stops = ByteMask(_mm_cmpeq_epi8(name, _mm_set1_epi8('.')));
  // With one more full stop after the 16 bytes, exactly one among them leaves
  // that one alone once the lowest is cleared; 2 * stops - 1 covers the bytes
  // up to the lowest full stop (all of them when there is none).
  const std::uint32_t stopsAndAfter = stops | kNoStop;
  return ((stopsAndAfter & (stopsAndAfter - 1)) ^ kNoStop) | (nuls & (2 * stops - 1));
}

// Whether every entry of the piece has a size above 0 and a name that passes
// the stricter test, and the sum of the sizes. Marks: the level's marking of
// forbidden bytes and bytes of 0x80 and above, Marks::Wrong(name), gathered
// with OR over the piece and tested once at its end, Marks::Any(marks); and
// Marks::kSumInVectors, whether the sizes are summed in a vector register
// rather than a general one. A 32-bit build has too few general registers
// for a 64-bit sum beside the tests, and adds into memory at every entry;
// where the tests take more vector registers (SSE2), that costs less than
// the vector sum (measured with bench/low_levels.cpp).
template <class Marks>
inline bool PieceValidWith(const std::uint8_t* piece, std::uint32_t count, std::uint64_t& sum) {
  const Marks level;
  __m128i marks = _mm_setzero_si128();
  __m128i totalVector = _mm_setzero_si128(), sizesVector = _mm_setzero_si128();
  const __m128i one = _mm_cvtsi32_si128(1);
  std::uint32_t wrong = 0, sizes = 0;
  std::uint64_t total = 0;
  // Four entries a turn: the loop's own steps cost as much as a tenth of the
  // tests, and measured a twentieth of a GetFile.
#pragma GCC unroll 4
  for (const std::uint8_t* entry = piece; entry != piece + count * kLowEntrySize; entry += kLowEntrySize) {
    const __m128i name = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry));
    marks = _mm_or_si128(marks, level.Wrong(name));
    wrong |= WrongShape(name);
    // A size from 1 to 0x7FFFFFFF: neither it nor it less 1 has the top bit.
    std::uint32_t size;
    std::memcpy(&size, entry + kLowSizeAt, sizeof size);  // little-endian, as x86 is
    // coverage: sum-in-vectors
    if constexpr (Marks::kSumInVectors) {
      const __m128i wide = _mm_cvtsi32_si128(static_cast<int>(size));  // zero above its 32 bits
      sizesVector = _mm_or_si128(sizesVector, _mm_or_si128(wide, _mm_sub_epi32(wide, one)));
      totalVector = _mm_add_epi64(totalVector, wide);
    } else {
      sizes |= size | (size - 1);
      total += size;
    }
  }
  // coverage: sum-in-vectors-at-end
  if constexpr (Marks::kSumInVectors) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&total), totalVector);
    sizes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sizesVector));
  }
  sum = total;
  return wrong == 0 && (sizes >> 31) == 0 && !level.Any(marks);
}

}  // namespace
}  // namespace spi
