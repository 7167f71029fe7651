// The part of the PNG codec that is the same on every system: the IHDR
// chunk, read in place, what a picture needs to be written, and the promises
// kept around either backend.
#include "tools/spi/png_codec.h"

#include <cstring>
#include <exception>

#include "tools/spi/png_backend.h"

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

ReadResult ReadForEncoding(const std::vector<std::uint8_t>& bytes, bool dither) {
  ReadResult result;
  std::uint32_t width = 0, height = 0;
  if (!DeclaredSize(bytes.data(), bytes.size(), &width, &height)) return result.error = backend::kNotPng, result;
  std::string error;
  try {
    error = backend::Read(bytes, dither, &result);
  } catch (const std::exception&) {
    error = backend::kTooLarge;
  }
  if (!error.empty()) {
    result = ReadResult();
    result.error = error;
  }
  result.ok = error.empty();
  return result;
}

WriteResult WriteIndexed(const IndexedPicture& picture) {
  if (!Writable(picture)) {
    WriteResult result;
    result.error = backend::kCannotWrite;
    return result;
  }
  IndexedRows rows;
  rows.width = picture.width;
  rows.height = picture.height;
  rows.top = picture.indices.data();
  rows.step = static_cast<std::ptrdiff_t>(picture.width);
  rows.palette = picture.palette.data();
  return WriteIndexed(rows);
}

WriteResult WriteIndexed(const IndexedRows& rows) {
  WriteResult result;
  if (rows.width == 0 || rows.height == 0 || rows.top == nullptr || rows.palette == nullptr)
    return result.error = backend::kCannotWrite, result;
  try {
    result.error = backend::Write(rows, &result.bytes);
  } catch (const std::exception&) {
    result.error = backend::kTooLarge;
  }
  result.ok = result.error.empty();
  if (!result.ok) result.bytes.clear();
  return result;
}

}  // namespace spi::tool::png
