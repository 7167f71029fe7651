// spi's PNG codec: bytes in, bytes out. Paths and files stay with the
// commands. Two backends behind the same functions: libpng (and libimagequant
// for quantising) natively, the system's Windows Imaging Component on Windows.
// Failures come back as short phrases of our own, never a library's message;
// nothing throws out of here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spi::tool::png {

constexpr int kPaletteSize = 256;

// An 8-bit palette picture, rows from the top.
struct IndexedPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> indices;  // width bytes a row, height rows
  std::vector<std::uint8_t> palette;  // kPaletteSize RGB triples; entries a PNG does not declare are black
};

// Rows of palette indices to write, wherever they lie: row y (from the top)
// begins at top + y * step, a negative step for a bottom-up bitmap.
struct IndexedRows {
  std::uint32_t width = 0, height = 0;
  const std::uint8_t* top = nullptr;
  std::ptrdiff_t step = 0;
  const std::uint8_t* palette = nullptr;  // kPaletteSize RGB triples
  const std::uint8_t* Row(std::uint32_t y) const { return top + static_cast<std::ptrdiff_t>(y) * step; }
};

struct ReadResult {
  bool ok = false;
  std::string error;       // when not ok: "not a readable PNG", ...
  bool quantised = false;  // the PNG had no palette of its own
  IndexedPicture picture;
};

// Reads a PNG for encoding. A palette PNG of any bit depth (1, 2, 4 or 8)
// gives its indices and palette exactly; any other (full colour or grey, with
// or without alpha, 8 or 16 bits) is quantised to at most 256 colours, with
// error diffusion when dither is set and nearest colours otherwise. Alpha is
// dropped: the formats spi writes have none.
ReadResult ReadForEncoding(const std::vector<std::uint8_t>& png, bool dither);

struct WriteResult {
  bool ok = false;
  std::string error;
  std::vector<std::uint8_t> bytes;  // the PNG file, when ok
};

// Whether a picture is whole enough to become a PNG: a size, 256 palette
// entries, an index for every pixel. WriteIndexed asks this first.
bool Writable(const IndexedPicture& picture);

// An upright 8-bit palette PNG holding the picture's exact indices and all
// 256 palette entries: from rows where they lie (a decoded bitmap, read in
// place), or from a picture of its own.
WriteResult WriteIndexed(const IndexedRows& rows);
WriteResult WriteIndexed(const IndexedPicture& picture);

// The width and height a PNG declares in its IHDR chunk, read from the first
// 24 bytes without decoding anything. False when those bytes are not the PNG
// signature followed by an IHDR chunk.
bool DeclaredSize(const std::uint8_t* bytes, std::size_t size, std::uint32_t* width, std::uint32_t* height);

}  // namespace spi::tool::png
