// The bitmap a picture decodes into: a 1064-byte BITMAPINFO (a 40-byte
// BITMAPINFOHEADER and 256 RGBQUADs) and a bottom-up 8-bit pixel block whose
// rows take a multiple of 4 bytes.
#pragma once

#include <cstdint>

#include "image/gra_header.h"

namespace spi {

constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
constexpr std::uint16_t kBitmapBitCount = 8;  // bits per pixel: a palette index
constexpr std::uint32_t kBitmapInfoSize = kBitmapInfoHeaderSize + 4 * kGraColours;
// The raw palette is read into the end of the BITMAPINFO block and expanded
// in place, so no buffer of its own is needed.
constexpr std::uint32_t kRawPaletteOffset = kBitmapInfoSize - kGraPaletteSize;

// Bytes of one delivered row: the width rounded up to a multiple of 4.
constexpr std::uint32_t BitmapStride(std::uint32_t width) { return (width + 3) & ~3u; }

// The BITMAPINFOHEADER of the delivered bitmap, at the start of `block`.
void WriteBitmapInfoHeader(const GraLayout& layout, std::uint8_t* block);
// The colour table from the raw palette at kRawPaletteOffset of `block`,
// in place.
void ExpandPalette(std::uint8_t* block);

}  // namespace spi
