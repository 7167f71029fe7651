/*
 * Makes a synthetic compressed picture from a seed, has the loaded module decode it, and supplies
 * the workloads and ratio printouts that compare decoding times. RealisticPicture chooses one code
 * byte per group of four pixels, and the GraBench constructor decodes the result once, untimed, to
 * keep its colours and pixels. Those pixels then set the size and content of the memcpy baseline.
 * The print functions find timings by position, so they rely on the order in which the matching
 * workload functions list their entries.
 */
#include "bench/gra_workloads.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "common/host_contract.h"
#include "host/host_block.h"

namespace spi::bench {

namespace {

// Passed as the flags argument, with the file's bytes and their length as the first two arguments.
constexpr Flags kFromMemory = 1;

// Share of groups, in each row after the first, that start an edit, and the
// mean length of an edit in groups: with these about nine groups in ten
// keep the code byte of the group above.
constexpr double kEditStart = 1.0 / 64;
// On long rows a run of 8 follows about 64 untouched groups, so 64 of 72, or 89%, stay as they
// were; edits that happen to pick the same code add a little.
constexpr double kEditLength = 8;

struct WeightedCode {
  std::uint8_t code;
  int weight;
};

// Code bytes for edited runs: row copies first, then short copies, then
// code bytes with literal pairs.
constexpr WeightedCode kEditCodes[] = {
    {0x44, 46}, {0x45, 3}, {0x54, 3}, {0x55, 2}, {0x66, 2}, {0x99, 2},  // row copies: 58
    {0x11, 14}, {0x12, 3}, {0x21, 2}, {0x22, 2},                        // short copies: 21
    {0x00, 9},  {0x40, 3}, {0x04, 3}, {0x10, 3}, {0x01, 3},             // literals: 21
};
// KindOf counts none of these as a row copy, since the first row has no row above it to copy from.
constexpr WeightedCode kFirstRowCodes[] = {{0x00, 5}, {0x11, 3}, {0x10, 1}, {0x01, 1}};

// The values index the kinds array in RealisticPicture, so their order must match the mix fields
// filled from it.
enum class CodeKind { kRowCopy, kShortCopy, kLiteral };

// The literal test comes first, so one zero half is enough: 0x40 is a literal, 0x45 a row copy and
// 0x12 a short copy.
CodeKind KindOf(std::uint8_t code) {
  const unsigned high = code >> 4, low = code & 15u;
  if (high == 0 || low == 0) return CodeKind::kLiteral;
  return high >= 4 && low >= 4 ? CodeKind::kRowCopy : CodeKind::kShortCopy;
}

// All draws come from one generator, so adding, removing or reordering calls changes everything
// drawn afterwards for the same seed.
class CodeMaker {
 public:
  explicit CodeMaker(unsigned seed) : random_(seed) {}

  template <std::size_t N>
  std::uint8_t Pick(const WeightedCode (&codes)[N]) {
    int total = 0;
    for (const WeightedCode& c : codes) total += c.weight;
    // Walks the weights until the draw falls below zero. With kFirstRowCodes the total is 10:
    // draws 0 to 4 give 0x00, 5 to 7 give 0x11, 8 gives 0x10 and 9 gives 0x01.
    int at = static_cast<int>(random_() % static_cast<unsigned>(total));
    for (const WeightedCode& c : codes)
      if ((at -= c.weight) < 0) return c.code;
    return codes[0].code;
  }

  std::size_t RunLength() {
    // The distribution counts failures before a success, 7 on average here and possibly 0; the
    // added 1 makes the mean 8 and guarantees that loops over a run advance.
    std::geometric_distribution<std::size_t> length(1 / kEditLength);
    return 1 + length(random_);
  }

  bool StartsEdit() { return std::bernoulli_distribution(kEditStart)(random_); }

  std::uint8_t Pixel() { return static_cast<std::uint8_t>(random_() % 64); }

