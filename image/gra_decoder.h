// The GRA decoder: the pixel coding of gra_format.h, decoded from the coded
// sections into the pixel block of gra_bitmap.h.
//
// The decoder reads the sections as they were stored: flags, deltas and
// literals back to back, in the work buffer before its row memory, or (from
// memory) where the input holds them, which spares a copy and leaves the
// work buffer to the row memory alone. Each cursor reads
// on into the next section when it runs past its own, and any read at or past
// the end of the literal section gives 0, never a byte after it.
// A copy from before the first pixel gives zeros, and a last group that runs
// past the last pixel writes only the pixels that exist. Whatever the
// sections hold, nothing is read outside them and the work buffer and
// nothing written outside the pixel block and the row memory, and every byte
// of the pixel block is written.
//
// A width that is not a multiple of 4 is decoded as one stream of rows of
// `width` bytes and spread into rows of a multiple of 4 bytes, the padding
// bytes 0. The stream is decoded into the end of the pixel block, so that
// each row moves down to its place, over stream rows before it; the rows
// move a few at a time as decoding goes on, while they are still in the
// cache, and SpreadRows moves the rest. A row moves once no copy reads it
// from the stream any more: once no copy can reach it (16 rows behind), or
// where spans are written 64 bytes at a time about eight rows behind, with
// the copies that reach further reading moved rows at their places.
//
// Two loops give the same bytes for every input: the checked loop tests
// every read and copy (gra_checked_loop.cpp); the fast loop proves whole
// spans of batches in range first and then writes them without a test
// (image/fast/, whose header gra_fast.h defines its words). A build without
// fast paths has the checked loop alone.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"
#include "image/gra_format.h"
#include "image/gra_header.h"

namespace spi {

#if SPI_FAST_PATHS
// What the fast loop keeps by code byte (its words: image/fast/gra_fast.h).
// The whole-run form of a code byte, where runs of it have one: a copy of
// the literals (00), one copy from one distance (33, 44, ...), a word at a
// time from two distances of eight bytes or more, or a fill with the pair
// (11, 12, 21) or the group (22) before the run.
enum class GraBulk : std::uint8_t { kNone, kLiterals, kOneDistance, kTwoDistances, kRepeatPair, kRepeatGroup };

// How the fast loop writes a group of one code byte. Each pair's source is
// the group's first byte plus from0 or from1, plus the literal cursor's
// distance from that byte where the pair's mask is all ones (a literal).
// literalStep: the literal bytes taken, less the four pixels written.
struct GraCodePlan {
  std::uintptr_t literalMask0 = 0, literalMask1 = 0;
  std::int32_t from0 = 0, from1 = 0;
  std::int32_t literalStep = 0;
};

// Runs of units of one code byte with a whole-run form that a span met.
struct GraUnitRuns {
  std::uint32_t units = 0, runs = 0;
};
#endif

// kChecked runs only the bounded loop that tests every read and copy; kFast
// runs an unchecked loop over every span of blocks proven to stay inside
// the buffers, and the checked loop elsewhere. Both give the same bytes for
// every input.
enum class GraLoop { kChecked, kFast };

class GraDecoder {
 public:
  // data: the three sections as stored, layout.DataSize() bytes, in the work
  // buffer or where the input lies in memory (only read). rowMemory: the
  // row memory, layout.rowMemorySize bytes, cleared here. pixels:
  // layout.PixelBlockSize() bytes. The layout must be Decodable(). cpu: the
  // widest instructions the fast loop may use (never above the processor's,
  // asked here); every level gives the same bytes. Tests force each one.
  GraDecoder(const GraLayout& layout, const std::uint8_t* data, std::uint8_t* rowMemory, std::uint8_t* pixels,
             GraLoop loop = GraLoop::kFast, CpuLevel cpu = CpuLevel::kDetect);
  // A work buffer of layout.WorkSize() bytes: the sections as read, then
  // the row memory.
  GraDecoder(const GraLayout& layout, std::uint8_t* work, std::uint8_t* pixels, GraLoop loop = GraLoop::kFast,
             CpuLevel cpu = CpuLevel::kDetect)
      : GraDecoder(layout, work, work + layout.DataSize(), pixels, loop, cpu) {}
  // The level the fast loop runs at.
  CpuLevel cpuLevel() const { return cpu_; }

  // Decodes every group that starts below `offset` (a byte offset into the
  // stream; clipped to its end).
  void DecodeUntil(std::uint32_t offset);
  std::uint32_t offset() const { return at_; }
  bool finished() const { return at_ >= pixelCount_; }
  // How much of the stream the unchecked loop decoded, for tests and
  // benchmarks.
  std::uint32_t fastPixels() const { return fastPixels_; }
  // Once finished: moves the rows not yet moved apart to the delivered
  // stride and clears their padding. Nothing to do for a width that is a
  // multiple of 4.
  void SpreadRows();

