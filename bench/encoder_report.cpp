// How well and how fast the GRA encoder packs pictures of different
// character, against the raw pixels and against the same pixels and palette
// as an 8-bit palette PNG written by libpng at its default level.
#include <png.h>

#include <cstdio>
#include <vector>

#include "authoring/gra_encoder.h"
#include "authoring/patterns.h"
#include "bench/measure.h"

using namespace spi::authoring;

namespace {

// libpng hands over the encoded file in pieces, so each one is appended; the io pointer is the
// vector that PngSize registered with png_set_write_fn.
void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Encodes into memory only to count: the result is the length of the whole PNG, with its
// signature, palette and chunk framing, or 0 when libpng reports an error.
std::size_t PngSize(int width, int height, const std::vector<std::uint8_t>& bottomUp, const Palette& palette) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng signals an error by jumping back here, where setjmp then returns nonzero, so this must
  // stand before the writing calls below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_set_write_fn(png, &out, AppendPng, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = height - 1; y >= 0; --y)  // PNG rows run top-down
    png_write_row(png, const_cast<png_bytep>(&bottomUp[static_cast<std::size_t>(y) * width]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

}  // namespace

int main() {
  const Palette palette = PatternPalette();
  std::printf("%-9s %11s %11s %10s %7s %10s %7s %11s\n", "pattern", "size", "raw", "GRA", "of raw", "PNG", "GRA/PNG",
              "encode");
  for (Pattern pattern : {Pattern::kFlat, Pattern::kGradient, Pattern::kNoise, Pattern::kStrokes, Pattern::kScene}) {
    for (int side : {320, 1024}) {
      // 320 gives 320 x 200, which is 64,000 pixels; 1024 stays square.
      const int width = side, height = side == 320 ? 200 : side;
      const std::vector<std::uint8_t> pixels = PatternPixels(pattern, width, height, 11);
      EncodedGra encoded = EncodeGra(width, height, pixels, palette);
      const std::size_t png = PngSize(width, height, pixels, palette);
      // Nine rounds of three encodes. Each run overwrites encoded with a result for the same
      // input, so the sizes printed below still belong to this picture.
      const auto timings = spi::bench::MeasureInterleaved(
          {{"encode", [&] { encoded = EncodeGra(width, height, pixels, palette); }}}, 9, 3);
      // An index takes one byte, so the raw size is also the pixel count and serves both the
      // percentage and the speed: 64,000 pixels in a median of 2 ms print as 32.0 Mpx/s.
      const double raw = static_cast<double>(pixels.size());
      std::printf("%-9s %5d x %-4d %11zu %10zu %6.1f%% %10zu %6.2fx %7.1f Mpx/s\n", PatternName(pattern), width,
                  height, pixels.size(), encoded.bytes.size(), 100.0 * static_cast<double>(encoded.bytes.size()) / raw,
                  png, static_cast<double>(encoded.bytes.size()) / static_cast<double>(png),
                  raw / timings.front().medianSeconds / 1e6);
    }
  }
  return 0;
}
