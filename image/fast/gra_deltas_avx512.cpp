// The delta bytes of eight batches (64 groups) at a time: their flag bits
// become a mask of 64 lanes, and one expand puts each delta byte in the lane
// of its group.
#include "image/fast/gra_deltas.h"

#if SPI_X86
#include <immintrin.h>

namespace spi {

namespace {

constexpr std::uint32_t kLanes = 64;
constexpr std::uint32_t kBatchesAtOnce = kLanes / kGroupsPerBatch;

// For lane 8b + i: the byte of batch b's flag byte (in a 128-bit lane that
// holds the eight flag bytes), and the bit of group i in it, the most
// significant first.
struct FlagLaneTables {
  std::uint8_t byteOf[kLanes], bitOf[kLanes];
  constexpr FlagLaneTables() : byteOf(), bitOf() {
    for (std::uint32_t lane = 0; lane < kLanes; ++lane) {
      byteOf[lane] = static_cast<std::uint8_t>(lane / kGroupsPerBatch);
      bitOf[lane] = static_cast<std::uint8_t>(0x80u >> (lane % kGroupsPerBatch));
    }
  }
};
inline constexpr FlagLaneTables kFlagLanes;

// The lanes whose flag bits are set, of the flag bytes in the low 8 bytes of
// `flags`.
SPI_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi2")
__attribute__((always_inline)) inline __mmask64 SetLanes(__m128i flags) {
  const __m512i spread = _mm512_shuffle_epi8(_mm512_broadcastq_epi64(flags), _mm512_loadu_si512(kFlagLanes.byteOf));
  return _mm512_test_epi8_mask(spread, _mm512_loadu_si512(kFlagLanes.bitOf));
}

// The set bits of eight flag bytes, counted a host word at a time: in a
// 32-bit build a 64-bit number, or the mask, would go through memory.
__attribute__((always_inline)) inline std::uint32_t SetBits(const std::uint8_t* flags) {
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < kBatchesAtOnce; i += sizeof(CodeWord))
    count += static_cast<std::uint32_t>(__builtin_popcountll(LoadWord(flags + i)));
  return count;
}

}  // namespace

SPI_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi2")
const std::uint8_t* ApplyBatchDeltasAvx512(std::uint8_t* codes, const std::uint8_t* kept, const std::uint8_t* flags,
                                           const std::uint8_t* delta, std::uint32_t batches) {
  std::uint32_t batch = 0;
  for (; batch + kBatchesAtOnce <= batches; batch += kBatchesAtOnce) {
    const __mmask64 set = SetLanes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(flags + batch)));
    const __m512i deltas = _mm512_maskz_expandloadu_epi8(set, delta);
    const std::uint32_t at = batch * kGroupsPerBatch;
    _mm512_storeu_si512(codes + at, _mm512_xor_si512(_mm512_loadu_si512(kept + at), deltas));
    delta += SetBits(flags + batch);
  }
  // coverage: avx512-delta-tail
  if (batch == batches) return delta;
  // The last batches, fewer than eight, under a mask of their lanes.
  const std::uint32_t rest = batches - batch;
  const __m128i last = _mm_maskz_loadu_epi8(static_cast<__mmask16>((1u << rest) - 1), flags + batch);
  const __mmask64 lanes = (std::uint64_t{1} << (rest * kGroupsPerBatch)) - 1;
  const __mmask64 set = SetLanes(last);
  const __m512i deltas = _mm512_maskz_expandloadu_epi8(set, delta);
  const std::uint32_t at = batch * kGroupsPerBatch;
  _mm512_mask_storeu_epi8(codes + at, lanes, _mm512_xor_si512(_mm512_maskz_loadu_epi8(lanes, kept + at), deltas));
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < rest; ++i) count += kBitCounts.count[flags[batch + i]];
  return delta + count;
}

}  // namespace spi
#endif
