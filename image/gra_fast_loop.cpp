#include <cstring>

#include "image/gra_decoder.h"

#if SPI_X86
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace spi {

namespace {

// A block is the eight groups of one flag byte.
constexpr std::uint32_t kPixelsPerGroup = kGraPixelsPerGroup;
constexpr std::uint32_t kGroupsPerBlock = kGraGroupsPerFlagByte;
constexpr std::uint32_t kBlockPixels = kPixelsPerGroup * kGroupsPerBlock;
// The fast loop handles a block's row-memory positions as distinct bytes,
// and its bulk copies count on distances of nibble 3 and up being at least
// eight bytes, as they are from this row memory on.
constexpr std::uint32_t kFastMinRowMemory = kGroupsPerBlock;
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
// Code bytes worked out ahead of their pixels, at most.
constexpr std::uint32_t kSpanGroups = 1024;

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;

// Literal bytes that a group of each code byte takes.
struct LiteralCounts {
  std::uint8_t bytes[256];
  constexpr LiteralCounts() : bytes() {
    for (unsigned code = 0; code < 256; ++code)
      bytes[code] = static_cast<std::uint8_t>(GraLiteralBytes(static_cast<std::uint8_t>(code)));
  }
};
constexpr LiteralCounts kLiteralBytes;

// Set bits of a flag byte: the delta bytes its groups take.
struct BitCounts {
  std::uint8_t count[256];
  constexpr BitCounts() : count() {
    for (unsigned bits = 0; bits < 256; ++bits)
      for (unsigned rest = bits; rest != 0; rest &= rest - 1) ++count[bits];
  }
};
constexpr BitCounts kBitCounts;

// For each flag byte, where each of its groups finds its delta byte among
// the ones the block takes (as many before it as set bits before its own),
// or 0x80 for a clear bit: a pshufb mask that spreads the block's delta
// bytes over its eight groups, zero where a group keeps its code byte.
struct DeltaLanes {
  std::uint8_t lanes[256][kGroupsPerBlock];
  constexpr DeltaLanes() : lanes() {
    for (unsigned bits = 0; bits < 256; ++bits) {
      std::uint8_t taken = 0;
      for (std::uint32_t group = 0; group < kGroupsPerBlock; ++group)
        lanes[bits][group] = (bits & GraFlagBit(group)) != 0 ? taken++ : 0x80;
    }
  }
};
constexpr DeltaLanes kDeltaLanes;

// For each set of literal pairs among eight pixel pairs (bit p: pair p, the
// first at bit 0), where each of the pairs' bytes finds its literal byte
// among the ones they take, or 0x80 for a pair that copies: a pshufb mask
// that spreads the literal bytes over their pairs, zero elsewhere.
constexpr std::uint32_t kPairsPerHalfUnit = 8;
constexpr std::uint32_t kHalfUnitBytes = 2 * kPairsPerHalfUnit;
struct LiteralLanes {
  std::uint8_t lanes[256][kHalfUnitBytes];
  constexpr LiteralLanes() : lanes() {
    for (unsigned pairs = 0; pairs < 256; ++pairs) {
      std::uint8_t taken = 0;
      for (std::uint32_t pair = 0; pair < kPairsPerHalfUnit; ++pair) {
        const bool literal = ((pairs >> pair) & 1u) != 0;
        lanes[pairs][2 * pair] = literal ? taken++ : 0x80;
        lanes[pairs][2 * pair + 1] = literal ? taken++ : 0x80;
      }
    }
  }
};
constexpr LiteralLanes kLiteralLanes;

// Unaligned words in the host's byte order, for copies and comparisons.
__attribute__((always_inline)) inline std::uint16_t Load16(const std::uint8_t* at) {
  std::uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

__attribute__((always_inline)) inline std::uint32_t Load32(const std::uint8_t* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

__attribute__((always_inline)) inline std::uint64_t Load64(const std::uint8_t* at) {
  std::uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

__attribute__((always_inline)) inline void Store16(std::uint8_t* at, std::uint16_t value) {
  std::memcpy(at, &value, sizeof value);
}

__attribute__((always_inline)) inline void Store64(std::uint8_t* at, std::uint64_t value) {
  std::memcpy(at, &value, sizeof value);
}

// Literal bytes that the eight code bytes of a word ask for: two for each
// nibble 0. Each half's count of nonzero nibbles (at most 8) is summed by a
// multiplication into its top nibble.
std::uint32_t LiteralBytes(std::uint64_t codes) {
  const std::uint64_t low3 = 0x7777777777777777u;
  const std::uint64_t nonzero = (((codes & low3) + low3) | codes) & ~low3;  // top bit of each nonzero nibble
  const auto half0 = static_cast<std::uint32_t>(nonzero >> 3), half1 = static_cast<std::uint32_t>(nonzero >> 35);
  const std::uint32_t count = ((half0 * 0x11111111u) >> 28) + ((half1 * 0x11111111u) >> 28);
  return 2 * (16 - count);
}

// The tests of a unit of eight code bytes take a host word at a time: on a
// 32-bit host two words, whose 64-bit forms would take pairs of registers
// that the group loops around them need.
using Word = std::uintptr_t;
constexpr Word kEveryByteOfWord = static_cast<Word>(kEveryByte);
constexpr std::uint32_t kWordsPerBlock = kGroupsPerBlock / sizeof(Word);

__attribute__((always_inline)) inline Word LoadWord(const std::uint8_t* at) {
  Word value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Whether the eight code bytes from `codes` on are all the same.
__attribute__((always_inline)) inline bool OneCodeByte(const std::uint8_t* codes) {
  const Word first = LoadWord(codes);
  if (first != codes[0] * kEveryByteOfWord) return false;
  for (std::uint32_t w = 1; w < kWordsPerBlock; ++w)
    if (LoadWord(codes + w * sizeof(Word)) != first) return false;
  return true;
}

// Whether none of the eight code bytes from `codes` on has a nibble 0: the
// top bit of each nibble, after adding 7 to its low three bits, or its own.
__attribute__((always_inline)) inline bool NoLiterals(const std::uint8_t* codes) {
  const Word low3 = 0x77 * kEveryByteOfWord, top = ~low3;
  Word all = top;
  for (std::uint32_t w = 0; w < kWordsPerBlock; ++w) {
    const Word word = LoadWord(codes + w * sizeof(Word));
    all &= ((word & low3) + low3) | word;
  }
  return (all & top) == top;
}

// The eight code bytes of a block with flag byte `bits`, changed in place by
// its delta bytes (none for 0). Eight bytes are read at `delta` whatever the
// block takes: a roomy span has a delta byte for every group.
inline void ApplyDeltasPortable(std::uint8_t* codes, const std::uint8_t* delta, unsigned bits) {
  for (std::uint32_t i = 0; i < kGroupsPerBlock; ++i, bits <<= 1) {
    const unsigned set = (bits >> 7) & 1u;
    codes[i] = static_cast<std::uint8_t>(codes[i] ^ (*delta & (0u - set)));
    delta += set;
  }
}

#if SPI_X86
// The literal pairs among the sixteen pairs of the eight code bytes from
// `codes` on, bit p for pair p: the nibbles 0, high nibbles first.
SPI_TARGET("ssse3") __attribute__((always_inline)) inline unsigned LiteralPairs(const std::uint8_t* codes) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes));
  const __m128i low4 = _mm_set1_epi8(15);
  const __m128i nibbles = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low4), _mm_and_si128(bytes, low4));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(nibbles, _mm_setzero_si128())));
}

