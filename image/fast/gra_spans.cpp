// The span writers, and the level that roomy spans are written at.
#include "image/fast/gra_unit_writers.h"

namespace spi {

void GraDecoder::EmitSpan(const std::uint8_t* codes, std::uint32_t groups, std::uint32_t phase) {
  EmitUnits<true>(codes, groups, phase, [this](std::uint8_t* out, std::uintptr_t literal, const std::uint8_t* code) {
    return MixedUnit(out, literal, code);
  });
}

// At AVX-512 every span, roomy or counted, is written 64 bytes at a time
// (gra_spans_avx512.cpp), where the row memory is wide enough for it.
bool GraDecoder::InChunks() const {
#if SPI_X86
  return cpu_ >= CpuLevel::kAvx512 && rowSize_ >= kFarFromRowMemory;
#else
  return false;
#endif
}

void GraDecoder::EmitCountedSpan(const std::uint8_t* codes, std::uint32_t groups) {
#if SPI_X86
  if (InChunks()) return EmitSpanInChunks(codes, groups);
#endif
  EmitSpan(codes, groups, 0);
}

void GraDecoder::EmitRoomySpan(const std::uint8_t* codes, std::uint32_t groups, std::uint32_t phase) {
#if SPI_X86
  if (InChunks()) return EmitSpanInChunks(codes, groups);
  if (cpu_ >= CpuLevel::kSsse3) return EmitRoomySpanSsse3(codes, groups, phase);
#endif
  EmitSpan(codes, groups, phase);
}

}  // namespace spi
