// The unit writers: the pixels of a proven span, group by group and unit by
// unit, with no test of range (the words are those of gra_fast.h). Inlined
// into the span writers of each level (gra_spans.cpp, gra_spans_ssse3.cpp),
// their only callers: the calls cost more than the work.
#pragma once

#include <cstdint>
#include <cstring>

#include "image/fast/gra_lane_tables.h"
#include "image/fast/gra_word_tests.h"

namespace spi {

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
__attribute__((always_inline)) inline void FillUnit(std::uint8_t* out, std::uint64_t word) {
  for (std::uint32_t done = 0; done < kUnitPixels; done += 8) Store64(out + done, word);
}

// The host's 64-bit word whose bytes alternate two 0xFF and two 0x00: the
// first pairs of two groups.
__attribute__((always_inline)) inline std::uint64_t FirstPairsMask() {
  const std::uint8_t bytes[8] = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  return Load64(bytes);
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
  // coverage: bulk-matches-none
  switch (bulk) {
    case GraBulk::kLiterals:  // 00
      std::memcpy(out, literal, kUnitPixels);
      return literal + kUnitPixels;
    case GraBulk::kOneDistance: {  // 33, 44, ...: both pairs from one distance, at least 8 bytes back
      const std::uint8_t* const from = out - back_[high];
      for (std::uint32_t done = 0; done < kUnitPixels; done += 8) Store64(out + done, Load64(from + done));
      break;
    }
    case GraBulk::kRepeatPair:
      // 11 and 12: every pair repeats the pair before the run; 21: the first
      // takes the pair two back and every later one repeats it.
      FillUnit(out, Load16(out - back_[high]) * 0x0001000100010001u);
      break;
    case GraBulk::kRepeatGroup:  // 22: the group before, again and again
      FillUnit(out, Load32(out - 4) * 0x0000000100000001u);
      break;
    case GraBulk::kTwoDistances: {
      // Both distances at least eight bytes: two groups a word, the first
      // pairs from one source and the second pairs from the other.
      const std::uint64_t firstPairs = FirstPairsMask();
      const std::uint8_t *const from0 = out - back_[high], *const from1 = out - back_[low];
      for (std::uint32_t done = 0; done < kUnitPixels; done += 8)
        Store64(out + done, (Load64(from0 + done) & firstPairs) | (Load64(from1 + done) & ~firstPairs));
      break;
    }
    // coverage: bulk-none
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
    return literal - kUnitPixels;
  }
  for (std::uint32_t k = 0; k < kGroupsPerUnit; ++k, out += kPixelsPerGroup)
    literal = EmitGroup(out, literal, plans_[code[k]]);
  return literal;
}

// The copied pairs of a unit whose literal pairs are in place already.
__attribute__((always_inline)) inline void GraDecoder::CopyPairs(std::uint8_t* out, const std::uint8_t* code) const {
  for (std::uint32_t k = 0; k < kGroupsPerUnit; ++k, out += kPixelsPerGroup) {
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
// and after the last. Where the row memory is not whole batches, the flag
// bytes fall elsewhere in each row, but the code bytes that rows keep stay at
// their positions: units aligned to these meet the same code bytes row after
// row, and so do the tests below and their outcomes, which the processor
// then predicts as well as for the widths whose batches line up by themselves
// (measured: units at the batches' own places took a fifth longer there).
template <bool kWhole, class Mixed>
__attribute__((always_inline)) inline GraUnitRuns GraDecoder::EmitUnits(const std::uint8_t* codes,
                                                                        std::uint32_t groups, std::uint32_t phase,
                                                                        Mixed mixed) {
  std::uint8_t* out = pixels_ + at_;
  // The literal cursor as its distance from the next group's first byte.
  std::uintptr_t literal = reinterpret_cast<std::uintptr_t>(data_ + literalAt_) - reinterpret_cast<std::uintptr_t>(out);
  const std::uint32_t before = (kGroupsPerUnit - phase % kGroupsPerUnit) % kGroupsPerUnit;
  // coverage: leading-groups
  const std::uint32_t leading = before < groups ? before : groups;
  const std::uint8_t* code = codes;
  const std::uint8_t* const unitsEnd = code + leading + (groups - leading) / kGroupsPerUnit * kGroupsPerUnit;
  const std::uint8_t* const end = codes + groups;
  GraUnitRuns runs;
  const std::uint8_t* runEnd = nullptr;  // where the last whole unit ended
  for (const std::uint8_t* const singles = code + leading; code < singles; ++code, out += kPixelsPerGroup)
    literal = EmitGroup(out, literal, plans_[*code]);
  for (; code < unitsEnd; code += kGroupsPerUnit, out += kUnitPixels) {
    // coverage: whole-units, -
    const GraBulk bulk = kWhole && OneCodeByte(code) ? bulk_[*code] : GraBulk::kNone;
    if (bulk != GraBulk::kNone) {
      runs.runs += code != runEnd || *code != code[-1];
      ++runs.units;
      runEnd = code + kGroupsPerUnit;
      const auto* from = reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(out) + literal);
      from = BulkUnit(out, from, bulk, *code);
      literal = reinterpret_cast<std::uintptr_t>(from) - reinterpret_cast<std::uintptr_t>(out + kUnitPixels);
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

}  // namespace spi
