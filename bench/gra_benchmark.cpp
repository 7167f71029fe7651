// GetPicture natively, with Google Benchmark: pictures of realistic content
// (gra_workloads.h), small ones and squares of 1024, 2048 and 4096 pixels a
// side (kBaselineSizes), against the block-and-memcpy baseline and against
// libpng decoding the same pixels and palette stored as an 8-bit palette
// PNG, from memory; small pictures (kSmallSizes) against 2048 x 2048 per
// pixel; and widths that leave the row memory's whole blocks against their
// neighbours (kWidthPairs).
//
// Google Benchmark reports each workload on its own; after it, they are
// measured again interleaved, round after round, and compared as medians.
// By default the C library's heap works as it comes: it hands a freed block
// of the same size back with its pages still mapped (warm). With
// --fresh-pages, set before anything is allocated, every block of 64 KiB or
// more is mapped when allocated and unmapped when freed, so that the first
// touch of each of its pages faults, as with every new block of these sizes
// on Windows; the decoder's blocks and the baseline's alike.
//   gra_bench [--benchmark_...] [--rounds=N] [--fresh-pages]
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "bench/gra_workloads.h"

namespace spi::bench {
namespace {

// ---- the same picture as a PNG ----

struct PngBuffer {
  Bytes bytes;
  std::size_t readAt = 0;
};

void WriteToBuffer(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<PngBuffer*>(png_get_io_ptr(png));
  out->bytes.insert(out->bytes.end(), data, data + length);
}

void ReadFromBuffer(png_structp png, png_bytep data, png_size_t length) {
  auto* in = static_cast<PngBuffer*>(png_get_io_ptr(png));
  if (in->readAt + length > in->bytes.size()) png_error(png, "read past the end");
  std::memcpy(data, in->bytes.data() + in->readAt, length);
  in->readAt += length;
}

// An 8-bit palette PNG of the decoded picture, libpng's default settings.
Bytes EncodePng(const GraBench& bench) {
  PngBuffer out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, WriteToBuffer, nullptr);
  const auto width = static_cast<png_uint_32>(bench.width()), height = static_cast<png_uint_32>(bench.height());
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t* quad = bench.colours().data() + 4 * i;
    palette[i] = {quad[2], quad[1], quad[0]};
  }
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < height; ++y) {
    // The pixel block is bottom-up; a PNG is top-down.
    png_write_row(png, bench.pixels().data() + static_cast<std::size_t>(height - 1 - y) * width);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out.bytes;
}

