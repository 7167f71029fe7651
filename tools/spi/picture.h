// A decoded picture as GetPicture delivers it (the BITMAPINFO block and the
// bottom-up pixel block, copied out of the host's blocks), and the files it
// becomes: a BMP of exactly those bytes, or an upright 8-bit palette PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/host_contract.h"

namespace spi::tool {

struct DecodedPicture {
  std::vector<std::uint8_t> info;    // BITMAPINFOHEADER and 256 colours
  std::vector<std::uint8_t> pixels;  // rows bottom-up, each padded to 4 bytes
  std::int32_t width = 0, height = 0;
  std::uint32_t stride = 0;  // bytes per row in pixels

  // The colour table as RGB triples, 256 of them.
  std::vector<std::uint8_t> PaletteRgb() const;
  // Palette indices row by row from the top, width bytes a row.
  std::vector<std::uint8_t> TopDownIndices() const;
};

// Takes over the two blocks of a successful GetPicture: reads them as a
// viewer does (LocalLock, LocalSize), then unlocks and frees them. Returns
// false when the blocks do not hold a consistent 8-bit bitmap.
bool TakePicture(HLOCAL infoBlock, HLOCAL pixelBlock, DecodedPicture* picture);

// The files a picture becomes, in memory: a BMP of exactly the bitmap's
// bytes behind a 14-byte file header, or (through spi's PNG codec) an
// upright 8-bit palette PNG. "" or what went wrong, in words.
std::vector<std::uint8_t> EncodeBmp(const DecodedPicture& picture);
std::string EncodePng(const DecodedPicture& picture, std::vector<std::uint8_t>* png);

}  // namespace spi::tool
