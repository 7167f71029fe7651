// The code bytes of whole batches from their flag and delta bytes, for the
// roomy spans: in place in the row memory, portable, at SSSE3
// (gra_deltas_ssse3.cpp) and at AVX-512 (gra_deltas_avx512.cpp), by
// ApplyBatchDeltasAt; and at AVX-512 from a code history.
#pragma once

#include <cstdint>

#include "image/fast/gra_lane_tables.h"
#include "image/fast/gra_word_tests.h"

namespace spi {

// The code bytes of `batches` whole batches in place, from their flag bytes
// and the delta bytes from `delta` on (a roomy span: eight delta bytes can be
// read at any batch's first). Returns the delta cursor after them. Most rows
// keep most code bytes, so the flag bytes are tested a host word at a time;
// the batches of a word with any set bit all go through `apply`, which leaves
// a batch of flag byte 0 as it is, since one unpredictable branch a word
// costs less than one a batch.
template <class Apply>
__attribute__((always_inline)) inline const std::uint8_t* ApplyBatchDeltasWith(std::uint8_t* codes,
                                                                               const std::uint8_t* flags,
                                                                               const std::uint8_t* delta,
                                                                               std::uint32_t batches, Apply apply) {
  std::uint32_t batch = 0;
  for (; batch + sizeof(CodeWord) <= batches; batch += sizeof(CodeWord)) {
    if (LoadWord(flags + batch) == 0) continue;
    for (std::uint32_t i = 0; i < sizeof(CodeWord); ++i) {
      const unsigned bits = flags[batch + i];
      apply(codes + (batch + i) * kGroupsPerBatch, delta, bits);
      delta += kBitCounts.count[bits];
    }
  }
  // The last batches, fewer than a word, tested together the same way.
  unsigned any = 0;
  for (std::uint32_t i = batch; i < batches; ++i) any |= flags[i];
  if (any == 0) return delta;
  for (; batch < batches; ++batch) {
    const unsigned bits = flags[batch];
    apply(codes + batch * kGroupsPerBatch, delta, bits);
    delta += kBitCounts.count[bits];
  }
  return delta;
}

const std::uint8_t* ApplyBatchDeltasAt(CpuLevel level, std::uint8_t* codes, const std::uint8_t* flags,
                                       const std::uint8_t* delta, std::uint32_t batches);
#if SPI_X86
const std::uint8_t* ApplyBatchDeltasSsse3(std::uint8_t* codes, const std::uint8_t* flags, const std::uint8_t* delta,
                                          std::uint32_t batches);
// Eight batches at a time, in order, with no test of flag words: the code
// bytes into `codes` from those they change, `kept`: `codes` itself, or 64
// bytes or more before it (each 64 code bytes are then written before any
// byte after them is read).
const std::uint8_t* ApplyBatchDeltasAvx512(std::uint8_t* codes, const std::uint8_t* kept, const std::uint8_t* flags,
                                           const std::uint8_t* delta, std::uint32_t batches);
#endif

}  // namespace spi
