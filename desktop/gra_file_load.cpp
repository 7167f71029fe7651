/*
 * Takes in a picture file piece by piece, judges it and turns it into top-down RGB rows. Append
 * gathers the header first; TakeHeader checks it as soon as it is whole, and from then on only
 * bytes up to the end it gives are kept. Finish compares that end with the count received, and
 * DecodeRgb works from the kept bytes, so the calls go in that order. A problem stays in result_,
 * where it stops later Append and Finish calls and where DescribeGraLoadProblem finds its numbers.
 */
#include "desktop/gra_file_load.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/gra_bitmap.h"
#include "image/gra_decoder.h"

namespace spi::desktop {

namespace {

// The kept bytes grow by doubling from this on: a few reallocations for a
// picture of a few hundred KB, none at all for the small ones.
constexpr std::size_t kFirstGrowth = 64 * 1024;

// The largest source the module's size can describe (a signed 32-bit count).
constexpr std::int64_t kLargestSource = 0x7FFFFFFF;

const char* BytesWord(std::int64_t count) { return count == 1 ? "byte" : "bytes"; }

}  // namespace

// The block comes from realloc, so it has to go back through free.
GrowingBytes::~GrowingBytes() { std::free(data_); }

bool GrowingBytes::Reserve(std::size_t bytes) {
  if (bytes <= capacity_) return true;
  // From a capacity of 65536, a request for 70000 grows to 131072, while one for 200000 exceeds
  // the doubling and gets exactly 200000.
  std::size_t grown = capacity_ < kFirstGrowth ? kFirstGrowth : 2 * capacity_;
  if (grown < bytes) grown = bytes;
  void* moved = std::realloc(data_, grown);
  // A failed realloc leaves the old block in place, so data_ and capacity_ stay as they were and
  // the destructor still frees it.
  if (moved == nullptr) return false;
  data_ = static_cast<std::uint8_t*>(moved);
  capacity_ = grown;
  return true;
}

// What a and b mean depends on the problem, so each text here must match the order in which the
// Fail call for it passes them. A text too long for size is cut by snprintf.
void DescribeGraLoadProblem(const GraLoadResult& r, char* text, std::size_t size) {
  const long long a = r.a, b = r.b;
  switch (r.problem) {
    case GraLoadProblem::kNone: std::snprintf(text, size, "no problem"); break;
    case GraLoadProblem::kShortHeader:
      std::snprintf(text, size, "Not a GRA picture: %lld %s, fewer than the %u of a GRA header", a, BytesWord(a),
                    kGraHeaderSize);
      break;
    case GraLoadProblem::kSize:
      std::snprintf(text, size, "Not a GRA picture: the header gives a size of %lld x %lld pixels", a, b);
      break;
    case GraLoadProblem::kFlagsOffset:
      std::snprintf(text, size, "Not a GRA picture: the header puts the flag section at byte %lld, not at %lld", a, b);
      break;
    case GraLoadProblem::kDeltasOffset:
      std::snprintf(text, size,
                    "Not a GRA picture: the header puts the delta section at byte %lld, not at %lld right after the "
                    "flag section",
                    a, b);
      break;
    case GraLoadProblem::kNegativeSection:
      std::snprintf(text, size, "Not a GRA picture: the header gives a section of %lld bytes", a);
      break;
    case GraLoadProblem::kLiteralsOffset:
      std::snprintf(text, size,
                    "Not a GRA picture: the header puts the literal section at byte %lld, not at %lld right after the "
                    "delta section",
                    a, b);
      break;
    case GraLoadProblem::kTooLarge:
      std::snprintf(text, size, "Not a GRA picture: the header gives %lld bytes, more than a GRA file can hold", a);
      break;
    case GraLoadProblem::kEndsEarly:
      std::snprintf(text, size, "The GRA picture ends %lld %s early: the header gives %lld bytes, the file has %lld",
                    a - b, BytesWord(a - b), a, b);
      break;
    case GraLoadProblem::kTrailingBytes:
      std::snprintf(text, size,
                    "The GRA picture has %lld %s after its end: the header gives %lld bytes, the file has %lld",
                    b - a, BytesWord(b - a), a, b);
      break;
    case GraLoadProblem::kTooNarrow:
      std::snprintf(text, size, "The GRA picture is %lld pixels wide: it takes at least %u to decode", a,
                    kGraPixelsPerGroup);
      break;
    case GraLoadProblem::kOutOfMemory:
      std::snprintf(text, size, "Not enough memory for a GRA picture of %lld x %lld pixels", a, b);
      break;
  }
}

// Returns false so that a caller can record the problem and leave in one statement.
bool GraFileLoad::Fail(GraLoadProblem problem, std::int64_t a, std::int64_t b) {
  result_ = {problem, a, b};
  return false;
}

bool GraFileLoad::Append(const std::uint8_t* bytes, std::size_t count) {
  if (!result_.ok()) return false;
  // Counts every byte offered, even those not kept below; Finish needs the true length to notice
  // trailing bytes.
  received_ += count;
  if (!hasHeader_) {
    // A piece may straddle the header's end: with 10 header bytes still missing, a piece of 4096
    // gives 10 to the header and leaves 4086 for the sections.
    const std::size_t take = count < kGraHeaderSize - keptSize_ ? count : kGraHeaderSize - keptSize_;
    if (!Keep(bytes, take)) return false;
    if (keptSize_ < kGraHeaderSize) return true;
    if (!TakeHeader()) return false;
    bytes += take;
    count -= take;
  }
  // Once the kept bytes reach the end, room is 0 and further pieces are counted but not stored, so
  // a long tail costs no memory.
  const std::size_t room = end_ - keptSize_;
  return Keep(bytes, count < room ? count : room);
}

bool GraFileLoad::Keep(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return true;
  // Reserving may move the block, so data() is asked for afresh after it and no pointer into the
  // kept bytes may be held across an Append.
  if (!kept_.Reserve(keptSize_ + count)) return Fail(GraLoadProblem::kOutOfMemory, header_.width, header_.height);
  std::memcpy(kept_.data() + keptSize_, bytes, count);
  keptSize_ += static_cast<std::uint32_t>(count);
  return true;
}

// The module's tests of the fields, judged against the end the header itself
// gives; only the file's true size is left for Finish.
bool GraFileLoad::TakeHeader() {
  header_ = ParseGraHeader(kept_.data());
  const GraHeader& h = header_;
  // Added in 64 bits: 0x7FFFFFFF + 1 gives 0x80000000, which the range test then catches, where a
  // 32-bit sum would overflow.
  const std::int64_t end = std::int64_t{h.literalsOffset} + h.literalsSize;
  const bool describable = end >= 0 && end <= kLargestSource;
  // An end outside the describable range goes in as -1, since the cast could otherwise make it
  // look like a valid size.
  switch (CheckGraHeaderFields(h, true, describable ? static_cast<std::int32_t>(end) : -1)) {
    case GraRefusal::kNone: break;
    case GraRefusal::kSize: return Fail(GraLoadProblem::kSize, h.width, h.height);
    case GraRefusal::kFlagsOffset: return Fail(GraLoadProblem::kFlagsOffset, h.flagsOffset, kGraFlagsOffset);
    case GraRefusal::kDeltasOffset:
      return Fail(GraLoadProblem::kDeltasOffset, h.deltasOffset,
                  kGraFlagsOffset + std::int64_t{GraFlagsSize(static_cast<std::uint32_t>(h.width),
                                                               static_cast<std::uint32_t>(h.height))});
    case GraRefusal::kNegativeSection:
      // Reports the delta section's size if both are negative.
      return Fail(GraLoadProblem::kNegativeSection, h.deltasSize < 0 ? h.deltasSize : h.literalsSize);
    case GraRefusal::kLiteralsOffset:
      return Fail(GraLoadProblem::kLiteralsOffset, h.literalsOffset, std::int64_t{h.deltasOffset} + h.deltasSize);
    case GraRefusal::kEmptyLiterals:  // head-only mode, not asked for
    case GraRefusal::kDataSize: return Fail(GraLoadProblem::kTooLarge, end);
  }
  // Refused before anything is gathered, where the module refuses it only
  // after the size test: either way nothing the decoder takes.
  if (!LayoutOf(h).Decodable()) return Fail(GraLoadProblem::kTooNarrow, h.width);
  end_ = static_cast<std::uint32_t>(end);
  hasHeader_ = true;
  return true;
}

bool GraFileLoad::Finish() {
  if (!result_.ok()) return false;
  // The header is still incomplete, so everything received is less than a header's length.
  if (!hasHeader_) return Fail(GraLoadProblem::kShortHeader, static_cast<std::int64_t>(received_));
  if (received_ == end_) return true;
  // The header's end goes first, the received count second: with 1000 and 990 the text says 10
  // bytes early, with 1000 and 1003 it says 3 bytes after the end.
  return Fail(received_ < end_ ? GraLoadProblem::kEndsEarly : GraLoadProblem::kTrailingBytes, end_,
              static_cast<std::int64_t>(received_));
}

// Relies on the header and sections that a successful Finish has confirmed. The caller's buffer
// must hold height rows, rowStride bytes apart, of which 3 * width are written in each.
bool GraFileLoad::DecodeRgb(std::uint8_t* rgb, std::size_t rowStride) {
  const GraLayout layout = LayoutOf(header_);
  // The decoder reads the sections where they were kept, with its row
  // memory right after them.
  GrowingBytes pixels;
  // Both blocks are sized before the decoder gets its pointers, as a later growth could move them.
  // Growing kept_ preserves the sections already in it.
  if (!kept_.Reserve(std::size_t{end_} + layout.rowMemorySize) || !pixels.Reserve(layout.PixelBlockSize()))
    return Fail(GraLoadProblem::kOutOfMemory, header_.width, header_.height);
  GraDecoder decoder(layout, kept_.data() + kGraFlagsOffset, pixels.data());
  decoder.DecodeUntil(layout.pixelCount);
  decoder.SpreadRows();

  // The colour table exactly as the module builds it for the host.
  std::uint8_t info[kBitmapInfoSize];
  // The raw palette is placed inside info first, because ExpandPalette is given only that buffer
  // to work in.
  std::memcpy(info + kRawPaletteOffset, kept_.data() + kGraHeaderSize, kGraPaletteSize);
  ExpandPalette(info);
  const std::uint8_t* const colours = info + kBitmapInfoHeaderSize;  // blue, green, red, 0

  // The pixel block is bottom-up; the rows go out top first.
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    // With a height of 3, output row 0 comes from stored row 2 and output row 2 from stored row 0.
    const std::uint8_t* in = pixels.data() + std::size_t{layout.height - 1 - y} * layout.stride;
    std::uint8_t* out = rgb + y * rowStride;
    for (std::uint32_t x = 0; x < layout.width; ++x, out += 3) {
      // Each colour takes four bytes, so pixel value 5 finds its entry at byte 20; the swap below
      // turns blue, green, red into red, green, blue.
      const std::uint8_t* quad = colours + 4 * in[x];
      out[0] = quad[2];
      out[1] = quad[1];
      out[2] = quad[0];
    }
  }
  return true;
}

}  // namespace spi::desktop
