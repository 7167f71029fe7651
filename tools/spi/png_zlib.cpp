// PNG output written chunk by chunk with zlib (Windows builds, which have
// zlib but no libpng): signature, IHDR, PLTE, one IDAT of unfiltered rows,
// IEND.
#include <zlib.h>

#include <fstream>

#include "tools/spi/picture.h"

namespace spi::tool {

namespace {

// Appends v with its most significant byte first, the order PNG uses for its integers: 640 (0x280)
// becomes 00 00 02 80.
void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers type and data. So typeAt is noted after
// the length has gone in, as an offset because the inserts may move the buffer.
void PutChunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
  PutBig32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string WritePng(const std::string& path, const DecodedPicture& picture) {
  std::vector<std::uint8_t> header;
  PutBig32(header, static_cast<std::uint32_t>(picture.width));
  PutBig32(header, static_cast<std::uint32_t>(picture.height));
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8 bits, palette, deflate, no filter, no interlace

  const std::vector<std::uint8_t> indices = picture.TopDownIndices();
  std::vector<std::uint8_t> raw;  // each row preceded by its filter type, 0
  // One extra byte per row: a 4 by 3 picture has 12 indices and makes 15 raw bytes.
  raw.reserve(indices.size() + static_cast<std::size_t>(picture.height));
  for (std::int32_t y = 0; y < picture.height; ++y) {
    raw.push_back(0);
    const auto* row = &indices[static_cast<std::size_t>(y) * picture.width];
    raw.insert(raw.end(), row, row + picture.width);
  }
  // compressBound gives the worst case, so compress2 cannot run out of room. packedSize goes in as
  // the capacity and comes back as the bytes used, hence the resize below.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return "out of memory";
  packed.resize(packedSize);

  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(file, "IHDR", header);
  PutChunk(file, "PLTE", picture.PaletteRgb());
  PutChunk(file, "IDAT", packed);
  PutChunk(file, "IEND", {});
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // Closing flushes what is still buffered, so a late write error also shows in the stream state
  // tested next.
  out.close();
  return out ? std::string() : "cannot write " + path;
}

}  // namespace spi::tool
