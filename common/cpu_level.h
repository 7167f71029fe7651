// Which wider instructions a call may use. The processor is asked with cpuid
// when a call needs to know, never when a module loads, and the answer is
// not kept: a module holds no state between calls. The 32-bit modules must
// load and decode on processors without SSE2, so nothing there is compiled
// for it but the functions marked SPI_TARGET, and those run only after the
// check.
//
// Each user of a level keeps a portable path that gives the same results;
// the level is a parameter of the internal interfaces (kDetect by default),
// so that tests can run every path that the processor allows.
#pragma once

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define SPI_X86 1
#else
#define SPI_X86 0
#endif

namespace spi {

// In rising order: each level includes the ones below it.
enum class CpuLevel : std::uint8_t {
  kPortable,  // plain C++
  kSse2,      // 128-bit integer vectors
  kSsse3,     // and byte shuffles (pshufb)
  kAvx512,    // AVX-512 F, BW, VL and VBMI2 (512-bit vectors, masks, word
              // permutes and expands), with the system saving their state
  kDetect,    // the highest that the processor offers
};

constexpr CpuLevel kCpuLevels[] = {CpuLevel::kPortable, CpuLevel::kSse2, CpuLevel::kSsse3, CpuLevel::kAvx512};

constexpr const char* CpuLevelName(CpuLevel level) {
  return level == CpuLevel::kPortable ? "portable"
         : level == CpuLevel::kSse2   ? "SSE2"
         : level == CpuLevel::kSsse3  ? "SSSE3"
         : level == CpuLevel::kAvx512 ? "AVX-512"
                                      : "detect";
}

#if SPI_X86
// cpuid's leaf 1, nonzero when the processor has it. GCC's __get_cpuid asks
// leaf 0 first whether leaf 1 exists (and on a 32-bit processor whether
// cpuid itself does); every x86-64 processor has both, so a 64-bit build
// asks leaf 1 alone. Under a hypervisor every cpuid leaves the guest: each
// took 3.4 us on the machine that measured it, against 25 us for all of
// GetPicture on a 256 x 256 picture.
inline int CpuidLeaf1(unsigned* eax, unsigned* ebx, unsigned* ecx, unsigned* edx) {
#if defined(__x86_64__)
  __cpuid(1, *eax, *ebx, *ecx, *edx);
  return 1;
#else
  return __get_cpuid(1, eax, ebx, ecx, edx);
#endif
}
#endif

#if SPI_X86
// Whether the processor has AVX-512 F, BW, VL and VBMI2 and the system saves
// the vector and mask registers (XCR0: SSE, AVX, opmask and both halves of
// ZMM), given leaf 1's ecx. Asks leaf 7, another trap to a hypervisor: a
// caller that cannot gain that much back asks for a lower level.
__attribute__((target("xsave"))) inline bool HasAvx512(unsigned leaf1Ecx) {
  constexpr unsigned kOsXsave = 1u << 27;
  constexpr unsigned long long kZmmState = 0xE6;
  // coverage: no-osxsave, no-zmm-state
  if ((leaf1Ecx & kOsXsave) == 0 || (__builtin_ia32_xgetbv(0) & kZmmState) != kZmmState) return false;
  // A processor whose system saves the ZMM state has leaf 7: asked at once,
  // not after leaf 0, which would be one more trap.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  constexpr unsigned kEbx = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
  // coverage: no-avx512-f-bw-vl, no-vbmi2
  return (ebx & kEbx) == kEbx && (ecx & bit_AVX512VBMI2) != 0;
}
#endif

// The processor's level, asked now, up to `highest`: levels above it are
// not asked about.
inline CpuLevel DetectCpuLevel(CpuLevel highest = CpuLevel::kAvx512) {
#if SPI_X86
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // coverage: cpuid-leaf-1, sse2-missing
  if (CpuidLeaf1(&eax, &ebx, &ecx, &edx) == 0 || (edx & bit_SSE2) == 0) return CpuLevel::kPortable;
  // coverage: ssse3-missing
  if ((ecx & bit_SSSE3) == 0) return CpuLevel::kSse2;
  // coverage: avx512-asked
  if (highest < CpuLevel::kAvx512) return CpuLevel::kSsse3;
  // coverage: avx512-missing
  return HasAvx512(ecx) ? CpuLevel::kAvx512 : CpuLevel::kSsse3;
#else
  (void)highest;
  return CpuLevel::kPortable;
#endif
}

// The level that every processor of this build's architecture has, known
// without asking: SSE2 is part of x86-64 itself.
constexpr CpuLevel BaselineCpuLevel() {
#if defined(__x86_64__)
  return CpuLevel::kSse2;
#else
  return CpuLevel::kPortable;
#endif
}

// The level a call runs at: the one asked for, but never above the
// processor's, nor above `highest`, the highest its caller has a use for.
// Asks the processor only when the answer matters.
inline CpuLevel ResolveCpuLevel(CpuLevel asked, CpuLevel highest = CpuLevel::kAvx512) {
  // coverage: -, above-highest
  if (asked == CpuLevel::kDetect || asked > highest) asked = highest;
  if (asked <= BaselineCpuLevel()) return asked;
  const CpuLevel offered = DetectCpuLevel(asked);
  // coverage: above-processor
  return asked > offered ? offered : asked;
}

}  // namespace spi

// A function that uses the instructions of `isa` ("sse2", "ssse3"). A
// 32-bit host may call with a stack aligned to 4 bytes only; such a function
// aligns its own, for the vectors it keeps there.
#if SPI_X86 && defined(__i386__)
#define SPI_TARGET(isa) __attribute__((target(isa), force_align_arg_pointer))
#elif SPI_X86
#define SPI_TARGET(isa) __attribute__((target(isa)))
#endif