// Eight pixel pairs at `out`: the literal pairs of `pairs` (bit p: pair p)
// from the literal bytes at `literals`, one after the other, zeros between.
// Reads 16 bytes at `literals` whatever the pairs take.
SPI_TARGET("ssse3") __attribute__((always_inline)) inline void SpreadLiterals(std::uint8_t* out,
                                                                              const std::uint8_t* literals,
                                                                              unsigned pairs) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(literals));
  const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLiteralLanes.lanes[pairs]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, lanes));
}

SPI_TARGET("ssse3") void ApplyDeltasSsse3(std::uint8_t* codes, const std::uint8_t* delta, unsigned bits) {
  const __m128i spread = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(delta)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kDeltaLanes.lanes[bits])));
  const __m128i kept = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(codes), _mm_xor_si128(kept, spread));
}
#endif

// The code bytes of `blocks` whole blocks in place, from their flag bytes
// and the delta bytes from `delta` on (a roomy span: eight delta bytes can be
// read at any block's first). Returns the delta cursor after them. Most rows
// keep most code bytes, so the flag bytes are tested a host word at a time;
// the blocks of a word with any set bit all go through `apply`, which leaves
// a block of flag byte 0 as it is, since one unpredictable branch a word
// costs less than one a block.
template <class Apply>
__attribute__((always_inline)) inline const std::uint8_t* ApplyBlockDeltasWith(std::uint8_t* codes,
                                                                               const std::uint8_t* flags,
                                                                               const std::uint8_t* delta,
                                                                               std::uint32_t blocks, Apply apply) {
  std::uint32_t block = 0;
  for (; block + sizeof(Word) <= blocks; block += sizeof(Word)) {
    if (LoadWord(flags + block) == 0) continue;
    for (std::uint32_t i = 0; i < sizeof(Word); ++i) {
      const unsigned bits = flags[block + i];
      apply(codes + (block + i) * kGroupsPerBlock, delta, bits);
      delta += kBitCounts.count[bits];
    }
  }
  for (; block < blocks; ++block) {
    const unsigned bits = flags[block];
    if (bits == 0) continue;
    apply(codes + block * kGroupsPerBlock, delta, bits);
    delta += kBitCounts.count[bits];
  }
  return delta;
}

