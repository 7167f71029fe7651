// The delta bytes of a batch spread over its eight groups by one pshufb.
#include "image/fast/gra_deltas.h"

#if SPI_X86
#include <emmintrin.h>
#include <tmmintrin.h>

namespace spi {

namespace {

// Reads eight bytes at delta however few bits are set, so they must be readable. For bits 0xA0,
// codes[0] is xored with delta[0], codes[2] with delta[1], and the other six with 0.
SPI_TARGET("ssse3") void ApplyDeltasSsse3(std::uint8_t* codes, const std::uint8_t* delta, unsigned bits) {
  const __m128i spread = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(delta)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kDeltaLanes.lanes[bits])));
  const __m128i kept = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(codes), _mm_xor_si128(kept, spread));
}

// A type of its own lets the template call the kernel directly, not through a function pointer.
struct Ssse3Deltas {
  SPI_TARGET("ssse3") void operator()(std::uint8_t* codes, const std::uint8_t* delta, unsigned bits) const {
    ApplyDeltasSsse3(codes, delta, bits);
  }
};

}  // namespace

// Needs a processor with SSSE3; ApplyBatchDeltasAt checks the level first.
SPI_TARGET("ssse3")
const std::uint8_t* ApplyBatchDeltasSsse3(std::uint8_t* codes, const std::uint8_t* flags, const std::uint8_t* delta,
                                          std::uint32_t batches) {
  return ApplyBatchDeltasWith(codes, flags, delta, batches, Ssse3Deltas());
}

}  // namespace spi
#endif
