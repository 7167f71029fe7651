// The span writers, and the level that roomy spans are written at.
#include "image/fast/gra_unit_writers.h"

namespace spi {

void GraDecoder::EmitSpan(const std::uint8_t* codes, std::uint32_t groups, std::uint32_t phase) {
  EmitUnits<true>(codes, groups, phase, [this](std::uint8_t* out, std::uintptr_t literal, const std::uint8_t* code) {
    return MixedUnit(out, literal, code);
  });
}

void GraDecoder::EmitRoomySpan(const std::uint8_t* codes, std::uint32_t groups, std::uint32_t phase) {
#if SPI_X86
  if (cpu_ >= CpuLevel::kAvx512) return EmitRoomySpanAvx512(codes, groups, phase);
  if (cpu_ >= CpuLevel::kSsse3) return EmitRoomySpanSsse3(codes, groups, phase);
#endif
  EmitSpan(codes, groups, phase);
}

}  // namespace spi
