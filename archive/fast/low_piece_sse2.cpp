// The whole-piece test at SSE2: forbidden bytes by comparisons. Compiled for
// SSE2 (see archive/CMakeLists.txt).
#include "archive/fast/low_piece_kernel.h"
#include "archive/fast/low_piece_test.h"

namespace spi {
namespace {

// The forbidden characters in five tests rather than ten: " * / : ; < > ? \ |
// are 0x22, 0x2A, 0x2F, 0x3A to 0x3F but 0x3D, 0x5C and 0x7C. A signed
// comparison leaves the bytes of 0x80 and above out of the range, whose top
// bit marks them by itself.
constexpr bool InRange(unsigned c) { return c >= 0x3A && c <= 0x3F && c != 0x3D; }
constexpr bool TestedForbidden(unsigned c) { return InRange(c) || (c | 0x20) == 0x7C || c == 0x22 || c == 0x2A || c == 0x2F; }

constexpr bool IsForbidden(unsigned c) {
  for (const char* f = kLowForbiddenCharacters; *f != '\0'; ++f)
    if (static_cast<unsigned char>(*f) == c) return true;
  return false;
}

constexpr bool TestsMatchTheRule() {
  for (unsigned c = 0; c < 256; ++c)
    if (TestedForbidden(c) != IsForbidden(c)) return false;
  return true;
}
static_assert(TestsMatchTheRule(), "the tests find exactly the forbidden characters");

struct Sse2Marks {
  static constexpr bool kSumInVectors = false;
  __m128i Wrong(__m128i name) const {
    const __m128i range = _mm_and_si128(_mm_cmpgt_epi8(name, _mm_set1_epi8(0x39)), _mm_cmplt_epi8(name, _mm_set1_epi8(0x40)));
    const __m128i inRange = _mm_andnot_si128(_mm_cmpeq_epi8(name, _mm_set1_epi8(0x3D)), range);
    const __m128i slashes = _mm_cmpeq_epi8(_mm_or_si128(name, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x7C));
    const __m128i rest = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(name, _mm_set1_epi8(0x22)), _mm_cmpeq_epi8(name, _mm_set1_epi8(0x2A))),
                                      _mm_cmpeq_epi8(name, _mm_set1_epi8(0x2F)));
    return _mm_or_si128(_mm_or_si128(inRange, slashes), _mm_or_si128(rest, name));
  }
  // Marks are the top bit.
  bool Any(__m128i marks) const { return ByteMask(marks) != 0; }
};

}  // namespace

SPI_TARGET("sse2") bool PieceValidSse2(const std::uint8_t* piece, std::uint32_t count, std::uint64_t& sum) {
  return PieceValidWith<Sse2Marks>(piece, count, sum);
}

}  // namespace spi
