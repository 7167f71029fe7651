#include "image/gra_decoder.h"

#include <cstring>

namespace spi {

namespace {

constexpr std::uint32_t kPixelsPerGroup = 4;
constexpr std::uint32_t kGroupsPerBlock = 8;  // one flag byte
constexpr std::uint32_t kBlockPixels = kPixelsPerGroup * kGroupsPerBlock;
// The fast loop handles a block's row-memory positions as distinct bytes.
constexpr std::uint32_t kFastMinRowMemory = kGroupsPerBlock;
// The code byte that copies both pairs from one row of pairs back.
constexpr std::uint8_t kRowAboveCode = 0x44;
constexpr std::uint64_t kRowAboveCodes = 0x4444444444444444u;

// Literal bytes that a group of each code byte takes.
struct LiteralCounts {
  std::uint8_t bytes[256];
  constexpr LiteralCounts() : bytes() {
    for (unsigned code = 0; code < 256; ++code)
      bytes[code] = static_cast<std::uint8_t>(((code >> 4) == 0 ? 2 : 0) + ((code & 15) == 0 ? 2 : 0));
  }
};
constexpr LiteralCounts kLiteralBytes;

void PutLe16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::uint8_t* at, std::uint32_t value) {
  PutLe16(at, value);
  PutLe16(at + 2, value >> 16);
}

std::uint32_t PopCount(std::uint8_t bits) {
  std::uint32_t count = 0;
  for (; bits != 0; bits = static_cast<std::uint8_t>(bits & (bits - 1))) ++count;
  return count;
}

}  // namespace

GraLayout LayoutOf(const GraHeader& header) {
  GraLayout layout;
  layout.width = static_cast<std::uint32_t>(header.width);
  layout.height = static_cast<std::uint32_t>(header.height);
  layout.pixelCount = layout.width * layout.height;
  layout.rowMemorySize = layout.width / 4;
  layout.stride = (layout.width + 3) & ~3u;
  layout.flagsSize = static_cast<std::uint32_t>(header.deltasOffset - header.flagsOffset);
  layout.deltasSize = static_cast<std::uint32_t>(header.deltasSize);
  layout.literalsSize = static_cast<std::uint32_t>(header.literalsSize);
  return layout;
}

void WriteBitmapInfoHeader(const GraLayout& layout, std::uint8_t* block) {
  std::memset(block, 0, kBitmapInfoHeaderSize);
  PutLe32(block + 0, kBitmapInfoHeaderSize);     // biSize
  PutLe32(block + 4, layout.width);              // biWidth
  PutLe32(block + 8, layout.height);             // biHeight: positive, bottom-up
  PutLe16(block + 12, 1);                        // biPlanes
  PutLe16(block + 14, 8);                        // biBitCount
  PutLe32(block + 20, layout.PixelBlockSize());  // biSizeImage; biCompression 0 = BI_RGB
  PutLe32(block + 32, kBitmapColours);           // biClrUsed
}

void ExpandPalette(std::uint8_t* block) {
  // Entry i's four output bytes end at 44 + 4i, before entry i + 1's input
  // at 299 + 3i; the last entries overlap their own input, so each entry is
  // taken before it is written.
  for (std::uint32_t i = 0; i < kBitmapColours; ++i) {
    const std::uint8_t* raw = block + kRawPaletteOffset + 3 * i;
    const std::uint8_t green = raw[0], red = raw[1], blue = raw[2];
    std::uint8_t* quad = block + kBitmapInfoHeaderSize + 4 * i;
    quad[0] = blue;
    quad[1] = green;
    quad[2] = red;
    quad[3] = 0;
  }
}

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
      loop_(loop),
      flagAt_(0),
      deltaAt_(layout.flagsSize),
      literalAt_(layout.flagsSize + layout.deltasSize) {
  std::memset(row_, 0, rowSize_);
  for (unsigned nibble = 0; nibble < 16; ++nibble)
    back_[nibble] = 2 * (kGraDistances[nibble].perU * rowSize_ + kGraDistances[nibble].pairs);
  std::uint32_t farthest = 0;
  for (std::uint32_t back : back_) farthest = back > farthest ? back : farthest;
  fastFrom_ = rowSize_ >= kFastMinRowMemory ? farthest : UINT32_MAX;
}

void GraDecoder::DecodeUntil(std::uint32_t offset) {
  const std::uint32_t limit = offset < pixelCount_ ? offset : pixelCount_;
  while (at_ < limit) {
    if (loop_ == GraLoop::kFast && mask_ == 0 && at_ >= fastFrom_) {
      FastBlocks(limit);
      if (at_ >= limit) return;
    }
    // Up to the next flag byte, where the fast loop can try again.
    do CheckedGroup();
    while (at_ < limit && mask_ != 0);
  }
}

// ---- the checked loop: every read and copy tested ----