 private:
  std::mt19937 random_;
};

}  // namespace

// Width and height must fit in 16 signed bits, as they are narrowed for PictureFromCodes. A null
// mix skips the statistics.
authoring::GraPicture RealisticPicture(int width, int height, unsigned seed, GraMix* mix) {
  CodeMaker maker(seed);
  const std::size_t u = GraRowMemorySize(static_cast<std::uint32_t>(width));
  Bytes row(u), codes;
  for (std::size_t at = 0; at < u;) {
    const std::uint8_t code = maker.Pick(kFirstRowCodes);
    for (std::size_t end = std::min(u, at + maker.RunLength()); at < end; ++at) row[at] = code;
  }
  codes.insert(codes.end(), row.begin(), row.end());
  // One code byte per group of the stream: rows of the row memory until they
  // cover it (with a width that is not a multiple of 4 the stream has more
  // groups than u per row).
  const std::size_t groups = (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 3) / 4;
  while (codes.size() < groups) {
    // Row is edited in place, so an edit carries down into later rows until overwritten. The
    // loop's own step also passes the group after a run: a run over 10 to 12 resumes drawing at
    // 14, leaving 13 unchanged.
    for (std::size_t at = 0; at < u; ++at) {
      if (!maker.StartsEdit()) continue;
      const std::uint8_t code = maker.Pick(kEditCodes);
      for (std::size_t end = std::min(u, at + maker.RunLength()); at < end; ++at) row[at] = code;
    }
    codes.insert(codes.end(), row.begin(), row.end());
  }
  // Whole rows were appended, so the last may overshoot. This cut must precede the literal count,
  // which has to match the codes actually stored.
  codes.resize(groups);
  Bytes literals(authoring::LiteralBytesFor(codes));
  for (auto& b : literals) b = maker.Pixel();
  authoring::GraPicture picture =
      authoring::PictureFromCodes(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), codes, literals);
  // The second argument equals the index, which keeps all 256 colours distinct even though the
  // third wraps: index 100 gives 300 - 256 = 44.
  for (int i = 0; i < 256; ++i)
    picture.SetColour(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                      static_cast<std::uint8_t>(255 - i));

  if (mix != nullptr) {
    // Pixels are counted as whole groups, so a 5 x 2 picture counts as 12, not 10.
    const double count = static_cast<double>(codes.size()), n = count * 4;
    double kept = 0, kinds[3] = {0, 0, 0};
    for (std::size_t g = 0; g < codes.size(); ++g) {
      // First-row groups can't be kept but still count in the divisor.
      if (g >= u && codes[g] == codes[g - u]) ++kept;
      ++kinds[static_cast<int>(KindOf(codes[g]))];
    }
    mix->keptGroups = kept / count;
    mix->rowCopies = kinds[0] / count;
    mix->shortCopies = kinds[1] / count;
    mix->withLiterals = kinds[2] / count;
    mix->literalBytesPerPixel = static_cast<double>(literals.size()) / n;
    mix->bytesPerPixel = static_cast<double>(picture.Serialize().size()) / n;
  }
  return picture;
}

// Failures are reported through error_, leaving the later members unfilled, so callers check
// ready() before running workloads.
GraBench::GraBench(const char* modulePath, int width, int height)
    : module_(modulePath), width_(width), height_(height) {
  file_ = RealisticPicture(width, height, 1, &mix_).Serialize();
  if (!module_.loaded()) {
    error_ = std::string("cannot load ") + modulePath;
    return;
  }
  getPicture_ = module_.Get<GetPictureFn>("GetPicture");
  if (getPicture_ == nullptr) {
    error_ = "no GetPicture";
    return;
  }
  HLOCAL info = nullptr, pixels = nullptr;
  const Result result = getPicture_(reinterpret_cast<const char*>(file_.data()), static_cast<Length>(file_.size()),
                                    kFromMemory, &info, &pixels, nullptr, 0);
  if (result != kSuccess) {
    error_ = "GetPicture answered " + std::to_string(result);
    return;
  }
  const Bytes infoBytes = host::TakeBlock(info).bytes;
  // Takes 256 entries of 4 bytes from offset 40, so the info block must hold at least 1064 bytes.
  colours_.assign(infoBytes.begin() + 40, infoBytes.begin() + 40 + 1024);
  pixels_ = host::TakeBlock(pixels).bytes;
}

// Releasing both blocks is part of the measured time, as it is in the baseline.
void GraBench::RunGetPicture() {
  HLOCAL info = nullptr, pixels = nullptr;
  getPicture_(reinterpret_cast<const char*>(file_.data()), static_cast<Length>(file_.size()), kFromMemory, &info,
              &pixels, nullptr, 0);
  host::ReleaseBlock(info);
  host::ReleaseBlock(pixels);
}

