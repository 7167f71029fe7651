/*
 * Turns a decoded bitmap's two memory blocks into checked fields, and those into the bytes of a
 * BMP or a PNG. Take comes first: it sets the stride, size and palette that Rows computes from, so
 * the rest holds only after it returned true. Rows hands out pointers into the picture, which must
 * outlive them.
 */
#include "tools/spi/picture.h"

#include "common/little_endian.h"
#include "image/gra_bitmap.h"

namespace spi::tool {

namespace {

// Grows first and takes data() afterwards, because resize may move the buffer.
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.resize(b.size() + 2);
  WriteLe16(b.data() + b.size() - 2, v);
}

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  WriteLe32(b.data() + b.size() - 4, v);
}

}  // namespace

bool DecodedPicture::Take(HLOCAL infoBlock, HLOCAL pixelBlock) {
  info_ = host::HeldBlock(infoBlock);
  pixels_ = host::HeldBlock(pixelBlock);
  const std::uint8_t* info = info_.data();
  // The bitmap as the image module delivers it (image/gra_bitmap.h).
  if (info_.size() < kBitmapInfoSize || ReadLe32(info) != kBitmapInfoHeaderSize) return false;
  width_ = static_cast<std::int32_t>(ReadLe32(info + 4));
  height_ = static_cast<std::int32_t>(ReadLe32(info + 8));
  // The upper half of this field is the bit count: 0x00080001 >> 16 gives 8. A negative height
  // would mean top-down rows, which Rows could not walk.
  if (width_ <= 0 || height_ <= 0 || (ReadLe32(info + 12) >> 16) != kBitmapBitCount) return false;
  stride_ = BitmapStride(static_cast<std::uint32_t>(width_));
  // Dividing avoids the overflow that stride times height could run into.
  if (pixels_.size() / stride_ < static_cast<std::uint32_t>(height_)) return false;
  palette_.clear();
  for (std::size_t i = 0; i < kGraColours; ++i) {
    const std::uint8_t* quad = info + kBitmapInfoHeaderSize + 4 * i;
    // Table entries lie as blue, green, red and a spare byte, hence the reversed order.
    palette_.insert(palette_.end(), {quad[2], quad[1], quad[0]});
  }
  return true;
}

png::IndexedRows DecodedPicture::Rows() const {
  png::IndexedRows rows;
  rows.width = static_cast<std::uint32_t>(width_);
  rows.height = static_cast<std::uint32_t>(height_);
  // Bottom-up: the top row is the block's last.
  rows.top = pixels_.data() + static_cast<std::size_t>(height_ - 1) * stride_;
  // With height 3 and stride 4, the rows start at offsets 8, 4 and 0.
  rows.step = -static_cast<std::ptrdiff_t>(stride_);
  rows.palette = palette_.data();
  return rows;
}

std::vector<std::uint8_t> DecodedPicture::TopDownIndices() const {
  const png::IndexedRows rows = Rows();
  std::vector<std::uint8_t> indices;
  indices.reserve(static_cast<std::size_t>(rows.width) * rows.height);
  // Copies width bytes rather than the stride, which drops each row's padding.
  for (std::uint32_t y = 0; y < rows.height; ++y) indices.insert(indices.end(), rows.Row(y), rows.Row(y) + rows.width);
  return indices;
}

std::vector<std::uint8_t> BmpFileHeader(const DecodedPicture& picture) {
  std::vector<std::uint8_t> file;
  // The pixels' offset counts the whole info block, since EncodeBmp writes all of it.
  const auto offset = static_cast<std::uint32_t>(14 + picture.info().size());
  Put16(file, 0x4D42);  // "BM"
  Put32(file, offset + static_cast<std::uint32_t>(picture.pixels().size()));
  Put32(file, 0);
  Put32(file, offset);
  return file;
}

std::vector<std::uint8_t> EncodeBmp(const DecodedPicture& picture) {
  std::vector<std::uint8_t> file = BmpFileHeader(picture);
  file.insert(file.end(), picture.info().data(), picture.info().data() + picture.info().size());
  file.insert(file.end(), picture.pixels().data(), picture.pixels().data() + picture.pixels().size());
  return file;
}

std::string EncodePng(const DecodedPicture& picture, std::vector<std::uint8_t>* png) {
  png::WriteResult written = png::WriteIndexed(picture.Rows());
  if (!written.ok) return written.error;
  *png = std::move(written.bytes);
  return "";
}

}  // namespace spi::tool
