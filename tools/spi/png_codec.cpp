// The part of the PNG codec that is the same on every system: the IHDR
// chunk, read in place, and what a picture needs to be written.
#include "tools/spi/png_codec.h"

#include <cstring>

namespace spi::tool::png {

namespace {

std::uint32_t Big32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
         static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

}  // namespace

bool DeclaredSize(const std::uint8_t* bytes, std::size_t size, std::uint32_t* width, std::uint32_t* height) {
  // The 8-byte signature, then the first chunk, which must be IHDR of 13
  // bytes: length, type, then width and height, each big-endian.
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes == nullptr || size < 24 || std::memcmp(bytes, kSignature, 8) != 0) return false;
  if (Big32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return false;
  *width = Big32(bytes + 16);
  *height = Big32(bytes + 20);
  return true;
}

bool Writable(const IndexedPicture& picture) {
  return picture.width != 0 && picture.height != 0 && picture.palette.size() == 3 * kPaletteSize &&
         picture.indices.size() == static_cast<std::size_t>(picture.width) * picture.height;
}

}  // namespace spi::tool::png