const std::uint8_t* ApplyBlockDeltas(std::uint8_t* codes, const std::uint8_t* flags, const std::uint8_t* delta,
                                     std::uint32_t blocks) {
  return ApplyBlockDeltasWith(codes, flags, delta, blocks, ApplyDeltasPortable);
}

#if SPI_X86
struct Ssse3Deltas {
  SPI_TARGET("ssse3") void operator()(std::uint8_t* codes, const std::uint8_t* delta, unsigned bits) const {
    ApplyDeltasSsse3(codes, delta, bits);
  }
};

SPI_TARGET("ssse3")
const std::uint8_t* ApplyBlockDeltasSsse3(std::uint8_t* codes, const std::uint8_t* flags, const std::uint8_t* delta,
                                          std::uint32_t blocks) {
  return ApplyBlockDeltasWith(codes, flags, delta, blocks, Ssse3Deltas());
}
#endif

const std::uint8_t* ApplyBlockDeltasAt(CpuLevel level, std::uint8_t* codes, const std::uint8_t* flags,
                                       const std::uint8_t* delta, std::uint32_t blocks) {
#if SPI_X86
  if (level >= CpuLevel::kSsse3) return ApplyBlockDeltasSsse3(codes, flags, delta, blocks);
#endif
  static_cast<void>(level);
  return ApplyBlockDeltas(codes, flags, delta, blocks);
}

// How the fast loop writes a group of `code`, given the bytes back of each
// nibble's copy.
GraCodePlan PlanOf(unsigned code, const std::uint32_t* back) {
  const unsigned high = code >> 4, low = code & 15u;
  const std::uintptr_t literal = ~std::uintptr_t{0};
  GraCodePlan plan;
  // The first pair: the literal at the cursor, or a copy.
  plan.literalMask0 = high == 0 ? literal : 0;
  plan.from0 = high == 0 ? 0 : -static_cast<std::int32_t>(back[high]);
  // The second: the next literal, or a copy; one that repeats the first
  // reads the first one's source, which is written already.
  plan.literalMask1 = low == 0 || (low == 1 && high == 0) ? literal : 0;
  if (low == 0)
    plan.from1 = high == 0 ? 2 : 0;
  else if (low == 1)
    plan.from1 = high == 0 ? 0 : -static_cast<std::int32_t>(back[high]);
  else
    plan.from1 = 2 - static_cast<std::int32_t>(back[low]);
  plan.literalStep = static_cast<std::int32_t>(kLiteralBytes.bytes[code]) - static_cast<std::int32_t>(kPixelsPerGroup);
  return plan;
}

// Where each pair of a group of `code` reads, from the group's first byte,
// once the unit's literal pairs are in place: a literal pair reads itself.
// Both sources are read before either pair is written, so a second pair that
// repeats the first (nibble 1) reads the first one's source instead.
// The two offsets are kept in one word, the first in its low half, so that
// one load takes both.
std::uint64_t CopySourcesOf(unsigned code, const std::uint32_t* back) {
  const unsigned high = code >> 4, low = code & 15u;
  const std::int32_t from0 = high == 0 ? 0 : -static_cast<std::int32_t>(back[high]);
  const std::int32_t from1 = low == 0 ? 2 : low == 1 ? from0 : 2 - static_cast<std::int32_t>(back[low]);
  return static_cast<std::uint32_t>(from0) | std::uint64_t{static_cast<std::uint32_t>(from1)} << 32;
}

