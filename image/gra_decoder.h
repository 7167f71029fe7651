// The GRA pixel coding, and the 8-bit bitmap it decodes into.
//
// Palette: 256 entries of three bytes, stored green, red, blue.
//
// Pixels: the picture is one stream of n = width * height bytes, rows of
// `width` bytes one after the other, decoded in groups of four pixels. Each
// group has a code byte. Code bytes are not stored: the decoder keeps a
// cyclic row memory of u = width / 4 (truncated) code bytes, one position per
// group, and a group's code byte is the row memory's byte at its position,
// XORed with a delta byte when the group's flag bit is set. With a width that
// is a multiple of 4 the row memory holds the row above, so a clear flag bit
// repeats the code byte of the group above.
//
//   flag section     one bit per group, most significant bit first
//   delta section    one byte per set flag bit
//   literal section  pixel pairs, left pixel first, in the order asked for
//
// Code byte 0 takes four literal pixels. Otherwise its high nibble and then
// its low nibble each give one pixel pair: nibble 0 takes a literal pair, any
// other copies the pair that lies kGraDistances[nibble] pairs back in the
// stream (u counts as a row of pairs: 2u pairs is one row back).
//
// The decoder reads the work buffer as it was stored: flags, deltas and
// literals back to back, then the row memory. Each cursor reads on into the
// next section when it runs past its own, and any read at or past the end of
// the literal section gives 0, so the row memory never leaks into a picture.
// A copy from before the first pixel gives zeros, and a last group that runs
// past the last pixel writes only the pixels that exist. Whatever the
// sections hold, nothing is read outside the work buffer and nothing written
// outside the pixel block, and every byte of the pixel block is written.
//
// Bitmap: a 1064-byte BITMAPINFO (a 40-byte BITMAPINFOHEADER and 256
// RGBQUADs) and a bottom-up pixel block whose rows take a multiple of 4 bytes:
// a width that is not a multiple of 4 is decoded as the stream above and
// then spread into padded rows, the padding bytes 0.
#pragma once

#include <cstdint>

#include "image/gra_header.h"

namespace spi {

constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
constexpr std::uint32_t kBitmapColours = 256;
constexpr std::uint32_t kBitmapInfoSize = kBitmapInfoHeaderSize + 4 * kBitmapColours;
// The raw palette is read into the end of the BITMAPINFO block and expanded
// in place, so no buffer of its own is needed.
constexpr std::uint32_t kRawPaletteOffset = kBitmapInfoSize - kGraPaletteSize;

// Narrower pictures have no row memory at all (u = 0).
constexpr std::int32_t kGraMinDecodableWidth = 4;

// Distance of each nibble's copy in pixel pairs, as multiples of u plus a few
// pairs: {rows of pairs (in units of u), pairs}. Nibble 0 is a literal pair.
struct GraDistance {
  std::uint32_t perU, pairs;
};
constexpr GraDistance kGraDistances[16] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 4}, {2, 0},  {2, 1},  {4, 0},  {4, 1},
    {4, 2}, {8, 0}, {8, 1}, {8, 2}, {16, 0}, {16, 1}, {16, 2}, {32, 0},
};

// The sizes that follow from a header that passed the check.
struct GraLayout {
  std::uint32_t width = 0, height = 0;
  std::uint32_t pixelCount = 0;     // n: bytes of the decoded stream
  std::uint32_t rowMemorySize = 0;  // u
  std::uint32_t stride = 0;         // bytes per delivered row: width rounded up to 4
  std::uint32_t flagsSize = 0, deltasSize = 0, literalsSize = 0;

  std::uint32_t DataSize() const { return flagsSize + deltasSize + literalsSize; }
  // The three sections as stored, then the row memory.
  std::uint32_t WorkSize() const { return DataSize() + rowMemorySize; }
  std::uint32_t PixelBlockSize() const { return stride * height; }
  bool Decodable() const { return width >= static_cast<std::uint32_t>(kGraMinDecodableWidth); }
};

// After a passed check every size is positive or zero and the data is
// shorter than 2^31 bytes, so no size here can overflow 32 bits.
GraLayout LayoutOf(const GraHeader& header);

// The BITMAPINFOHEADER of the delivered bitmap, at the start of `block`.
void WriteBitmapInfoHeader(const GraLayout& layout, std::uint8_t* block);
// The colour table from the raw palette at kRawPaletteOffset of `block`,
// in place.
void ExpandPalette(std::uint8_t* block);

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

// kChecked runs only the bounded loop that tests every read and copy; kFast
// runs an unchecked loop over every span of blocks proven to stay inside
// the buffers, and the checked loop elsewhere. Both give the same bytes for
// every input.
enum class GraLoop { kChecked, kFast };

class GraDecoder {
 public:
  // work: layout.WorkSize() bytes holding the three sections as stored; the
  // row memory after them is cleared here. pixels: layout.PixelBlockSize()
  // bytes. The layout must be Decodable().
  GraDecoder(const GraLayout& layout, std::uint8_t* work, std::uint8_t* pixels, GraLoop loop = GraLoop::kFast);

  // Decodes every group that starts below `offset` (a byte offset into the
  // stream; clipped to its end).
  void DecodeUntil(std::uint32_t offset);
  std::uint32_t offset() const { return at_; }
  bool finished() const { return at_ >= pixelCount_; }
  // How much of the stream the unchecked loop decoded, for tests and
  // benchmarks.
  std::uint32_t fastPixels() const { return fastPixels_; }
  // Once finished: moves the rows apart to the delivered stride and clears
  // the padding. Nothing to do for a width that is a multiple of 4.
  void SpreadRows();

 private:
  std::uint8_t DataByte(std::uint32_t at) const { return at < dataSize_ ? data_[at] : 0; }
  void CheckedGroup();
  void CheckedPair(unsigned nibble);
  void FastBlocks(std::uint32_t limit);
  std::uint32_t Room(std::uint32_t at) const { return at < dataSize_ ? dataSize_ - at : 0; }
  std::uint32_t SpanBlocks(std::uint32_t limit) const;
  bool Roomy(std::uint32_t blocks) const;
  std::uint32_t TakeRowCodes(std::uint32_t blocks);
  void TakeRoomyCodes(std::uint32_t blocks, std::uint8_t* codes);
  std::uint32_t TakeCountedCodes(std::uint32_t blocks, std::uint8_t* codes);
  void EmitSpan(const std::uint8_t* codes, std::uint32_t groups);
  const std::uint8_t* BulkRun(std::uint8_t* out, const std::uint8_t* literal, std::uint8_t code,
                              std::uint32_t length) const;

  const std::uint8_t* data_;
  std::uint32_t dataSize_;
  std::uint8_t* row_;
  std::uint32_t rowSize_;
  std::uint8_t* pixels_;
  std::uint32_t pixelCount_;
  std::uint32_t width_, height_, stride_;
  std::uint32_t back_[16];  // bytes back of each nibble's copy
  // By code byte, for the fast loop: how to write a group, its whole-run
  // form, and how far before the group's first byte its copies read.
  GraCodePlan plans_[256];
  GraBulk bulk_[256];
  std::uint32_t reach_[256];
  std::uint32_t fastFrom_;  // no copy reaches before the first pixel from here on
  bool fastLoop_;

  std::uint32_t flagAt_, deltaAt_, literalAt_;
  std::uint8_t flagByte_ = 0, mask_ = 0;
  std::uint32_t position_ = 0;  // in the row memory
  std::uint32_t at_ = 0;        // write offset into the stream
  std::uint32_t fastPixels_ = 0;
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
