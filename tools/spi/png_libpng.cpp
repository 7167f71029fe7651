// The PNG codec natively: libpng reads and writes, libimagequant quantises
// pictures that have no palette of their own.
//
// libpng reports errors by longjmp. Every C++ object that a decode or encode
// touches lives in a Job made before setjmp, so a longjmp skips no destructor;
// libpng's own error and warning texts go nowhere.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

extern "C" {
#include <libimagequant.h>
}

#include "tools/spi/png_backend.h"

namespace spi::tool::png::backend {

namespace {

// libpng requires that its error handler does not return. The jump lands at the setjmp of the
// running Decode or Encode, which then returns false.
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

struct ReadJob {
  const std::vector<std::uint8_t>* input = nullptr;
  std::size_t at = 0;
  bool tooLarge = false;
  bool isPalette = false;
  std::vector<std::uint8_t> pixels;  // indices, or RGBA
  std::vector<png_bytep> rows;
  // Starts all black, so entries beyond a short PLTE chunk have a defined colour: with 16 colours,
  // bytes 48 to 767 stay 0.
  std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(3 * kPaletteSize, 0);
  png_uint_32 width = 0, height = 0;
};

void ReadFromJob(png_structp png, png_bytep out, png_size_t count) {
  auto* job = static_cast<ReadJob*>(png_get_io_ptr(png));
  // at never passes the input's size, so the subtraction cannot wrap. With 100 bytes and at 90, a
  // request for 20 exceeds the 10 left and ends the decode; png_error does not return, so nothing
  // is copied.
  if (count > job->input->size() - job->at) png_error(png, "");
  std::memcpy(out, job->input->data() + job->at, count);
  job->at += count;
}

// Decodes into the job; false when libpng gave up (or the rows do not fit in
// memory, which sets tooLarge).
bool Decode(png_structp png, png_infop info, ReadJob* job) {
  // The frame that called setjmp must still be live when libpng jumps, so the reading stays inside
  // this function.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, job, &ReadFromJob);
  png_read_info(png, info);
  job->width = png_get_image_width(png, info);
  job->height = png_get_image_height(png, info);
  job->isPalette = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  if (job->isPalette) {
    png_set_packing(png);  // 1, 2 and 4 bits become one index per byte
  } else {
    png_set_expand(png);  // grey below 8 bits to 8, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Pictures without alpha get 255 here, so every picture that is not a palette one reaches
    // Quantise as four bytes a pixel.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  // Brings info up to date with the transformations set above, so the row size must be asked after
  // it: five 4-bit palette pixels take 3 bytes packed, but 5 once unpacked.
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  // Dividing avoids a product that wraps. With a 32-bit size_t, rows of 262144 bytes and a height
  // of 65536 would multiply to 0; here 65536 exceeds the quotient 16383 and the picture is
  // refused.
  if (rowBytes == 0 || job->height > SIZE_MAX / rowBytes) return job->tooLarge = true, false;
  try {
    job->pixels.resize(rowBytes * job->height);
    job->rows.resize(job->height);
  } catch (const std::exception&) {
    return job->tooLarge = true, false;
  }
  // The row pointers lead into pixels, which must not be resized from here on.
  for (png_uint_32 y = 0; y < job->height; ++y) job->rows[y] = &job->pixels[y * rowBytes];
  png_read_image(png, job->rows.data());
  // Reads on to the closing chunk, so a file cut off after its pixel data fails too.
  png_read_end(png, nullptr);
  if (job->isPalette) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count && i < kPaletteSize; ++i) {
      job->palette[3 * i] = colours[i].red;
      job->palette[3 * i + 1] = colours[i].green;
      job->palette[3 * i + 2] = colours[i].blue;
    }
  }
  return true;
}

// RGBA to at most 256 colours.
std::string Quantise(const ReadJob& job, bool dither, IndexedPicture* out) {
  liq_attr* attr = liq_attr_create();
  if (attr == nullptr) return kTooLarge;
  // The library keeps a pointer to the pixels, not a copy, so job must outlive image. The last 0
  // selects its default gamma.
  liq_image* image = liq_image_create_rgba(attr, job.pixels.data(), static_cast<int>(job.width),
                                           static_cast<int>(job.height), 0);
  liq_result* result = nullptr;
  std::string error;
  if (image == nullptr || liq_image_quantize(image, attr, &result) != LIQ_OK) {
    error = "cannot quantise the picture to 256 colours";
  } else {
    liq_set_dithering_level(result, dither ? 1.0f : 0.0f);
    // Four bytes make one pixel and one index: 400 bytes of RGBA give 100 indices.
    out->indices.resize(job.pixels.size() / 4);
    if (liq_write_remapped_image(result, image, out->indices.data(), out->indices.size()) != LIQ_OK) {
      error = "cannot quantise the picture to 256 colours";
    } else {
      // Fetched after the remapping, which may still adjust the colours; an earlier palette might
      // not fit the indices as well.
      const liq_palette* palette = liq_get_palette(result);
      out->palette.assign(3 * kPaletteSize, 0);
      for (unsigned i = 0; i < palette->count && i < kPaletteSize; ++i) {
        out->palette[3 * i] = palette->entries[i].r;
        out->palette[3 * i + 1] = palette->entries[i].g;
        out->palette[3 * i + 2] = palette->entries[i].b;
      }
    }
    liq_result_destroy(result);
  }
  if (image) liq_image_destroy(image);
  liq_attr_destroy(attr);
  return error;
}

struct WriteJob {
  std::vector<std::uint8_t> bytes;
  std::vector<png_color> colours;
};

void WriteToJob(png_structp png, png_bytep data, png_size_t count) {
  auto* job = static_cast<WriteJob*>(png_get_io_ptr(png));
  try {
    job->bytes.insert(job->bytes.end(), data, data + count);
  } catch (const std::exception&) {
    png_error(png, "");
  }
}

// The bytes are already in memory. An empty function is given because for a null one libpng would
// use its default, which takes the io pointer for a FILE.
void FlushJob(png_structp) {}

bool Encode(png_structp png, png_infop info, const IndexedRows& picture, WriteJob* job) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, job, &WriteToJob, &FlushJob);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, job->colours.data(), kPaletteSize);
  png_write_info(png, info);
  // libpng takes width bytes from each row, so padding within step is skipped. For a bottom-up
  // bitmap with a step of -100, row 2 begins 200 bytes before top.
  for (std::uint32_t y = 0; y < picture.height; ++y) png_write_row(png, picture.Row(y));
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::string Read(const std::vector<std::uint8_t>& bytes, bool dither, ReadResult* result) {
  ReadJob job;
  job.input = &bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    // png may itself be null here, which this call accepts.
    png_destroy_read_struct(&png, nullptr, nullptr);
    return kTooLarge;
  }
  const bool decoded = Decode(png, info, &job);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!decoded) return job.tooLarge ? kTooLarge : kUnreadable;
  result->picture.width = job.width;
  result->picture.height = job.height;
  if (!job.isPalette) {
    result->quantised = true;
    return Quantise(job, dither, &result->picture);
  }
  // Unpacking left one byte a pixel, so the rows lie width bytes apart without padding, just as
  // IndexedPicture wants them, and can be moved.
  result->picture.indices = std::move(job.pixels);
  result->picture.palette = std::move(job.palette);
  return "";
}

std::string Write(const IndexedRows& picture, std::vector<std::uint8_t>* bytes) {
  WriteJob job;
  // Only a first guess that spares reallocations: 640 by 480 reserves 155648 bytes, and the vector
  // can still grow.
  job.bytes.reserve(static_cast<std::size_t>(picture.width) * picture.height / 2 + 2048);
  for (int i = 0; i < kPaletteSize; ++i)
    job.colours.push_back({picture.palette[3 * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2]});
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return kTooLarge;
  }
  const bool encoded = Encode(png, info, picture, &job);
  png_destroy_write_struct(&png, &info);
  if (!encoded) return kCannotWrite;
  *bytes = std::move(job.bytes);
  return "";
}

}  // namespace spi::tool::png::backend