// The whole-run form of `code`, for a row memory of at least
// kFastMinRowMemory bytes.
GraBulk BulkOf(unsigned code) {
  const unsigned high = code >> 4, low = code & 15u;
  if (code == 0) return GraBulk::kLiterals;
  if (code == 0x11 || code == 0x12 || code == 0x21) return GraBulk::kRepeatPair;
  if (code == 0x22) return GraBulk::kRepeatGroup;
  if (high >= 3 && low >= 3) return high == low ? GraBulk::kOneDistance : GraBulk::kTwoDistances;
  return GraBulk::kNone;
}

// How far back from a group's first byte the copies of `code` read. A
// group on its own reads the second pair's source from two bytes after that;
// a unit of two distances (BulkUnit) reads it as part of a word that starts at
// the group's first byte, so for those codes the whole distance counts.
std::uint32_t ReachOf(unsigned code, const std::uint32_t* back) {
  const unsigned high = code >> 4, low = code & 15u;
  const bool twoDistances = BulkOf(code) == GraBulk::kTwoDistances;
  const std::uint32_t reach0 = high == 0 ? 0 : back[high];
  const std::uint32_t reach1 = low <= 1 ? 0 : twoDistances ? back[low] : back[low] - 2;
  return reach0 > reach1 ? reach0 : reach1;
}

// One group by its plan. The literal cursor travels as its distance from
// the group's first byte, so that each pair's source is that byte plus the
// plan's offset, plus the distance where the pair is a literal: two
// operations, no branch, since code bytes change too often to predict. Both
// sources are read before either pair is written. Returns the distance for
// the next group.
__attribute__((always_inline)) inline std::uintptr_t EmitGroup(std::uint8_t* out, std::uintptr_t literal,
                                                               const GraCodePlan& plan) {
  const auto at = reinterpret_cast<std::uintptr_t>(out);
  const std::uintptr_t from0 = at + (literal & plan.literalMask0) + static_cast<std::uintptr_t>(plan.from0);
  const std::uintptr_t from1 = at + (literal & plan.literalMask1) + static_cast<std::uintptr_t>(plan.from1);
  const std::uint16_t pair0 = Load16(reinterpret_cast<const std::uint8_t*>(from0));
  const std::uint16_t pair1 = Load16(reinterpret_cast<const std::uint8_t*>(from1));
  Store16(out, pair0);
  Store16(out + 2, pair1);
  return literal + static_cast<std::uintptr_t>(plan.literalStep);
}

// A unit's 32 bytes of the 8-byte pattern `word`.
__attribute__((always_inline)) inline void Fill(std::uint8_t* out, std::uint64_t word) {
  for (std::uint32_t done = 0; done < kBlockPixels; done += 8) Store64(out + done, word);
}

// The host's 64-bit word whose bytes alternate two 0xFF and two 0x00: the
// first pairs of two groups.
__attribute__((always_inline)) inline std::uint64_t FirstPairsMask() {
  const std::uint8_t bytes[8] = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  return Load64(bytes);
}

}  // namespace

// The fast loop: spans of blocks proven to stay in range.
//
// A block is the eight groups of one flag byte. The fast loop first works
// out the code bytes of a span of blocks, and takes a block into the span
// only when its flag byte, its delta bytes and the literal bytes its code
// bytes ask for all lie inside the data, and its pixels before n; in the
// first rows (before fastFrom_) also only when none of its copies reaches
// before the first pixel. A block not taken changes nothing, and the checked
// loop decodes it. Where even the worst case fits (a delta and four literal
// bytes for every group, past fastFrom_), the span is taken without
// counting. The span's pixels are then written with no test of range, units
// of one code byte as whole copies or fills where such units come in long
// runs.
//
// The cursors and buffers are taken into locals in these functions: every
// byte written through a pointer could otherwise be a member, and reload
// them all.

void GraDecoder::PrepareFastLoop() {
  fastLoop_ = rowSize_ >= kFastMinRowMemory;
  if (!fastLoop_) return;
  for (unsigned code = 0; code < 256; ++code) {
    plans_[code] = PlanOf(code, back_);
    copyFrom_[code] = CopySourcesOf(code, back_);
    reach_[code] = ReachOf(code, back_);
    bulk_[code] = BulkOf(code);
  }
}

