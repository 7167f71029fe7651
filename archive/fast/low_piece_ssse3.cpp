// The whole-piece test at SSSE3: forbidden bytes and bytes of 0x80 and above
// by the two halves of each byte, looked up with pshufb. Compiled for SSSE3
// (see archive/CMakeLists.txt).
#include <tmmintrin.h>

#include "archive/fast/low_piece_kernel.h"
#include "archive/fast/low_piece_test.h"

namespace spi {
namespace {

// A byte is marked when its low half's bits and its high half's bits share
// one. Each high half that a forbidden character has gets a bit of its own,
// set for the low halves that go with it; 0x80 is every byte of 0x80 and
// above.
struct HalfClasses {
  std::uint8_t low[16], high[16];
  unsigned groups = 0;  // high halves of forbidden characters
  constexpr HalfClasses() : low(), high() {
    for (unsigned half = 0; half < 16; ++half) {
      low[half] = 0x80;
      high[half] = half >= 8 ? 0x80 : 0;
    }
    for (const char* f = kLowForbiddenCharacters; *f != '\0'; ++f) {
      const auto c = static_cast<unsigned char>(*f);
      if (high[c >> 4] == 0) high[c >> 4] = static_cast<std::uint8_t>(1u << groups++);
      low[c & 15u] = static_cast<std::uint8_t>(low[c & 15u] | high[c >> 4]);
    }
  }
};
constexpr HalfClasses kHalfClasses;
static_assert(kHalfClasses.groups <= 7, "a bit for each high half, and 0x80 for the high bytes");

struct Ssse3Marks {
  static constexpr bool kSumInVectors = sizeof(void*) == 4;
  __m128i Wrong(__m128i name) const {
    const __m128i halves = _mm_set1_epi8(0x0F);
    const __m128i low = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kHalfClasses.low)),
                                         _mm_and_si128(name, halves));
    const __m128i high = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kHalfClasses.high)),
                                          _mm_and_si128(_mm_srli_epi16(name, 4), halves));
    return _mm_and_si128(low, high);  // a bit the two halves share
  }
  // Marks are any bit: each lifts its byte to 0x80 or above.
  bool Any(__m128i marks) const { return ByteMask(_mm_adds_epu8(marks, _mm_set1_epi8(0x7F))) != 0; }
};

}  // namespace

SPI_TARGET("ssse3") bool PieceValidSsse3(const std::uint8_t* piece, std::uint32_t count, std::uint64_t& sum) {
  return PieceValidWith<Ssse3Marks>(piece, count, sum);
}

}  // namespace spi
