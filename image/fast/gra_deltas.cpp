#include "image/fast/gra_deltas.h"

namespace spi {

namespace {

// The eight code bytes of a batch with flag byte `bits`, changed in place by
// its delta bytes (none for 0). Eight bytes are read at `delta` whatever the
// batch takes: a roomy span has a delta byte for every group.
inline void ApplyDeltasPortable(std::uint8_t* codes, const std::uint8_t* delta, unsigned bits) {
  for (std::uint32_t i = 0; i < kGroupsPerBatch; ++i, bits <<= 1) {
    const unsigned set = (bits >> 7) & 1u;
    codes[i] = static_cast<std::uint8_t>(codes[i] ^ (*delta & (0u - set)));
    delta += set;
  }
}

const std::uint8_t* ApplyBatchDeltas(std::uint8_t* codes, const std::uint8_t* flags, const std::uint8_t* delta,
                                     std::uint32_t batches) {
  return ApplyBatchDeltasWith(codes, flags, delta, batches, ApplyDeltasPortable);
}

}  // namespace

const std::uint8_t* ApplyBatchDeltasAt(CpuLevel level, std::uint8_t* codes, const std::uint8_t* flags,
                                       const std::uint8_t* delta, std::uint32_t batches) {
#if SPI_X86
  if (level >= CpuLevel::kAvx512) return ApplyBatchDeltasAvx512(codes, codes, flags, delta, batches);
  if (level >= CpuLevel::kSsse3) return ApplyBatchDeltasSsse3(codes, flags, delta, batches);
#endif
  static_cast<void>(level);
  return ApplyBatchDeltas(codes, flags, delta, batches);
}

}  // namespace spi
