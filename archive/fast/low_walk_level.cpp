// The walker's choice of level, by measurement: bench/low_levels.cpp, walks
// of 100 to 65,535 entries natively and under Wine in both bitnesses. Per
// entry, the SSSE3 test took 1.3 to 1.6 ns, the SSE2 one 1.6 to 2.1 ns and
// the walk entry by entry 2.2 to 2.9 ns; asking the processor (cpuid, which
// traps to a hypervisor) took 6.5 us, as much as the portable walk of a few
// thousand entries.
#include "archive/fast/low_piece_test.h"

namespace spi {

namespace {

// From this many examined entries on, a walk asks the processor for its
// level; smaller walks take the level every processor of the build has. On
// x86-64 that is SSE2, and SSSE3 gains back the question's cost from about
// 20,000 entries on. A 32-bit walk without asking is portable; SSSE3 gains
// the question back from about 5,000 entries on, but SSE2 alone (a processor
// without SSSE3) only from about 18,000 on for a walk by name, whose first
// piece is examined entry by entry: at 10,000 entries it measured 13% slower
// than the portable walk. One bound for both bitnesses, past all of these.
constexpr std::uint32_t kAskCpuFrom = 32768;

}  // namespace

CpuLevel LowWalkLevel(CpuLevel asked, std::uint32_t examined) {
  // The walker's highest level is SSSE3: it never asks about the ones above.
  if (asked != CpuLevel::kDetect) return ResolveCpuLevel(asked, CpuLevel::kSsse3);
  if (examined < kAskCpuFrom) return BaselineCpuLevel();
  return DetectCpuLevel(CpuLevel::kSsse3);
}

bool PieceValid(const std::uint8_t* piece, std::uint32_t count, std::uint64_t& sum, CpuLevel level) {
  if (level >= CpuLevel::kSsse3) return PieceValidSsse3(piece, count, sum);
  if (level == CpuLevel::kSse2) return PieceValidSse2(piece, count, sum);
  return false;
}

}  // namespace spi