void GraDecoder::FastBlocks(std::uint32_t limit) {
  std::uint8_t codes[kSpanGroups];
  while (at_ + kBlockPixels <= pixelCount_ && at_ + kBlockPixels - kPixelsPerGroup < limit) {
    const std::uint32_t blocks = SpanBlocks(limit);
    if (at_ >= fastFrom_ && Roomy(blocks)) {
      if (rowSize_ - position_ >= kGroupsPerBlock) {
        const std::uint32_t start = position_, groups = TakeRowCodes(blocks);
        EmitRoomySpan(row_ + start, groups, start % kGroupsPerBlock);
      } else {
        TakeWrappingBlock(codes);
        EmitRoomySpan(codes, kGroupsPerBlock, 0);
      }
      continue;
    }
    const std::uint32_t groups = TakeCountedCodes(blocks, codes);
    if (groups == 0) return;
    EmitSpan(codes, groups, 0);
  }
}

// Whole blocks from the current one that lie before n, start before
// `limit`, have their flag byte inside the data and fit the codes buffer.
std::uint32_t GraDecoder::SpanBlocks(std::uint32_t limit) const {
  std::uint32_t blocks = (pixelCount_ - at_) / kBlockPixels;
  const std::uint32_t starting = (limit - at_ + kPixelsPerGroup - 1) / kPixelsPerGroup / kGroupsPerBlock;
  if (starting < blocks) blocks = starting;
  if (Room(flagAt_) < blocks) blocks = Room(flagAt_);
  return kSpanGroups / kGroupsPerBlock < blocks ? kSpanGroups / kGroupsPerBlock : blocks;
}

bool GraDecoder::Roomy(std::uint32_t blocks) const {
  return Room(deltaAt_) >= blocks * kGroupsPerBlock && Room(literalAt_) >= blocks * kBlockPixels;
}

// With a row memory of whole blocks, a span up to its end holds its code
// bytes in the row memory itself, each position written at most once: only
// the blocks with set flag bits need any work. A row memory that is not
// whole blocks is taken the same way up to the last block that lies whole
// in it; TakeWrappingBlock takes the one across its end.
std::uint32_t GraDecoder::TakeRowCodes(std::uint32_t blocks) {
  if ((rowSize_ - position_) / kGroupsPerBlock < blocks) blocks = (rowSize_ - position_) / kGroupsPerBlock;
  const std::uint8_t* const flags = data_ + flagAt_;
  std::uint8_t* const row = row_ + position_;
  const std::uint8_t* const delta = ApplyBlockDeltasAt(cpu_, row, flags, data_ + deltaAt_, blocks);
  flagAt_ += blocks;
  deltaAt_ = static_cast<std::uint32_t>(delta - data_);
  position_ += blocks * kGroupsPerBlock;
  if (position_ == rowSize_) position_ = 0;
  return blocks * kGroupsPerBlock;
}

// The one block of a roomy span that runs across the end of the row memory,
// group by group, into `codes`.
void GraDecoder::TakeWrappingBlock(std::uint8_t* codes) {
  const std::uint32_t rowSize = rowSize_;
  std::uint8_t* const row = row_;
  const std::uint8_t* delta = data_ + deltaAt_;
  std::uint32_t position = position_;
  unsigned bits = data_[flagAt_];
  for (std::uint32_t i = 0; i < kGroupsPerBlock; ++i, bits <<= 1) {
    const unsigned set = (bits >> 7) & 1u;
    const auto code = static_cast<std::uint8_t>(row[position] ^ (*delta & (0u - set)));
    delta += set;
    row[position] = code;
    codes[i] = code;
    position = position + 1 == rowSize ? 0 : position + 1;
  }
  ++flagAt_;
  deltaAt_ = static_cast<std::uint32_t>(delta - data_);
  position_ = position;
}

