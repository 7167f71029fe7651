#include "image/gra_decoder.h"

namespace spi {

// The checked loop: every read and copy tested.

void GraDecoder::CheckedGroup() {
  if (mask_ == 0) {
    flagByte_ = DataByte(flagAt_++);
    mask_ = 0x80;
  }
  const bool flagSet = (flagByte_ & mask_) != 0;
  const std::uint8_t delta = flagSet ? DataByte(deltaAt_++) : 0;
  mask_ = static_cast<std::uint8_t>(mask_ >> 1);
  const std::uint8_t code = GraCodeByte(row_[position_], flagSet, delta);
  row_[position_] = code;
  if (++position_ == rowSize_) position_ = 0;
  CheckedPair(code >> 4);
  CheckedPair(code & 15u);
}

void GraDecoder::CheckedPair(unsigned nibble) {
  std::uint8_t pair[2] = {0, 0};
  if (nibble == 0) {
    pair[0] = DataByte(literalAt_);
    pair[1] = DataByte(literalAt_ + 1);
    literalAt_ += 2;
  } else if (at_ < pixelCount_ && at_ >= back_[nibble]) {
    // at_ < n, so the source pair, two bytes or more before it, exists.
    pair[0] = StreamByte(at_ - back_[nibble]);
    pair[1] = StreamByte(at_ - back_[nibble] + 1);
  }
  if (at_ < pixelCount_) pixels_[at_] = pair[0];
  if (at_ + 1 < pixelCount_) pixels_[at_ + 1] = pair[1];
  at_ += 2;
}

}  // namespace spi
