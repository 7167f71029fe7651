#include "image/gra_bitmap.h"

#include <cstring>

#include "common/little_endian.h"

namespace spi {

void WriteBitmapInfoHeader(const GraLayout& layout, std::uint8_t* block) {
  std::memset(block, 0, kBitmapInfoHeaderSize);
  WriteLe32(block + 0, kBitmapInfoHeaderSize);     // biSize
  WriteLe32(block + 4, layout.width);              // biWidth
  WriteLe32(block + 8, layout.height);             // biHeight: positive, bottom-up
  WriteLe16(block + 12, 1);                        // biPlanes
  WriteLe16(block + 14, kBitmapBitCount);          // biBitCount
  WriteLe32(block + 20, layout.PixelBlockSize());  // biSizeImage; biCompression 0 = BI_RGB
  WriteLe32(block + 32, kGraColours);              // biClrUsed
}

void ExpandPalette(std::uint8_t* block) {
  // Entry i's four output bytes end at 44 + 4i, before entry i + 1's input
  // at 299 + 3i; the last entries overlap their own input, so each entry is
  // taken before it is written.
  for (std::uint32_t i = 0; i < kGraColours; ++i) {
    const std::uint8_t* raw = block + kRawPaletteOffset + 3 * i;
    const std::uint8_t green = raw[0], red = raw[1], blue = raw[2];
    std::uint8_t* quad = block + kBitmapInfoHeaderSize + 4 * i;
    quad[0] = blue;
    quad[1] = green;
    quad[2] = red;
    quad[3] = 0;
  }
}

}  // namespace spi
