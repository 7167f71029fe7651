// What a GRA picture must decode to, worked out in the harness from the
// format's facts (image/gra_format.h) rather than from the module's header
// code: the header rule, the sections, the BITMAPINFO block, and the pixels
// by the decoder's checked loop, which tests every read and copy.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/little_endian.h"
#include "image/gra_decoder.h"
#include "image/gra_format.h"

namespace spi::fuzz {

// The header's seven fields as stored.
struct GraFields {
  std::int32_t width = 0, height = 0;
  std::int32_t flagsOffset = 0, deltasOffset = 0, deltasSize = 0, literalsOffset = 0, literalsSize = 0;
};

// From the first 24 bytes (zero past the end of `bytes`).
inline GraFields ReadGraFields(const std::uint8_t* bytes, std::size_t size) {
  std::uint8_t head[kGraHeaderSize] = {};
  if (size > 0) std::memcpy(head, bytes, size < sizeof head ? size : sizeof head);
  auto i32 = [&](std::uint32_t at) { return static_cast<std::int32_t>(ReadLe32(head + at)); };
  GraFields f;
  f.width = static_cast<std::int16_t>(ReadLe16(head + kGraWidthAt));
  f.height = static_cast<std::int16_t>(ReadLe16(head + kGraHeightAt));
  f.flagsOffset = i32(kGraFlagsOffsetAt);
  f.deltasOffset = i32(kGraDeltasOffsetAt);
  f.deltasSize = i32(kGraDeltasSizeAt);
  f.literalsOffset = i32(kGraLiteralsOffsetAt);
  f.literalsSize = i32(kGraLiteralsSizeAt);
  return f;
}

// The header rule, in 64-bit sums: the flag section right after the palette
// and one bit per group long, each section right after the one before and
// none of negative size; a whole source ends with the literal section, a
// head (IsSupported) only needs a literal byte.
inline bool GraHeaderAccepted(const GraFields& f, bool wholeSource, std::int64_t sourceSize) {
  if (f.width <= 0 || f.height <= 0) return false;
  const std::int64_t pixels = std::int64_t{f.width} * f.height;
  if (f.flagsOffset != std::int64_t{kGraHeaderSize} + kGraPaletteSize) return false;
  if (std::int64_t{f.deltasOffset} != f.flagsOffset + pixels / kGraPixelsPerFlagByte) return false;
  if (f.deltasSize < 0 || std::int64_t{f.literalsOffset} != std::int64_t{f.deltasOffset} + f.deltasSize) return false;
  if (!wholeSource) return f.literalsSize > 0;
  return f.literalsSize >= 0 && std::int64_t{f.literalsOffset} + f.literalsSize == sourceSize;
}

// The layout the decoder works on, from fields that passed the rule.
inline GraLayout GraLayoutFrom(const GraFields& f) {
  GraLayout layout;
  layout.width = static_cast<std::uint32_t>(f.width);
  layout.height = static_cast<std::uint32_t>(f.height);
  layout.pixelCount = layout.width * layout.height;
  layout.rowMemorySize = layout.width / kGraPixelsPerGroup;
  layout.stride = (layout.width + 3) / 4 * 4;
  layout.flagsSize = static_cast<std::uint32_t>(f.deltasOffset - f.flagsOffset);
  layout.deltasSize = static_cast<std::uint32_t>(f.deltasSize);
  layout.literalsSize = static_cast<std::uint32_t>(f.literalsSize);
  return layout;
}

// The pixel block by the checked loop, from the sections as stored (data:
// flags, deltas and literals back to back): rows of the delivered stride,
// the padding 0.
inline std::vector<std::uint8_t> CheckedPixels(const GraLayout& layout, const std::uint8_t* data) {
  std::vector<std::uint8_t> work(layout.WorkSize(), 0);
  if (layout.DataSize() > 0) std::memcpy(work.data(), data, layout.DataSize());
  std::vector<std::uint8_t> block(layout.PixelBlockSize(), 0xA5);
  GraDecoder decoder(layout, work.data(), block.data(), GraLoop::kChecked);
  decoder.DecodeUntil(layout.pixelCount);
  decoder.SpreadRows();
  return block;
}

// The 1064-byte BITMAPINFO of a picture: the 40-byte header of an upright
// 8-bit bottom-up DIB, and the palette's green, red, blue as blue, green,
// red, 0.
inline std::vector<std::uint8_t> ExpectedBitmapInfo(const GraLayout& layout, const std::uint8_t* palette) {
  std::vector<std::uint8_t> info(40 + 4 * kGraColours, 0);
  WriteLe32(info.data() + 0, 40);
  WriteLe32(info.data() + 4, layout.width);
  WriteLe32(info.data() + 8, layout.height);
  WriteLe16(info.data() + 12, 1);
  WriteLe16(info.data() + 14, 8);
  WriteLe32(info.data() + 20, layout.stride * layout.height);
  WriteLe32(info.data() + 32, kGraColours);
  for (std::uint32_t i = 0; i < kGraColours; ++i) {
    info[40 + 4 * i] = palette[3 * i + 2];
    info[40 + 4 * i + 1] = palette[3 * i];
    info[40 + 4 * i + 2] = palette[3 * i + 1];
  }
  return info;
}

}  // namespace spi::fuzz