 private:
  std::uint8_t DataByte(std::uint32_t at) const { return at < dataSize_ ? data_[at] : 0; }
  // The stream before this lies in rows moved to their places.
  std::uint32_t MovedTo() const { return spread_ * width_; }
  // The stream's byte at `at`, where it is: in a row moved to its place
  // when before MovedTo().
  std::uint8_t StreamByte(std::uint32_t at) const {
    if (at >= MovedTo()) return pixels_[at];
    const std::uint32_t row = at / width_;
    return block_[row * stride_ + (at - row * width_)];
  }
  void DecodeStream(std::uint32_t limit);
  void SpreadRowsUpTo(std::uint32_t rows);
  void SpreadFreeRows();
  // Whether rows move between the fast loop's spans, before no copy at all
  // reaches them (kLastStreamNibble), rather than every kSpreadStep bytes.
  bool MovesBetweenSpans() const { return moveLag_ < fastFrom_; }
  void CheckedGroup();
  void CheckedPair(unsigned nibble);
#if SPI_FAST_PATHS
  // The fast loop (image/fast/). PrepareFastLoop decides whether it runs
  // and at which level, and works out its tables.
  void PrepareFastLoop(CpuLevel cpu);
  void FastBatches(std::uint32_t limit);
  std::uint32_t Room(std::uint32_t at) const { return at < dataSize_ ? dataSize_ - at : 0; }
  std::uint32_t SpanBatches(std::uint32_t limit) const;
  std::uint32_t RoomyBatches(std::uint32_t batches) const;
  std::uint32_t TakeRowCodes(std::uint32_t batches);
  void TakeWrappingBatch(std::uint8_t* codes);
  std::uint32_t TakeCountedCodes(std::uint32_t batches, std::uint8_t* codes);
  void EmitSpan(const std::uint8_t* codes, std::uint32_t groups, std::uint32_t phase);
  // A span that TakeCountedCodes proved.
  void EmitCountedSpan(const std::uint8_t* codes, std::uint32_t groups);
  bool InChunks() const;
  // A span taken without counting: 32 literal bytes for each of its batches.
  void EmitRoomySpan(const std::uint8_t* codes, std::uint32_t groups, std::uint32_t phase);
#if SPI_X86
  // Compiled for SSSE3: SPI_TARGET is on its definition only, since with it
  // here as well GCC would not inline the vector helpers into it.
  void EmitRoomySpanSsse3(const std::uint8_t* codes, std::uint32_t groups, std::uint32_t phase);
  void TakeHistoryCodes(std::uint8_t* codes, std::uint32_t batches);
  void EmitSpanInChunks(const std::uint8_t* codes, std::uint32_t groups);
  void MoveRowsInChunks(std::uint32_t rows);
#endif
  template <bool kWhole, class Mixed>
  GraUnitRuns EmitUnits(const std::uint8_t* codes, std::uint32_t groups, std::uint32_t phase, Mixed mixed);
  const std::uint8_t* BulkUnit(std::uint8_t* out, const std::uint8_t* literal, GraBulk bulk, std::uint8_t code) const;
  std::uintptr_t MixedUnit(std::uint8_t* out, std::uintptr_t literal, const std::uint8_t* code) const;
  void CopyPairs(std::uint8_t* out, const std::uint8_t* code) const;
#endif

  const std::uint8_t* data_;
  std::uint32_t dataSize_;
  std::uint8_t* row_;
  std::uint32_t rowSize_;
  std::uint8_t* block_;   // the pixel block
  std::uint8_t* pixels_;  // the stream: at the end of the block
  std::uint32_t pixelCount_;
  std::uint32_t width_, height_, stride_;
  std::uint32_t spread_ = 0;  // rows moved to their place
  std::uint32_t moveLag_;     // a row moves once its end lies this far behind at_
  std::uint32_t back_[16];  // bytes back of each nibble's copy
#if SPI_FAST_PATHS
  // By code byte, for the fast loop: how to write a group, its whole-run
  // form, and how far before the group's first byte its copies read.
  GraCodePlan plans_[256];
  std::uint64_t copyFrom_[256];  // each pair's source once a unit's literal pairs are in place (CopySourcesOf)
  GraBulk bulk_[256];
  std::uint32_t reach_[256];
#endif
  std::uint32_t fastFrom_;  // no copy reaches before the first pixel from here on
  bool fastLoop_;
  CpuLevel cpu_ = CpuLevel::kPortable;

  std::uint32_t flagAt_, deltaAt_, literalAt_;
  std::uint8_t flagByte_ = 0, mask_ = 0;
  std::uint32_t position_ = 0;  // in the row memory
  std::uint32_t at_ = 0;        // write offset into the stream
  std::uint32_t fastPixels_ = 0;
  // Whether roomy spans at SSSE3 write units of one code byte whole, as
  // their last counted span's runs ask, and how many units until the next
  // span whose runs are counted.
  bool wholeUnits_ = true;
  std::int32_t unitsUntilCount_ = 0;
};

// Progress pacing: a step count S and thresholds every 2R pixels, the first
// at 0; a call falls before the first group that starts at or after each.
struct GraPacing {
  std::int32_t stepCount = 32;  // S
  std::uint32_t interval = 0;   // R
  std::uint32_t pixelCount = 0;
  // The step number of a call made at write offset `offset`: the share of
  // the stream decoded so far, in steps.
  std::int32_t StepAt(std::uint32_t offset) const {
    return static_cast<std::int32_t>(std::uint64_t{offset} * static_cast<std::uint32_t>(stepCount) / pixelCount);
  }
};

// S = 32 and R = n / 32; a small picture (a work buffer under 64 bytes, or
// fewer than 32 pixels, where R would be 0) is paced one call per pair of
// pixels: S = n, R = 1.
GraPacing PaceGra(const GraLayout& layout);

// Decodes the whole stream, calling report(step) before the first group at
// or after each threshold; a false answer stops decoding and is returned.
template <class Report>
bool DecodeGraPaced(GraDecoder& decoder, const GraPacing& pacing, Report&& report) {
  std::uint64_t threshold = 0;
  while (!decoder.finished()) {
    while (decoder.offset() >= threshold) {
      if (!report(pacing.StepAt(decoder.offset()))) return false;
      threshold += 2 * std::uint64_t{pacing.interval};
    }
    decoder.DecodeUntil(threshold < pacing.pixelCount ? static_cast<std::uint32_t>(threshold) : pacing.pixelCount);
  }
  return true;
}

}  // namespace spi