// Block by block, each proven from its own code bytes; stops at the first
// block that does not fit, and in the first rows at fastFrom_.
std::uint32_t GraDecoder::TakeCountedCodes(std::uint32_t blocks, std::uint8_t* codes) {
  const std::uint8_t* const data = data_;
  const std::uint32_t rowSize = rowSize_;
  std::uint8_t* const row = row_;
  const bool early = at_ < fastFrom_;
  if (early && (fastFrom_ - at_ + kBlockPixels - 1) / kBlockPixels < blocks)
    blocks = (fastFrom_ - at_ + kBlockPixels - 1) / kBlockPixels;
  // The checked loop moves a cursor past the data when the data runs out
  // (it reads zeros there). Such a block takes no delta byte (there is no
  // room), but the loop below reads one for every group and masks it, so
  // the cursor starts no further than the end of the data, and a read there,
  // which the mask drops, takes the data's last byte instead: the data may
  // end where the host's memory does. Every read from there on gives 0 to
  // the checked loop all the same.
  const std::uint32_t lastByte = dataSize_ - 1;  // the fast loop's data holds a flag byte at least
  std::uint32_t deltaAt = deltaAt_ < dataSize_ ? deltaAt_ : dataSize_, position = position_;
  std::uint32_t deltaRoom = Room(deltaAt), literalRoom = Room(literalAt_);
  std::uint32_t taken = 0;
  for (std::uint32_t at = at_; taken < blocks; ++taken, codes += kGroupsPerBlock, at += kBlockPixels) {
    const std::uint8_t flagByte = data[flagAt_ + taken];
    if (!early && flagByte == 0 && position + kGroupsPerBlock <= rowSize) {
      // Eight kept code bytes: the row memory stays as it is.
      const std::uint64_t kept = Load64(row + position);
      const std::uint32_t literals = LiteralBytes(kept);
      if (literals > literalRoom) break;
      std::memcpy(codes, &kept, sizeof kept);
      literalRoom -= literals;
      position = position + kGroupsPerBlock == rowSize ? 0 : position + kGroupsPerBlock;
      continue;
    }
    const std::uint32_t deltaCount = kBitCounts.count[flagByte];
    if (deltaCount > deltaRoom) break;
    std::uint32_t positions[kGroupsPerBlock];
    std::uint32_t literals = 0;
    bool inside = true;
    unsigned bits = flagByte;
    for (std::uint32_t i = 0, p = position, delta = deltaAt; i < kGroupsPerBlock; ++i, bits <<= 1) {
      const unsigned set = (bits >> 7) & 1u;
      // delta <= dataSize_; the byte is unused when not set.
      const auto code = static_cast<std::uint8_t>(row[p] ^ (data[delta < lastByte ? delta : lastByte] & (0u - set)));
      codes[i] = code;
      literals += kLiteralBytes.bytes[code];
      inside = inside && (!early || reach_[code] <= at + i * kPixelsPerGroup);
      delta += set;
      positions[i] = p;
      p = p + 1 == rowSize ? 0 : p + 1;
    }
    if (!inside || literals > literalRoom) break;
    literalRoom -= literals;
    for (std::uint32_t i = 0; i < kGroupsPerBlock; ++i) row[positions[i]] = codes[i];
    position = positions[kGroupsPerBlock - 1] + 1 == rowSize ? 0 : positions[kGroupsPerBlock - 1] + 1;
    deltaAt += deltaCount;
    deltaRoom -= deltaCount;
  }
  flagAt_ += taken;
  deltaAt_ = deltaAt;
  position_ = position;
  return taken * kGroupsPerBlock;
}

// The 32 bytes of a unit of eight groups of one code byte with a whole-run
// form at `out`: returns the literal cursor after them. Each unit of a run
// is written on its own, always the same amount of work, and every form
// reads only bytes before its unit or the literals, so a run's later units
// find their sources as the run's own first unit wrote them. Inlined into
// EmitUnits, its only caller: the call cost more than the work.
__attribute__((always_inline)) inline const std::uint8_t* GraDecoder::BulkUnit(std::uint8_t* out,
                                                                               const std::uint8_t* literal,
                                                                               GraBulk bulk, std::uint8_t code) const {
  const unsigned high = code >> 4, low = code & 15u;
  switch (bulk) {
    case GraBulk::kLiterals:  // 00
      std::memcpy(out, literal, kBlockPixels);
      return literal + kBlockPixels;
    case GraBulk::kOneDistance: {  // 33, 44, ...: both pairs from one distance, at least 8 bytes back
      const std::uint8_t* const from = out - back_[high];
      for (std::uint32_t done = 0; done < kBlockPixels; done += 8) Store64(out + done, Load64(from + done));
      break;
    }
    case GraBulk::kRepeatPair:
      // 11 and 12: every pair repeats the pair before the run; 21: the first
      // takes the pair two back and every later one repeats it.
      Fill(out, Load16(out - back_[high]) * 0x0001000100010001u);
      break;
    case GraBulk::kRepeatGroup:  // 22: the group before, again and again
      Fill(out, Load32(out - 4) * 0x0000000100000001u);
      break;
    case GraBulk::kTwoDistances: {
      // Both distances at least eight bytes: two groups a word, the first
      // pairs from one source and the second pairs from the other.
      const std::uint64_t firstPairs = FirstPairsMask();
      const std::uint8_t *const from0 = out - back_[high], *const from1 = out - back_[low];
      for (std::uint32_t done = 0; done < kBlockPixels; done += 8)
        Store64(out + done, (Load64(from0 + done) & firstPairs) | (Load64(from1 + done) & ~firstPairs));
      break;
    }
    case GraBulk::kNone:
      break;
  }
  return literal;
}

