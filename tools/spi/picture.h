// A decoded picture as GetPicture delivers it (the BITMAPINFO block and the
// bottom-up pixel block), held in the module's own blocks and read where it
// lies, and the files it becomes: a BMP of exactly those bytes, or an
// upright 8-bit palette PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/host_contract.h"
#include "host/host_block.h"
#include "tools/spi/png_codec.h"

namespace spi::tool {

class DecodedPicture {
 public:
  // Takes over the two blocks of a successful GetPicture; false when they do
  // not hold a consistent 8-bit bitmap (they are freed all the same).
  bool Take(HLOCAL infoBlock, HLOCAL pixelBlock);

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  // The colour table as RGB triples, 256 of them.
  const std::vector<std::uint8_t>& paletteRgb() const { return palette_; }
  // The rows from the top, where they lie in the pixel block.
  png::IndexedRows Rows() const;
  // Palette indices row by row from the top, width bytes a row (a copy).
  std::vector<std::uint8_t> TopDownIndices() const;

  const host::HeldBlock& info() const { return info_; }
  const host::HeldBlock& pixels() const { return pixels_; }

 private:
  host::HeldBlock info_, pixels_;
  std::int32_t width_ = 0, height_ = 0;
  std::uint32_t stride_ = 0;  // bytes per row in pixels
  std::vector<std::uint8_t> palette_;
};

// The files a picture becomes, in memory: a BMP of exactly the bitmap's
// bytes behind a 14-byte file header, or (through spi's PNG codec) an
// upright 8-bit palette PNG. "" or what went wrong, in words.
std::vector<std::uint8_t> EncodeBmp(const DecodedPicture& picture);
// The 14 bytes before the bitmap's own in a BMP file.
std::vector<std::uint8_t> BmpFileHeader(const DecodedPicture& picture);
std::string EncodePng(const DecodedPicture& picture, std::vector<std::uint8_t>* png);

}  // namespace spi::tool