// Decodes a palette PNG from memory into a new buffer of palette indices.
bool DecodePng(const Bytes& file, std::vector<std::uint8_t>* indices) {
  PngBuffer in{file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &in, ReadFromBuffer);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  indices->resize(static_cast<std::size_t>(width) * height);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = indices->data() + static_cast<std::size_t>(y) * width;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- the programs' shared state: one picture of each size ----

struct Subject {
  std::unique_ptr<GraBench> bench;
  Bytes png;
};

Subject& SubjectOf(int width, int height, bool withPng = true) {
  static std::map<std::pair<int, int>, Subject> subjects;
  Subject& s = subjects[{width, height}];
  if (!s.bench) s.bench = std::make_unique<GraBench>(SPI_OSTREL_PATH, width, height);
  if (withPng && s.png.empty() && s.bench->ready()) s.png = EncodePng(*s.bench);
  return s;
}

void RunPng(const Subject& s) {
  std::vector<std::uint8_t> indices;
  DecodePng(s.png, &indices);
  benchmark::DoNotOptimize(indices.data());
}

template <class Run>
void Measure(benchmark::State& state, Run run) {
  Subject& s = SubjectOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!s.bench->ready()) {
    state.SkipWithError(s.bench->error().c_str());
    return;
  }
  for (auto _ : state) run(s);
  state.counters["Mpixel/s"] =
      benchmark::Counter(s.bench->pixelCount() / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GetPicture(benchmark::State& state) {
  Measure(state, [](Subject& s) { s.bench->RunGetPicture(); });
}
void BM_AllocAndMemcpy(benchmark::State& state) {
  Measure(state, [](Subject& s) { s.bench->RunBaseline(); });
}
void BM_LibpngDecode(benchmark::State& state) {
  Measure(state, [](Subject& s) { RunPng(s); });
}

void PictureSizes(benchmark::internal::Benchmark* b) {
  for (const PictureSize& size : kBaselineSizes) b->Args({size.width, size.height});
}

BENCHMARK(BM_GetPicture)->Apply(PictureSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllocAndMemcpy)->Apply(PictureSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngDecode)->Apply(PictureSizes)->Unit(benchmark::kMillisecond);

void CompareSizes(int rounds, const char* mode, bool withPng) {
  for (const PictureSize& size : kBaselineSizes) {
    Subject& s = SubjectOf(size.width, size.height);
    if (!s.bench->ready()) continue;
    std::vector<Workload> workloads = s.bench->Workloads();
    if (withPng) workloads.push_back({"libpng decode", [&s] { RunPng(s); }});
    const std::vector<Timing> timings = MeasureInterleaved(workloads, rounds, RepeatsFor(s.bench->pixelCount()));
    const std::string title = std::to_string(size.width) + " x " + std::to_string(size.height) + ", " + mode;
    if (withPng) {
      const GraMix& mix = s.bench->mix();
      std::printf(
          "\n%s: %.0f%% of groups keep the code byte above; row copies %.0f%%, short copies %.0f%%, "
          "with literals %.0f%%; %.3f literal bytes and %.3f stored bytes per pixel; PNG %.3f bytes per pixel\n",
          title.c_str(), 100 * mix.keptGroups, 100 * mix.rowCopies, 100 * mix.shortCopies, 100 * mix.withLiterals,
          mix.literalBytesPerPixel, mix.bytesPerPixel, static_cast<double>(s.png.size()) / s.bench->pixelCount());
    } else {
      std::printf("\n");
    }
    PrintTimings(title.c_str(), timings, s.bench->pixelCount(), "Mpixel");
    PrintRatio(title.c_str(), timings, s.bench->pixelCount());
    if (withPng)
      std::printf("%s: libpng takes %.2fx GetPicture's time\n", title.c_str(),
                  timings.at(2).medianSeconds / timings.at(1).medianSeconds);
  }
}

void CompareSmall(int rounds, const char* mode) {
  Subject& reference = SubjectOf(kReferenceSize.width, kReferenceSize.height, false);
  std::vector<GraBench*> small;
  for (const PictureSize& size : kSmallSizes) small.push_back(SubjectOf(size.width, size.height, false).bench.get());
  if (!reference.bench->ready()) return;
  for (GraBench* bench : small)
    if (!bench->ready()) return;
  const std::vector<Timing> timings = MeasureInterleaved(SmallWorkloads(*reference.bench, small), rounds,
                                                         RepeatsFor(reference.bench->pixelCount()));
  std::printf("\nsmall pictures, %s\n", mode);
  PrintSmallRatios(timings, *reference.bench, small);
}

void CompareWidths(int rounds, const char* mode) {
  for (const WidthPair& pair : kWidthPairs) {
    Subject& even = SubjectOf(pair.even, kWidthPairRows, false);
    Subject& odd = SubjectOf(pair.odd, kWidthPairRows, false);
    if (!even.bench->ready() || !odd.bench->ready()) continue;
    const std::vector<Timing> timings = MeasureInterleaved(WidthWorkloads(*even.bench, *odd.bench), rounds,
                                                           RepeatsFor(even.bench->pixelCount()));
    std::printf("\n");
    PrintTimings((std::string("widths, ") + mode).c_str(), timings, even.bench->pixelCount(), "Mpixel");
    PrintWidthRatio(timings, *even.bench, *odd.bench);
  }
}

void CompareInterleaved(int rounds, const char* mode) {
  CompareSizes(rounds, mode, true);
  CompareSmall(rounds, mode);
  CompareWidths(rounds, mode);
}

}  // namespace
}  // namespace spi::bench

int main(int argc, char** argv) {
  int rounds = 15;
  bool freshPages = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0)
      rounds = std::atoi(argv[i] + 9);
    else if (std::strcmp(argv[i], "--fresh-pages") == 0)
      freshPages = true;
    else
      rest.push_back(argv[i]);
  }
  if (freshPages) {
    // A fixed threshold also stops the heap from raising it when it sees
    // such blocks freed, and nothing of that size is ever kept for reuse.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024);
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  spi::bench::CompareInterleaved(rounds, freshPages ? "fresh pages" : "warm");
  return 0;
}
