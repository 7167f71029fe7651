// The fast loop of the GRA decoder: spans of batches proven to stay in
// range, then written with no test of range. It gives the bytes of the
// checked loop (gra_checked_loop.cpp) for every input; the files of
// image/fast/ hold it by job, and the functions of a level above the portable
// one are compiled for that level's instructions only.
//
// The words, here and in every file of image/fast/:
//
//   group   the 4 pixels (two pixel pairs) of one code byte; each nibble gives
//           a pair: 0 a literal pair, any other a copy from a distance
//   batch   the 8 groups of one flag byte (32 pixels). "Block" never names
//           this: it is the pixel block alone, the decoder's output
//   span    batches from the current one whose code bytes the fast loop
//           works out ahead of their pixels (at most kSpanGroups groups) and
//           proves in range: their flag, delta and literal bytes inside the
//           data, their pixels before n, and in the first rows (before
//           fastFrom_) no copy reaching before the first pixel
//   roomy   a span for which even the worst case fits: a delta byte and 4
//           literal bytes for every group, past fastFrom_; taken without
//           counting (its code bytes stay in the row memory, TakeRowCodes)
//   reach   how far back from a group's first byte the copies of its code
//           byte read
//   plan    how a group of one code byte is written: each pair's source as
//           an offset from the group's first byte, plus the literal
//           cursor's distance where the pair is a literal (GraCodePlan,
//           gra_decoder.h, which keeps them by code byte)
//   unit    8 groups at row-memory positions that are a multiple of 8; a
//           span is written unit by unit, with single groups before its
//           first unit and after its last
//   phase   the row-memory position of a span's first group, modulo 8:
//           where its units begin
//   bulk    the whole-run form of a code byte (GraBulk, gra_decoder.h): a
//           unit of 8 groups of that one code byte written by whole copies
//           or fills
//   run     units of one code byte one after the other
//   mixed   a unit that is not written in bulk: group by group by its plans,
//           or at SSSE3 its literal pairs spread first and then its copies
//   level   the widest instructions the fast loop uses (GraFastLevel)
//
// A batch not taken into a span changes nothing, and the checked loop
// decodes it. The cursors and buffers are taken into locals in the fast
// loop's functions: every byte written through a pointer could otherwise be a
// member, and reload them all.
//
// Built with SPI_FAST_PATHS only; without, the decoder runs the checked loop
// alone, and GraFastLevel is always portable.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"
#include "image/gra_decoder.h"
#include "image/gra_format.h"

namespace spi {

// Pictures of fewer pixels than this, asked to detect, are not asked about
// AVX-512: the question is one more cpuid, which under a hypervisor (3.4 us
// where measured) cost more than AVX-512 saved on a 256 x 256 picture, and
// less from about 100,000 pixels on (640 x 400 gained 23 us).
constexpr std::uint32_t kAskAvx512From = 1u << 17;

#if SPI_FAST_PATHS
// The levels the fast loop has, portable first. SSE2 is none of them: no
// function of the fast loop has an SSE2 form, and a processor with SSE2 but
// not SSSE3 runs the portable one. At AVX-512 spans are written 64 bytes at a
// time (gra_spans_avx512.cpp); the rest is SSSE3's.
inline constexpr CpuLevel kGraFastLevels[] = {CpuLevel::kPortable, CpuLevel::kSsse3, CpuLevel::kAvx512};

// The level the fast loop runs at, for the level asked and a picture of
// `pixels` pixels: never above the processor's, and the highest of
// kGraFastLevels at or below it.
inline CpuLevel GraFastLevel(CpuLevel asked, std::uint32_t pixels) {
  const CpuLevel highest = asked == CpuLevel::kDetect && pixels < kAskAvx512From ? CpuLevel::kSsse3 : CpuLevel::kAvx512;
  const CpuLevel level = ResolveCpuLevel(asked, highest);
  return level >= CpuLevel::kAvx512  ? CpuLevel::kAvx512
         : level >= CpuLevel::kSsse3 ? CpuLevel::kSsse3
                                     : CpuLevel::kPortable;
}
#else
inline constexpr CpuLevel kGraFastLevels[] = {CpuLevel::kPortable};

inline CpuLevel GraFastLevel(CpuLevel, std::uint32_t) { return CpuLevel::kPortable; }
#endif

// Whether this build has the fast loop at all.
inline constexpr bool kGraFastLoopBuilt = SPI_FAST_PATHS != 0;

constexpr std::uint32_t kPixelsPerGroup = kGraPixelsPerGroup;
constexpr std::uint32_t kGroupsPerBatch = kGraGroupsPerFlagByte;
constexpr std::uint32_t kBatchPixels = kPixelsPerGroup * kGroupsPerBatch;
constexpr std::uint32_t kGroupsPerUnit = 8;
constexpr std::uint32_t kUnitPixels = kPixelsPerGroup * kGroupsPerUnit;
static_assert(kGroupsPerUnit == kGroupsPerBatch, "a roomy span's units take its batches' code bytes in place");
// The fast loop handles a batch's row-memory positions as distinct bytes,
// and its bulk copies count on distances of nibble 3 and up being at least
// eight bytes, as they are from this row memory on.
constexpr std::uint32_t kFastMinRowMemory = kGroupsPerBatch;
// Where the units of one code byte come in runs of at least this many
// units on average, BulkUnit writes them faster than the mixed path of a
// roomy span at SSSE3, by more than the processor then loses on the test
// between the two at each end of a run. Shorter runs go the mixed path
// with all other units, with no test at all (measured with runs of 8 to
// 128 groups on average: the two cost the same at 3 to 4 units a run).
constexpr std::uint32_t kLongRunUnits = 4;
// Units of roomy spans between two spans whose runs are counted. Rows tend
// to repeat the code bytes of the rows above, and with them their runs.
constexpr std::int32_t kUnitsBetweenCounts = 2048;
// At AVX-512, pairs of nibble 4 and up are read from before the 64 bytes
// written at once: their distances are 4u bytes and more, so u must be at
// least 16. Narrower row memories go the SSSE3 way.
constexpr unsigned kFirstFarNibble = 4;
constexpr std::uint32_t kFarFromRowMemory = 16;
// Where spans are written in chunks and rows move to their places (a width
// that is not a multiple of 4), a row moves once copies of nibbles up to
// this one no longer reach it, about eight rows behind, not sixteen (where
// no copy at all reaches it): from nearer caches, and between spans, as they
// are written. The copies of nibble 15 that reach moved rows read them at
// their places. Moving two or four rows behind measured no faster: the
// copies of the nibbles from 9 or 12 on, read in moved rows, cost what the
// nearer cache saved.
constexpr unsigned kLastStreamNibble = 14;
// Code bytes worked out ahead of their pixels, at most.
constexpr std::uint32_t kSpanGroups = 1024;

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;

}  // namespace spi