void GraDecoder::CheckedGroup() {
  if (mask_ == 0) {
    flagByte_ = DataByte(flagAt_++);
    mask_ = 0x80;
  }
  const std::uint8_t delta = (flagByte_ & mask_) != 0 ? DataByte(deltaAt_++) : 0;
  mask_ = static_cast<std::uint8_t>(mask_ >> 1);
  const auto code = static_cast<std::uint8_t>(delta ^ row_[position_]);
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
    pair[0] = pixels_[at_ - back_[nibble]];
    pair[1] = pixels_[at_ - back_[nibble] + 1];
  }
  if (at_ < pixelCount_) pixels_[at_] = pair[0];
  if (at_ + 1 < pixelCount_) pixels_[at_ + 1] = pair[1];
  at_ += 2;
}

// ---- the fast loop: blocks of eight groups proven to stay in range ----

void GraDecoder::FastBlocks(std::uint32_t limit) {
  while (at_ + kBlockPixels <= pixelCount_ && at_ + kBlockPixels - kPixelsPerGroup < limit) {
    if (CopyRun(limit)) continue;
    if (!FastBlock()) return;
  }
}

// A run of blocks with clear flag bits over row-memory bytes that all copy
// the row above: the row memory stays as it is, and the pixels are one copy
// from 4u bytes back, never overlapping since the run ends with the row
// memory.
bool GraDecoder::CopyRun(std::uint32_t limit) {
  std::uint32_t blocks = 0;
  for (;;) {
    const std::uint32_t start = at_ + blocks * kBlockPixels;
    const std::uint32_t position = position_ + blocks * kGroupsPerBlock;
    if (start + kBlockPixels > pixelCount_ || start + kBlockPixels - kPixelsPerGroup >= limit) break;
    if (flagAt_ + blocks >= dataSize_ || data_[flagAt_ + blocks] != 0) break;
    if (position + kGroupsPerBlock > rowSize_) break;
    std::uint64_t codes;
    std::memcpy(&codes, row_ + position, sizeof codes);
    if (codes != kRowAboveCodes) break;
    ++blocks;
  }
  if (blocks == 0) return false;
  const std::uint32_t length = blocks * kBlockPixels;
  std::memcpy(pixels_ + at_, pixels_ + at_ - back_[4], length);
  at_ += length;
  fastPixels_ += length;
  flagAt_ += blocks;
  position_ += blocks * kGroupsPerBlock;
  if (position_ == rowSize_) position_ = 0;
  return true;
}

bool GraDecoder::FastBlock() {
  if (flagAt_ >= dataSize_) return false;
  const std::uint8_t flags = data_[flagAt_];
  const std::uint32_t deltaCount = PopCount(flags);
  if (deltaAt_ > dataSize_ || deltaCount > dataSize_ - deltaAt_) return false;

  std::uint32_t positions[kGroupsPerBlock];
  std::uint8_t codes[kGroupsPerBlock];
  std::uint32_t literals = 0;
  for (std::uint32_t i = 0, delta = deltaAt_, position = position_; i < kGroupsPerBlock; ++i) {
    positions[i] = position;
    std::uint8_t d = 0;
    if (flags & (0x80u >> i)) d = data_[delta++];
    codes[i] = static_cast<std::uint8_t>(d ^ row_[position]);
    literals += kLiteralBytes.bytes[codes[i]];
    if (++position == rowSize_) position = 0;
  }
  if (literalAt_ > dataSize_ || literals > dataSize_ - literalAt_) return false;

  // Proven: every delta and literal lies inside the data, every copy source
  // at or after the first pixel (at_ >= fastFrom_), every write before n.
  for (std::uint32_t i = 0; i < kGroupsPerBlock; ++i) row_[positions[i]] = codes[i];
  flagAt_ += 1;
  deltaAt_ += deltaCount;
  position_ = positions[kGroupsPerBlock - 1] + 1 == rowSize_ ? 0 : positions[kGroupsPerBlock - 1] + 1;

  std::uint8_t* out = pixels_ + at_;
  const std::uint8_t* literal = data_ + literalAt_;
  for (std::uint32_t i = 0; i < kGroupsPerBlock; ++i, out += kPixelsPerGroup) {
    const unsigned high = codes[i] >> 4, low = codes[i] & 15u;
    const std::uint8_t* first = high != 0 ? out - back_[high] : literal;
    literal += high != 0 ? 0 : 2;
    std::memcpy(out, first, 2);
    const std::uint8_t* second = low != 0 ? out + 2 - back_[low] : literal;
    literal += low != 0 ? 0 : 2;
    std::memcpy(out + 2, second, 2);
  }
  literalAt_ = static_cast<std::uint32_t>(literal - data_);
  at_ += kBlockPixels;
  fastPixels_ += kBlockPixels;
  return true;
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