// Eight groups of code bytes that differ, or that have no whole-run form,
// from pixel pairs and literals alike: each group by its plan, or, where
// none takes a literal, by its two copies alone. Returns the literal cursor's
// distance from the unit's end.
__attribute__((always_inline)) inline std::uintptr_t GraDecoder::MixedUnit(std::uint8_t* out,
                                                                           std::uintptr_t literal,
                                                                           const std::uint8_t* code) const {
  if (NoLiterals(code)) {
    CopyPairs(out, code);
    return literal - kBlockPixels;
  }
  for (std::uint32_t k = 0; k < kGroupsPerBlock; ++k, out += kPixelsPerGroup)
    literal = EmitGroup(out, literal, plans_[code[k]]);
  return literal;
}

// The copied pairs of a unit whose literal pairs are in place already.
__attribute__((always_inline)) inline void GraDecoder::CopyPairs(std::uint8_t* out, const std::uint8_t* code) const {
  for (std::uint32_t k = 0; k < kGroupsPerBlock; ++k, out += kPixelsPerGroup) {
    const std::uint64_t from = copyFrom_[code[k]];
    const std::uint16_t pair0 = Load16(out + static_cast<std::int32_t>(from));
    const std::uint16_t pair1 = Load16(out + static_cast<std::int32_t>(from >> 32));
    Store16(out, pair0);
    Store16(out + 2, pair1);
  }
}

// The pixels of a proven span, in units of eight groups. With kWhole, a unit
// of one code byte with a whole-run form is written as a whole (BulkUnit);
// every other unit by `mixed`. Runs of one code byte are not measured first:
// a run's units meet the same test and the same form one after the other,
// which the processor predicts, where the end of a run of any length would
// not be. Returns the runs of whole units written.
//
// The units lie at row-memory positions that are multiples of eight (phase:
// the first group's position, modulo 8), with single groups before the first
// and after the last. Where the row memory is not whole blocks, the flag
// bytes fall elsewhere in each row, but the code bytes that rows keep stay at
// their positions: units aligned to these meet the same code bytes row after
// row, and so do the tests below and their outcomes, which the processor
// then predicts as well as for the widths whose blocks line up by themselves
// (measured: units at the blocks' own places took a fifth longer there).
template <bool kWhole, class Mixed>
__attribute__((always_inline)) inline GraUnitRuns GraDecoder::EmitUnits(const std::uint8_t* codes,
                                                                        std::uint32_t groups, std::uint32_t phase,
                                                                        Mixed mixed) {
  std::uint8_t* out = pixels_ + at_;
  // The literal cursor as its distance from the next group's first byte.
  std::uintptr_t literal = reinterpret_cast<std::uintptr_t>(data_ + literalAt_) - reinterpret_cast<std::uintptr_t>(out);
  const std::uint32_t before = (kGroupsPerBlock - phase % kGroupsPerBlock) % kGroupsPerBlock;
  const std::uint32_t leading = before < groups ? before : groups;
  const std::uint8_t* code = codes;
  const std::uint8_t* const unitsEnd = code + leading + (groups - leading) / kGroupsPerBlock * kGroupsPerBlock;
  const std::uint8_t* const end = codes + groups;
  GraUnitRuns runs;
  const std::uint8_t* runEnd = nullptr;  // where the last whole unit ended
  for (const std::uint8_t* const singles = code + leading; code < singles; ++code, out += kPixelsPerGroup)
    literal = EmitGroup(out, literal, plans_[*code]);
  for (; code < unitsEnd; code += kGroupsPerBlock, out += kBlockPixels) {
    const GraBulk bulk = kWhole && OneCodeByte(code) ? bulk_[*code] : GraBulk::kNone;
    if (bulk != GraBulk::kNone) {
      runs.runs += code != runEnd || *code != code[-1];
      ++runs.units;
      runEnd = code + kGroupsPerBlock;
      const auto* from = reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(out) + literal);
      from = BulkUnit(out, from, bulk, *code);
      literal = reinterpret_cast<std::uintptr_t>(from) - reinterpret_cast<std::uintptr_t>(out + kBlockPixels);
    } else {
      literal = mixed(out, literal, code);
    }
  }
  for (; code < end; ++code, out += kPixelsPerGroup) literal = EmitGroup(out, literal, plans_[*code]);
  literalAt_ = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(out) + literal -
                                          reinterpret_cast<std::uintptr_t>(data_));
  at_ += groups * kPixelsPerGroup;
  fastPixels_ += groups * kPixelsPerGroup;
  return runs;
}

