// spi encode and spi pack (native builds): the writers of the authoring
// library behind the command line. PNG input comes through libpng; pictures
// with more than a palette are quantised to 256 colours with libimagequant.
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

extern "C" {
#include <libimagequant.h>
}

#include "authoring/gra_encoder.h"
#include "authoring/low_packer.h"
#include "tools/spi/commands.h"

namespace spi::tool {

namespace {

struct IndexedPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> indices;  // top-down
  authoring::Palette palette{};
};

struct RgbaPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// Reads a PNG: a palette PNG as indices and palette, any other as RGBA.
std::string ReadPng(const std::string& path, bool* isPalette, IndexedPicture* indexed, RgbaPicture* rgba) {
  File file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return "no such file";
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) return png_destroy_read_struct(&png, nullptr, nullptr), "out of memory";
  if (setjmp(png_jmpbuf(png))) return png_destroy_read_struct(&png, &info, nullptr), "not a readable PNG";
  png_init_io(png, file.get());
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  *isPalette = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  if (*isPalette) {
    png_set_packing(png);  // 1, 2 and 4 bits become one index per byte
  } else {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<std::uint8_t> pixels(rowBytes * height);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = &pixels[y * rowBytes];
  png_read_image(png, rows.data());
  if (*isPalette) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count && i < 256; ++i) indexed->palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
    indexed->width = width;
    indexed->height = height;
    indexed->indices = std::move(pixels);
  } else {
    rgba->width = width;
    rgba->height = height;
    rgba->rgba = std::move(pixels);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return "";
}

std::string Quantise(const RgbaPicture& in, bool dither, IndexedPicture* out) {
  liq_attr* attr = liq_attr_create();
  liq_image* image = liq_image_create_rgba(attr, in.rgba.data(), static_cast<int>(in.width),
                                           static_cast<int>(in.height), 0);
  liq_result* result = nullptr;
  std::string error;
  if (image == nullptr || liq_image_quantize(image, attr, &result) != LIQ_OK) {
    error = "cannot quantise the picture to 256 colours";
  } else {
    liq_set_dithering_level(result, dither ? 1.0f : 0.0f);
    out->width = in.width;
    out->height = in.height;
    out->indices.resize(static_cast<std::size_t>(in.width) * in.height);
    liq_write_remapped_image(result, image, out->indices.data(), out->indices.size());
    const liq_palette* palette = liq_get_palette(result);
    for (unsigned i = 0; i < palette->count && i < 256; ++i)
      out->palette[i] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
    liq_result_destroy(result);
  }
  if (image) liq_image_destroy(image);
  liq_attr_destroy(attr);
  return error;
}

}  // namespace

int RunEncode(const PluginHost&, const Arguments& given) {
  Arguments args = given;
  const bool dither = TakeFlag(&args, "--dither");
  if (args.size() != 2) return std::fprintf(stderr, "spi encode: give IN.png OUT.gra\n"), kExitUsage;
  bool isPalette = false;
  IndexedPicture picture;
  RgbaPicture rgba;
  if (std::string error = ReadPng(args[0], &isPalette, &picture, &rgba); !error.empty())
    return Fail(args[0], error), kExitFailed;
  if (!isPalette)
    if (std::string error = Quantise(rgba, dither, &picture); !error.empty()) return Fail(args[0], error), kExitFailed;
  // GRA rows run bottom-up: the last PNG row is decoded first.
  std::vector<std::uint8_t> bottomUp;
  bottomUp.reserve(picture.indices.size());
  for (std::uint32_t y = picture.height; y-- > 0;) {
    const auto* row = &picture.indices[static_cast<std::size_t>(y) * picture.width];
    bottomUp.insert(bottomUp.end(), row, row + picture.width);
  }
  const auto width = static_cast<int>(picture.width > 0x7FFFFFFF ? 0x7FFFFFFF : picture.width);
  const auto height = static_cast<int>(picture.height > 0x7FFFFFFF ? 0x7FFFFFFF : picture.height);
  authoring::EncodedGra encoded = authoring::EncodeGra(width, height, bottomUp, picture.palette);
  if (!encoded.ok) return Fail(args[0], "cannot be a GRA picture: " + encoded.error), kExitFailed;
  std::string error = WriteAtomically(args[1], [&](const std::string& path) { return WriteBytes(path, encoded.bytes); });
  if (!error.empty()) return Fail(args[1], error), kExitFailed;
  return kExitOk;
}

int RunPack(const PluginHost&, const Arguments& args) {
  if (args.size() < 2) return std::fprintf(stderr, "spi pack: give OUT.low FILE...\n"), kExitUsage;
  std::vector<authoring::PackEntry> entries;
  int status = kExitOk;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::ifstream in(args[i], std::ios::binary);
    if (!in) {
      status = (Fail(args[i], "no such file"), kExitFailed);
      continue;
    }
    entries.push_back({FileName(args[i]), std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})});
    // Every file that cannot be an entry gets its own line.
    std::string problem = authoring::NameProblem(entries.back().name);
    if (problem.empty() && entries.back().bytes.empty()) problem = "an entry holds at least one byte";
    if (!problem.empty()) status = (Fail(args[i], "cannot be an entry: " + problem), kExitFailed);
  }
  if (status != kExitOk) return status;
  authoring::PackedLow packed = authoring::PackLow(entries);
  if (!packed.ok) return Fail(args[0], packed.error), kExitFailed;
  std::string error = WriteAtomically(args[0], [&](const std::string& path) { return WriteBytes(path, packed.bytes); });
  if (!error.empty()) return Fail(args[0], error), kExitFailed;
  return kExitOk;
}

}  // namespace spi::tool
