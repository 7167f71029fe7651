#include "image/gra_decoder.h"

#include <cstring>

namespace spi {

GraDecoder::GraDecoder(const GraLayout& layout, const std::uint8_t* data, std::uint8_t* rowMemory,
                       std::uint8_t* pixels, GraLoop loop, CpuLevel cpu)
    : data_(data),
      dataSize_(layout.DataSize()),
      row_(rowMemory),
      rowSize_(layout.rowMemorySize),
      block_(pixels),
      pixels_(pixels + (layout.PixelBlockSize() - layout.pixelCount)),
      pixelCount_(layout.pixelCount),
      width_(layout.width),
      height_(layout.height),
      stride_(layout.stride),
      fastFrom_(0),
      fastLoop_(false),
      flagAt_(0),
      deltaAt_(layout.flagsSize),
      literalAt_(layout.flagsSize + layout.deltasSize) {
  std::memset(row_, 0, rowSize_);
  for (unsigned nibble = 0; nibble < 16; ++nibble) {
    back_[nibble] = 2 * GraPairDistance(nibble, rowSize_);
    if (back_[nibble] > fastFrom_) fastFrom_ = back_[nibble];
  }
  moveLag_ = fastFrom_;
#if SPI_FAST_PATHS
  if (loop == GraLoop::kFast) PrepareFastLoop(cpu);
#else
  static_cast<void>(loop), static_cast<void>(cpu);
#endif
}

// Stream bytes decoded between two moves of rows, when rows move.
constexpr std::uint32_t kSpreadStep = 16 * 1024;
static_assert(kSpreadStep % (kGraPixelsPerGroup * kGraGroupsPerFlagByte) == 0,
              "a step ends at a flag byte, where the fast loop goes on");

void GraDecoder::DecodeUntil(std::uint32_t offset) {
  const std::uint32_t limit = offset < pixelCount_ ? offset : pixelCount_;
  if (stride_ == width_) {
    DecodeStream(limit);
    return;
  }
  const bool betweenSpans = MovesBetweenSpans();
  while (at_ < limit) {
    const std::uint32_t step = (at_ / kSpreadStep + 1) * kSpreadStep;
    DecodeStream(betweenSpans || step > limit ? limit : step);
    SpreadFreeRows();
  }
}

void GraDecoder::DecodeStream(std::uint32_t limit) {
  while (at_ < limit) {
#if SPI_FAST_PATHS
    if (fastLoop_ && mask_ == 0) {
      FastBatches(limit);
      if (at_ >= limit) return;
    }
#endif
    // Up to the next flag byte, where the fast loop can try again.
    do CheckedGroup();
    while (at_ < limit && mask_ != 0);
  }
}

// A row's place lies below its own end in the stream, over rows before it;
// it can move once its end lies moveLag_ behind the write offset. Tested
// without a division: between spans, most often no row is free yet.
void GraDecoder::SpreadFreeRows() {
  if ((spread_ + 1) * width_ + moveLag_ <= at_) SpreadRowsUpTo((at_ - moveLag_) / width_);
}

void GraDecoder::SpreadRows() {
  if (stride_ != width_) SpreadRowsUpTo(height_);
}

// From the first row not moved yet on: row r goes from the stream's r * width
// (at the end of the block) to r * stride, with its padding after it. That
// lies at or below the row's own end in the stream, over stream rows before
// it, which have moved already.
void GraDecoder::SpreadRowsUpTo(std::uint32_t rows) {
  // coverage: spread-beyond-height
  if (rows > height_) rows = height_;
#if SPI_FAST_PATHS && SPI_X86
  if (InChunks()) MoveRowsInChunks(rows);
#endif
  for (; spread_ < rows; ++spread_) {
    std::uint8_t* const place = block_ + spread_ * stride_;
    std::memmove(place, pixels_ + spread_ * width_, width_);
    std::memset(place + width_, 0, stride_ - width_);
  }
}

GraPacing PaceGra(const GraLayout& layout) {
  GraPacing pacing;
  pacing.pixelCount = layout.pixelCount;
  pacing.interval = layout.pixelCount / 32;
  if ((layout.WorkSize() >> 1) < 32 || pacing.interval == 0) {
    pacing.stepCount = static_cast<std::int32_t>(layout.pixelCount);
    pacing.interval = 1;
  }
  return pacing;
}

}  // namespace spi