void GraDecoder::EmitSpan(const std::uint8_t* codes, std::uint32_t groups, std::uint32_t phase) {
  EmitUnits<true>(codes, groups, phase, [this](std::uint8_t* out, std::uintptr_t literal, const std::uint8_t* code) {
    return MixedUnit(out, literal, code);
  });
}

void GraDecoder::EmitRoomySpan(const std::uint8_t* codes, std::uint32_t groups, std::uint32_t phase) {
#if SPI_X86
  if (cpu_ >= CpuLevel::kSsse3) return EmitRoomySpanSsse3(codes, groups, phase);
#endif
  EmitSpan(codes, groups, phase);
}

#if SPI_X86
// A roomy span's mixed units at SSSE3: the unit's literal pairs first, all
// sixteen at once, spread from the literal bytes they take by a pshufb mask
// for each half of the unit; then every group's copies, the literal pairs
// copying themselves. One path for every mixed unit, with or without
// literals: the test between the two cost more than the spreading; and for
// units of one code byte too, unless the last counted span found them in
// long runs (kLongRunUnits), for the same reason. The two
// halves read 16 bytes each, from the unit's first literal byte and from the
// second half's: never past the unit's first 32 literal bytes, which a
// roomy span holds for every unit (a span is roomy with 32 literal bytes for
// each of its blocks, and each unit before this one took at most 32).
SPI_TARGET("ssse3")
void GraDecoder::EmitRoomySpanSsse3(const std::uint8_t* codes, std::uint32_t groups, std::uint32_t phase) {
  // A class rather than a lambda: a lambda's body would not take the
  // function's target, and its calls to the vector helpers would stay calls.
  struct SpreadThenCopy {
    const GraDecoder* decoder;
    SPI_TARGET("ssse3")
    std::uintptr_t operator()(std::uint8_t* out, std::uintptr_t literal, const std::uint8_t* code) const {
      const auto* const literals =
          reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(out) + literal);
      const unsigned pairs = LiteralPairs(code), firstPairs = pairs & 0xFFu, secondPairs = pairs >> kPairsPerHalfUnit;
      const std::uint8_t* const secondLiterals = literals + 2 * kBitCounts.count[firstPairs];
      SpreadLiterals(out, literals, firstPairs);
      SpreadLiterals(out + kHalfUnitBytes, secondLiterals, secondPairs);
      const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(secondLiterals + 2 * kBitCounts.count[secondPairs]) -
                                  reinterpret_cast<std::uintptr_t>(out + kBlockPixels);
      decoder->CopyPairs(out, code);
      return next;
    }
  };
  if (unitsUntilCount_ > 0) {
    if (wholeUnits_)
      EmitUnits<true>(codes, groups, phase, SpreadThenCopy{this});
    else
      EmitUnits<false>(codes, groups, phase, SpreadThenCopy{this});
    unitsUntilCount_ -= static_cast<std::int32_t>(groups / kGroupsPerBlock);
    return;
  }
  const GraUnitRuns runs = EmitUnits<true>(codes, groups, phase, SpreadThenCopy{this});
  wholeUnits_ = runs.units >= kLongRunUnits * runs.runs && runs.units != 0;
  unitsUntilCount_ = kUnitsBetweenCounts;
}
#endif

}  // namespace spi
