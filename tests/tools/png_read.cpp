/*
 * Reads and writes PNG files for tests by driving libpng directly. Reading lets libpng decode the
 * whole image, then copies palette and rows out of its structures before they are destroyed.
 * Writing checks the sample count, packs the samples into PNG rows in memory, and only then opens
 * the file and hands the rows over. libpng reports errors by jumping back to a setjmp point, where
 * both directions destroy its structures and return failure.
 */
#include "tests/tools/png_read.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace spi::test {

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// Samples per pixel; grey and palette images fall to the default, a palette pixel being one index.
int Channels(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

}  // namespace

PalettePng ReadPalettePng(const std::string& path) {
  PalettePng result;
  File file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return result.error = "cannot open " + path, result;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return result.error = "not a readable PNG", result;
  }
  png_init_io(png, file.get());
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  // The identity transform leaves rows as stored, so only at depth 8 is an index one byte, as the
  // row copy below assumes.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    return result.error = "not an 8-bit palette PNG", result;
  }
  result.width = png_get_image_width(png, info);
  result.height = png_get_image_height(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  for (int i = 0; i < count; ++i) result.palette.insert(result.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
  png_bytepp rows = png_get_rows(png, info);
  for (png_uint_32 y = 0; y < result.height; ++y) result.indices.insert(result.indices.end(), rows[y], rows[y] + result.width);
  // The colours and rows belong to libpng's structures, so they must be copied before this call.
  png_destroy_read_struct(&png, &info, nullptr);
  result.ok = true;
  return result;
}

bool WritePng(const std::string& path, const PngImage& image) {
  const std::size_t perRow = static_cast<std::size_t>(image.width) * Channels(image.colourType);
  // Checked before the file is opened, so a mismatch leaves an existing file untouched.
  if (image.samples.size() != perRow * image.height) return false;
  // Rows as PNG stores them: samples below 8 bits packed from the high bits,
  // 16-bit samples big-endian.
  const std::size_t rowBytes = (perRow * image.bitDepth + 7) / 8;
  std::vector<std::uint8_t> packed(rowBytes * image.height, 0);
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::size_t i = 0; i < perRow; ++i) {
      const unsigned v = image.samples[y * perRow + i];
      std::uint8_t* row = &packed[y * rowBytes];
      if (image.bitDepth == 16) {
        row[2 * i] = static_cast<std::uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<std::uint8_t>(v);
      } else {
        const std::size_t bit = i * image.bitDepth;
        // With 2-bit samples, i = 5 gives bit 10: byte 1, shifted left by 4. A sample must fit its
        // bit depth, or it spills into its neighbours.
        row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | v << (8 - image.bitDepth - bit % 8));
      }
    }
  File file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_color> colours;
  // An incomplete last triple is dropped: 7 bytes give 2 colours.
  for (std::size_t i = 0; i + 2 < image.palette.size(); i += 3)
    colours.push_back({image.palette[i], image.palette[i + 1], image.palette[i + 2]});
  // The vectors and the file are set up before this point, so a jump back skips no destructor and
  // the return releases them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!colours.empty()) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  if (!image.alphas.empty())
    png_set_tRNS(png, info, image.alphas.data(), static_cast<int>(image.alphas.size()), nullptr);
  // Writes the chunks set so far, so palette and alphas must be set before it.
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.height; ++y) png_write_row(png, &packed[y * rowBytes]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Relies on PngImage's defaults, colour type 3 and depth 8; at that depth the packing shift is 0
// and each index becomes one byte.
bool WritePalettePng(const std::string& path, std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& palette, const std::vector<std::uint8_t>& indices) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.samples.assign(indices.begin(), indices.end());
  image.palette = palette;
  return WritePng(path, image);
}

}  // namespace spi::test
