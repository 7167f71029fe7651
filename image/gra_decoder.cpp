#include "image/gra_decoder.h"

#include <cstring>

namespace spi {

GraDecoder::GraDecoder(const GraLayout& layout, std::uint8_t* work, std::uint8_t* pixels, GraLoop loop)
    : data_(work),
      dataSize_(layout.DataSize()),
      row_(work + layout.DataSize()),
      rowSize_(layout.rowMemorySize),
      pixels_(pixels),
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
  if (loop == GraLoop::kFast) PrepareFastLoop();
}

void GraDecoder::DecodeUntil(std::uint32_t offset) {
  const std::uint32_t limit = offset < pixelCount_ ? offset : pixelCount_;
  while (at_ < limit) {
    if (fastLoop_ && mask_ == 0) {
      FastBlocks(limit);
      if (at_ >= limit) return;
    }
    // Up to the next flag byte, where the fast loop can try again.
    do CheckedGroup();
    while (at_ < limit && mask_ != 0);
  }
}

void GraDecoder::SpreadRows() {
  if (stride_ == width_) return;
  // From the last row to the first: each row moves up to its place, which
  // lies at or beyond the rows still to move, and its padding lies beyond
  // them as well.
  for (std::uint32_t row = height_; row-- > 0;) {
    std::memmove(pixels_ + row * stride_, pixels_ + row * width_, width_);
    std::memset(pixels_ + row * stride_ + width_, 0, stride_ - width_);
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
