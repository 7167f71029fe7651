// What the fast loop works out for each of the 256 code bytes once a
// decoder knows its row memory: plans, copy sources, whole-run forms and
// reaches (the words are those of gra_fast.h).
#include "image/fast/gra_lane_tables.h"

namespace spi {

namespace {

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

}  // namespace

void GraDecoder::PrepareFastLoop(CpuLevel cpu) {
  fastLoop_ = rowSize_ >= kFastMinRowMemory;
  if (!fastLoop_) return;
  cpu_ = GraFastLevel(cpu, pixelCount_);
  // The chunks read the 64 bytes before them and the pairs of nibbles up to
  // kLastStreamNibble from the stream (that nibble's back_, 32u + 4, is more
  // than 64).
  if (InChunks() && stride_ != width_) moveLag_ = back_[kLastStreamNibble];
  for (unsigned code = 0; code < 256; ++code) {
    plans_[code] = PlanOf(code, back_);
    copyFrom_[code] = CopySourcesOf(code, back_);
    reach_[code] = ReachOf(code, back_);
    bulk_[code] = BulkOf(code);
  }
}

}  // namespace spi
