// Roomy spans at SSSE3: literal pairs spread by pshufb.
#include "image/fast/gra_unit_writers.h"

#if SPI_X86
#include <emmintrin.h>
#include <tmmintrin.h>

namespace spi {

namespace {

// The literal pairs among the sixteen pairs of the eight code bytes from
// `codes` on, bit p for pair p: the nibbles 0, high nibbles first.
SPI_TARGET("ssse3") __attribute__((always_inline)) inline unsigned LiteralPairs(const std::uint8_t* codes) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes));
  const __m128i low4 = _mm_set1_epi8(15);
  const __m128i nibbles = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low4), _mm_and_si128(bytes, low4));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(nibbles, _mm_setzero_si128())));
}

// Eight pixel pairs at `out`: the literal pairs of `pairs` (bit p: pair p)
// from the literal bytes at `literals`, one after the other, zeros between.
// Reads 16 bytes at `literals` whatever the pairs take.
SPI_TARGET("ssse3") __attribute__((always_inline)) inline void SpreadLiterals(std::uint8_t* out,
                                                                              const std::uint8_t* literals,
                                                                              unsigned pairs) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(literals));
  const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLiteralLanes.lanes[pairs]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, lanes));
}

}  // namespace

// A roomy span's mixed units at SSSE3: the unit's literal pairs first, all
// sixteen at once, spread from the literal bytes they take by a pshufb mask
// for each half of the unit; then every group's copies, the literal pairs
// copying themselves. One path for every mixed unit, with or without
// literals: the test between the two cost more than the spreading; and for
// units of one code byte too, unless the last counted span found them in
// long runs (kLongRunUnits), for the same reason. The two
// halves read 16 bytes each, from the unit's first literal byte and from the
// second half's: never past the unit's first 32 literal bytes, which a
// roomy span holds for every unit (a span is roomy with 32 literal bytes for
// each of its batches, and each unit before this one took at most 32).
SPI_TARGET("ssse3")
void GraDecoder::EmitRoomySpanSsse3(const std::uint8_t* codes, std::uint32_t groups, std::uint32_t phase) {
  // A class rather than a lambda: a lambda's body would not take the
  // function's target, and its calls to the vector helpers would stay calls.
  struct SpreadThenCopy {
    const GraDecoder* decoder;
    SPI_TARGET("ssse3")
    std::uintptr_t operator()(std::uint8_t* out, std::uintptr_t literal, const std::uint8_t* code) const {
      const auto* const literals =
          reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(out) + literal);
      const unsigned pairs = LiteralPairs(code), firstPairs = pairs & 0xFFu, secondPairs = pairs >> kPairsPerHalfUnit;
      const std::uint8_t* const secondLiterals = literals + 2 * kBitCounts.count[firstPairs];
      SpreadLiterals(out, literals, firstPairs);
      SpreadLiterals(out + kHalfUnitBytes, secondLiterals, secondPairs);
      const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(secondLiterals + 2 * kBitCounts.count[secondPairs]) -
                                  reinterpret_cast<std::uintptr_t>(out + kUnitPixels);
      decoder->CopyPairs(out, code);
      return next;
    }
  };
  if (unitsUntilCount_ > 0) {
    if (wholeUnits_)
      EmitUnits<true>(codes, groups, phase, SpreadThenCopy{this});
    else
      EmitUnits<false>(codes, groups, phase, SpreadThenCopy{this});
    unitsUntilCount_ -= static_cast<std::int32_t>(groups / kGroupsPerUnit);
    return;
  }
  const GraUnitRuns runs = EmitUnits<true>(codes, groups, phase, SpreadThenCopy{this});
  wholeUnits_ = runs.units >= kLongRunUnits * runs.runs && runs.units != 0;
  unitsUntilCount_ = kUnitsBetweenCounts;
}

}  // namespace spi
#endif
