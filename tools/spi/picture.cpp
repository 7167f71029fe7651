/*
 * Turns the two blocks a plug-in hands back into a checked DecodedPicture, and that into BMP or
 * PNG bytes. TakePicture must have returned true first: it sets the dimensions and proves the
 * sizes that PaletteRgb and TopDownIndices rely on when they index without checks. EncodeBmp
 * copies both blocks unchanged, while EncodePng builds on those two methods.
 */
#include "tools/spi/picture.h"

#include <cstring>

#include "common/little_endian.h"
#include "host/host_block.h"
#include "tools/spi/png_codec.h"

namespace spi::tool {

namespace {

constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kColours = 256;

std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) { return ReadLe32(b.data() + at); }

void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.resize(b.size() + 2);
  WriteLe16(b.data() + b.size() - 2, v);
}

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  WriteLe32(b.data() + b.size() - 4, v);
}

}  // namespace

// Both blocks are taken before the first check, so neither is left behind when the result is
// false.
bool TakePicture(HLOCAL infoBlock, HLOCAL pixelBlock, DecodedPicture* picture) {
  picture->info = host::TakeBlock(infoBlock).bytes;
  picture->pixels = host::TakeBlock(pixelBlock).bytes;
  const auto& info = picture->info;
  // At least 40 + 4 * 256 = 1064 bytes. The size is tested first because Get32 checks no bounds.
  if (info.size() < kInfoHeaderSize + 4 * kColours || Get32(info, 0) != kInfoHeaderSize) return false;
  picture->width = static_cast<std::int32_t>(Get32(info, 4));
  picture->height = static_cast<std::int32_t>(Get32(info, 8));
  // The upper half of the field at 12 is the bit count. A negative height, which marks a top-down
  // bitmap, is refused.
  if (picture->width <= 0 || picture->height <= 0 || (Get32(info, 12) >> 16) != 8) return false;
  // Rounds up to a multiple of 4: width 5 gives 8, width 8 stays 8.
  picture->stride = (static_cast<std::uint32_t>(picture->width) + 3) & ~3u;
  return picture->pixels.size() >= static_cast<std::size_t>(picture->stride) * picture->height;
}

std::vector<std::uint8_t> DecodedPicture::PaletteRgb() const {
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < kColours; ++i) {
    const std::uint8_t* quad = &info[kInfoHeaderSize + 4 * i];
    // The table stores blue, green, red.
    rgb.insert(rgb.end(), {quad[2], quad[1], quad[0]});
  }
  return rgb;
}

std::vector<std::uint8_t> DecodedPicture::TopDownIndices() const {
  std::vector<std::uint8_t> rows;
  rows.reserve(static_cast<std::size_t>(width) * height);
  for (std::int32_t y = height - 1; y >= 0; --y) {
    // With height 3 and stride 8 the first row copied starts at byte 16; padding is dropped.
    const std::uint8_t* row = &pixels[static_cast<std::size_t>(y) * stride];
    rows.insert(rows.end(), row, row + width);
  }
  return rows;
}

std::vector<std::uint8_t> EncodeBmp(const DecodedPicture& picture) {
  std::vector<std::uint8_t> file;
  const auto offset = static_cast<std::uint32_t>(14 + picture.info.size());
  Put16(file, 0x4D42);  // "BM"
  Put32(file, offset + static_cast<std::uint32_t>(picture.pixels.size()));
  Put32(file, 0);
  Put32(file, offset);
  file.insert(file.end(), picture.info.begin(), picture.info.end());
  file.insert(file.end(), picture.pixels.begin(), picture.pixels.end());
  return file;
}

std::string EncodePng(const DecodedPicture& picture, std::vector<std::uint8_t>* png) {
  png::IndexedPicture indexed;
  indexed.width = static_cast<std::uint32_t>(picture.width);
  indexed.height = static_cast<std::uint32_t>(picture.height);
  indexed.indices = picture.TopDownIndices();
  indexed.palette = picture.PaletteRgb();
  png::WriteResult written = png::WriteIndexed(indexed);
  if (!written.ok) return written.error;
  *png = std::move(written.bytes);
  return "";
}

}  // namespace spi::tool