void GraBench::RunBaseline() {
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, pixels_.size());
  // A moveable block is only a handle until locked, and the lock is dropped before the block is
  // freed.
  void* data = LocalLock(block);
  std::memcpy(data, pixels_.data(), pixels_.size());
  LocalUnlock(block);
  LocalFree(block);
}

// Baseline first, GetPicture second: PrintRatio reads them by index. The lambdas hold this, so the
// object must outlive them and stay in place.
std::vector<Workload> GraBench::Workloads() {
  return {{"LocalAlloc + memcpy", [this] { RunBaseline(); }}, {"GetPicture", [this] { RunGetPicture(); }}};
}

void PrintRatio(const char* title, const std::vector<Timing>& timings, double pixels) {
  const double baseline = timings.at(0).medianSeconds, picture = timings.at(1).medianSeconds;
  std::printf("%s: GetPicture %.0f Mpixel/s, %.2fx the baseline (%.3f ms against %.3f ms)\n", title,
              pixels / picture / 1e6, picture / baseline, picture * 1e3, baseline * 1e3);
}

namespace {

std::string SizeName(const GraBench& bench) {
  return std::to_string(bench.width()) + " x " + std::to_string(bench.height());
}

// Divides by the pixels of one picture, so the median must be the time of a single run, not of a
// repeated batch.
double PerPixel(const Timing& timing, const GraBench& bench) { return timing.medianSeconds / bench.pixelCount(); }

}  // namespace

std::vector<Workload> SmallWorkloads(GraBench& reference, const std::vector<GraBench*>& small) {
  std::vector<Workload> workloads = {
      {"GetPicture " + SizeName(reference), [&reference] { reference.RunGetPicture(); }}};
  for (GraBench* bench : small) {
    // Small pictures repeat until they cover about as many pixels as the reference: 64 x 64
    // against 2048 x 2048 gives 1024 runs. The count is rounded and is at least 1.
    const double times = reference.pixelCount() / bench->pixelCount();
    workloads.push_back({"GetPicture " + SizeName(*bench), [bench] { bench->RunGetPicture(); },
                         times < 1 ? 1 : static_cast<int>(times + 0.5)});
  }
  return workloads;
}

void PrintSmallRatios(const std::vector<Timing>& timings, const GraBench& reference,
                      const std::vector<GraBench*>& small) {
  const double referencePerPixel = PerPixel(timings.at(0), reference);
  std::printf("  %-12s %10.3f ms  %6.0f Mpixel/s\n", SizeName(reference).c_str(), timings.at(0).medianSeconds * 1e3,
              1 / referencePerPixel / 1e6);
  for (std::size_t i = 0; i < small.size(); ++i) {
    // Entry 0 is the reference, hence the shift by one; small must be the same list, in the same
    // order, as given to SmallWorkloads.
    const double perPixel = PerPixel(timings.at(i + 1), *small[i]);
    std::printf("  %-12s %10.3f ms  %6.0f Mpixel/s  %.3fx the time per pixel of %s\n", SizeName(*small[i]).c_str(),
                timings.at(i + 1).medianSeconds * 1e3, 1 / perPixel / 1e6, perPixel / referencePerPixel,
                SizeName(reference).c_str());
  }
}

std::vector<Workload> WidthWorkloads(GraBench& even, GraBench& odd) {
  return {{"GetPicture " + std::to_string(even.width()) + " x " + std::to_string(even.height()),
           [&even] { even.RunGetPicture(); }},
          {"GetPicture " + std::to_string(odd.width()) + " x " + std::to_string(odd.height()),
           [&odd] { odd.RunGetPicture(); }}};
}

// Expects the timings in WidthWorkloads order, even then odd. Comparing per pixel cancels the
// slight difference in picture size.
void PrintWidthRatio(const std::vector<Timing>& timings, const GraBench& even, const GraBench& odd) {
  const double evenPerPixel = timings.at(0).medianSeconds / even.pixelCount();
  const double oddPerPixel = timings.at(1).medianSeconds / odd.pixelCount();
  std::printf("width %d against %d, %d rows: %.3fx the time per pixel (%.3f ns against %.3f ns)\n", odd.width(),
              even.width(), even.height(), oddPerPixel / evenPerPixel, oddPerPixel * 1e9, evenPerPixel * 1e9);
}

}  // namespace spi::bench
