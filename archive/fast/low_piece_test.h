// The walker's fast path: whole pieces of the directory tested at once.
//
// Every entry of a well-formed directory is valid, so a piece is first tested
// as a whole, with no branch per entry: whether every size is above 0 and
// every name keeps the name rule (by a stricter test that real names pass),
// and the sum of the sizes. A valid piece that holds the position a query
// wants gives that entry by its sizes alone. Only a piece that fails, or that
// holds an entry the query needs otherwise (a match by name, a listed entry),
// is examined entry by entry, by the portable walk (low_directory.cpp), in
// order, which finds the first refusal and the first match exactly as if no
// piece had been tested whole.
//
// One file for each level (low_piece_sse2.cpp, low_piece_ssse3.cpp), each
// compiled for its own instructions only; LowWalkLevel picks the level of a
// walk. A build without fast paths (SPI_FAST_PATHS off) has none of them:
// every piece is examined entry by entry.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"

namespace spi {

#if SPI_FAST_PATHS && SPI_X86
// The levels that have a piece test of their own, portable (none) first.
inline constexpr CpuLevel kLowWalkLevels[] = {CpuLevel::kPortable, CpuLevel::kSse2, CpuLevel::kSsse3};

// The level of a walk over `examined` entries. A level asked for (by tests
// and benchmarks) is run as asked, never above the processor's; kDetect
// takes the one that measured fastest for walks of that size, on this
// build's architecture (low_walk_level.cpp).
CpuLevel LowWalkLevel(CpuLevel asked, std::uint32_t examined);

// Whether the piece may be taken whole at `level`: every entry valid, the
// sum of its sizes in `sum`. At the portable level never: every piece is
// examined entry by entry.
bool PieceValid(const std::uint8_t* piece, std::uint32_t count, std::uint64_t& sum, CpuLevel level);

// The piece tests themselves, for their own level only.
bool PieceValidSse2(const std::uint8_t* piece, std::uint32_t count, std::uint64_t& sum);
bool PieceValidSsse3(const std::uint8_t* piece, std::uint32_t count, std::uint64_t& sum);
#else
inline constexpr CpuLevel kLowWalkLevels[] = {CpuLevel::kPortable};

inline CpuLevel LowWalkLevel(CpuLevel, std::uint32_t) { return CpuLevel::kPortable; }

inline bool PieceValid(const std::uint8_t*, std::uint32_t, std::uint64_t&, CpuLevel) { return false; }
#endif

}  // namespace spi
