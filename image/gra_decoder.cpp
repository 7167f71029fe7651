#include "image/gra_decoder.h"

#include <cstring>

namespace spi {

namespace {

constexpr std::uint32_t kPixelsPerGroup = 4;
constexpr std::uint32_t kGroupsPerBlock = 8;  // one flag byte
constexpr std::uint32_t kBlockPixels = kPixelsPerGroup * kGroupsPerBlock;
// The fast loop handles a block's row-memory positions as distinct bytes.
constexpr std::uint32_t kFastMinRowMemory = kGroupsPerBlock;

// Literal bytes that a group of each code byte takes.
struct LiteralCounts {
  std::uint8_t bytes[256];
  constexpr LiteralCounts() : bytes() {
    for (unsigned code = 0; code < 256; ++code)
      bytes[code] = static_cast<std::uint8_t>(((code >> 4) == 0 ? 2 : 0) + ((code & 15) == 0 ? 2 : 0));
  }
};
constexpr LiteralCounts kLiteralBytes;

void PutLe16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::uint8_t* at, std::uint32_t value) {
  PutLe16(at, value);
  PutLe16(at + 2, value >> 16);
}

// Set bits of a flag byte: the delta bytes its groups take.
struct BitCounts {
  std::uint8_t count[256];
  constexpr BitCounts() : count() {
    for (unsigned bits = 0; bits < 256; ++bits)
      for (unsigned rest = bits; rest != 0; rest &= rest - 1) ++count[bits];
  }
};
constexpr BitCounts kBitCounts;

std::uint32_t PopCount(std::uint8_t bits) { return kBitCounts.count[bits]; }

}  // namespace

GraLayout LayoutOf(const GraHeader& header) {
  GraLayout layout;
  layout.width = static_cast<std::uint32_t>(header.width);
  layout.height = static_cast<std::uint32_t>(header.height);
  layout.pixelCount = layout.width * layout.height;
  layout.rowMemorySize = layout.width / 4;
  layout.stride = (layout.width + 3) & ~3u;
  layout.flagsSize = static_cast<std::uint32_t>(header.deltasOffset - header.flagsOffset);
  layout.deltasSize = static_cast<std::uint32_t>(header.deltasSize);
  layout.literalsSize = static_cast<std::uint32_t>(header.literalsSize);
  return layout;
}

void WriteBitmapInfoHeader(const GraLayout& layout, std::uint8_t* block) {
  std::memset(block, 0, kBitmapInfoHeaderSize);
  PutLe32(block + 0, kBitmapInfoHeaderSize);     // biSize
  PutLe32(block + 4, layout.width);              // biWidth
  PutLe32(block + 8, layout.height);             // biHeight: positive, bottom-up
  PutLe16(block + 12, 1);                        // biPlanes
  PutLe16(block + 14, 8);                        // biBitCount
  PutLe32(block + 20, layout.PixelBlockSize());  // biSizeImage; biCompression 0 = BI_RGB
  PutLe32(block + 32, kBitmapColours);           // biClrUsed
}

void ExpandPalette(std::uint8_t* block) {
  // Entry i's four output bytes end at 44 + 4i, before entry i + 1's input
  // at 299 + 3i; the last entries overlap their own input, so each entry is
  // taken before it is written.
  for (std::uint32_t i = 0; i < kBitmapColours; ++i) {
    const std::uint8_t* raw = block + kRawPaletteOffset + 3 * i;
    const std::uint8_t green = raw[0], red = raw[1], blue = raw[2];
    std::uint8_t* quad = block + kBitmapInfoHeaderSize + 4 * i;
    quad[0] = blue;
    quad[1] = green;
    quad[2] = red;
    quad[3] = 0;
  }
}

GraDecoder::GraDecoder(const GraLayout& layout, std::uint8_t* work, std::uint8_t* pixels, GraLoop loop)
    : data_(work),
      dataSize_(layout.DataSize()),
      row_(work + layout.DataSize()),
      rowSize_(layout.rowMemorySize),
      pixels_(pixels),
      pixelCount_(layout.pixelCount),
      width_(layout.width),
      height_(layout.height),
      stride_(layout.stride),
      loop_(loop),
      flagAt_(0),
      deltaAt_(layout.flagsSize),
      literalAt_(layout.flagsSize + layout.deltasSize) {
  std::memset(row_, 0, rowSize_);
  for (unsigned nibble = 0; nibble < 16; ++nibble)
    back_[nibble] = 2 * (kGraDistances[nibble].perU * rowSize_ + kGraDistances[nibble].pairs);
  std::uint32_t farthest = 0;
  for (std::uint32_t back : back_) farthest = back > farthest ? back : farthest;
  for (unsigned code = 0; code < 256; ++code) {
    const unsigned high = code >> 4, low = code & 15u;
    GraCodePlan& plan = plans_[code];
    plan.back0 = back_[high];
    plan.literalMask0 = high == 0 ? ~std::uintptr_t{0} : 0;
    plan.literalMask1 = low == 0 ? ~std::uintptr_t{0} : 0;
    plan.literalAt1 = high == 0 ? 2 : 0;
    plan.literalBytes = static_cast<std::uint8_t>(kLiteralBytes.bytes[code]);
    // A second pair that repeats the first reads the first one's source,
    // which is written already: the literal just taken, or the copy's.
    plan.back1 = back_[low];
    if (low == 1 && high == 0) plan.literalMask1 = ~std::uintptr_t{0}, plan.literalAt1 = 0;
    if (low == 1 && high != 0) plan.back1 = back_[high] + 2;
  }
  fastFrom_ = rowSize_ >= kFastMinRowMemory ? farthest : UINT32_MAX;
}

void GraDecoder::DecodeUntil(std::uint32_t offset) {
  const std::uint32_t limit = offset < pixelCount_ ? offset : pixelCount_;
  while (at_ < limit) {
    if (loop_ == GraLoop::kFast && mask_ == 0 && at_ >= fastFrom_) {
      FastBlocks(limit);
      if (at_ >= limit) return;
    }
    // Up to the next flag byte, where the fast loop can try again.
    do CheckedGroup();
    while (at_ < limit && mask_ != 0);
  }
}

// ---- the checked loop: every read and copy tested ----

void GraDecoder::CheckedGroup() {
  if (mask_ == 0) {
    flagByte_ = DataByte(flagAt_++);
    mask_ = 0x80;
  }
  const std::uint8_t delta = (flagByte_ & mask_) != 0 ? DataByte(deltaAt_++) : 0;
  mask_ = static_cast<std::uint8_t>(mask_ >> 1);
  const auto code = static_cast<std::uint8_t>(delta ^ row_[position_]);
  row_[position_] = code;
  if (++position_ == rowSize_) position_ = 0;
  CheckedPair(code >> 4);
  CheckedPair(code & 15u);
}

void GraDecoder::CheckedPair(unsigned nibble) {
  std::uint8_t pair[2] = {0, 0};
  if (nibble == 0) {
    pair[0] = DataByte(literalAt_);
    pair[1] = DataByte(literalAt_ + 1);
    literalAt_ += 2;
  } else if (at_ < pixelCount_ && at_ >= back_[nibble]) {
    // at_ < n, so the source pair, two bytes or more before it, exists.
    pair[0] = pixels_[at_ - back_[nibble]];
    pair[1] = pixels_[at_ - back_[nibble] + 1];
  }
  if (at_ < pixelCount_) pixels_[at_] = pair[0];
  if (at_ + 1 < pixelCount_) pixels_[at_ + 1] = pair[1];
  at_ += 2;
}

// ---- the fast loop: spans of blocks proven to stay in range ----
//
// A block is the eight groups of one flag byte. The fast loop works out the
// code bytes of a span of blocks first, block by block, and takes a block
// into the span only when its flag byte, its delta bytes and the literal
// bytes its code bytes ask for all lie inside the data and its pixels before
// n; from fastFrom_ on every copy source lies at or after the first pixel.
// A block that is not taken changes nothing. The pixels of the span are then
// written with no test at all, runs of one code byte as whole copies.

namespace {

std::uint16_t Load16(const std::uint8_t* at) {
  std::uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void Store16(std::uint8_t* at, std::uint16_t value) { std::memcpy(at, &value, sizeof value); }

std::uint64_t Load64(const std::uint8_t* at) {
  std::uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
// Code bytes worked out ahead of the pixels, at most.
constexpr std::uint32_t kSpanGroups = 512;
// Shorter runs of one code byte are cheaper group by group.
constexpr std::uint32_t kShortestRun = 8;

// The host's 64-bit word whose bytes alternate two 0xFF and two 0x00: the
// first pairs of two groups.
std::uint64_t FirstPairsMask() {
  const std::uint8_t bytes[8] = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  return Load64(bytes);
}

// Literal bytes that the eight code bytes of a word ask for: two for each
// nibble 0. Each half's count of nonzero nibbles (at most 8) is summed by a
// multiplication into its top nibble.
std::uint32_t LiteralBytes(std::uint64_t codes) {
  const std::uint64_t low3 = 0x7777777777777777u;
  const std::uint64_t nonzero = (((codes & low3) + low3) | codes) & ~low3;  // top bit of each nonzero nibble
  const auto half0 = static_cast<std::uint32_t>(nonzero >> 3), half1 = static_cast<std::uint32_t>(nonzero >> 35);
  const std::uint32_t count = ((half0 * 0x11111111u) >> 28) + ((half1 * 0x11111111u) >> 28);
  return 2 * (16 - count);
}

// One group by its plan: returns the literal cursor after it. Most groups
// copy both pairs; a group with a literal pair picks each source by a mask
// rather than a branch, since code bytes change too often to predict.
inline const std::uint8_t* EmitGroup(std::uint8_t* out, const std::uint8_t* literal, const GraCodePlan& plan) {
  const std::uintptr_t copy0 = reinterpret_cast<std::uintptr_t>(out - plan.back0);
  const std::uintptr_t copy1 = reinterpret_cast<std::uintptr_t>(out + 2 - plan.back1);
  const std::uintptr_t from0 = copy0 + ((reinterpret_cast<std::uintptr_t>(literal) - copy0) & plan.literalMask0);
  const std::uintptr_t from1 =
      copy1 + ((reinterpret_cast<std::uintptr_t>(literal + plan.literalAt1) - copy1) & plan.literalMask1);
  const std::uint16_t pair0 = Load16(reinterpret_cast<const std::uint8_t*>(from0));
  const std::uint16_t pair1 = Load16(reinterpret_cast<const std::uint8_t*>(from1));
  Store16(out, pair0);
  Store16(out + 2, pair1);
  return literal + plan.literalBytes;
}

// `length` bytes at `out` copied from `back` bytes before, in increasing
// order, as pair copies would: a source that the copy itself writes repeats.
void CopyBack(std::uint8_t* out, std::uint32_t back, std::uint32_t length) {
  while (length > 0) {
    const std::uint32_t chunk = back < length ? back : length;
    std::memcpy(out, out - back, chunk);
    out += chunk;
    length -= chunk;
    back += chunk;  // the bytes just written repeat the pattern too
  }
}

}  // namespace

void GraDecoder::FastBlocks(std::uint32_t limit) {
  std::uint8_t codes[kSpanGroups];
  while (at_ + kBlockPixels <= pixelCount_ && at_ + kBlockPixels - kPixelsPerGroup < limit) {
    const std::uint32_t groups = TakeCodes(limit, codes);
    if (groups == 0) return;
    EmitSpan(codes, groups);
  }
}

// The cursors and buffers are taken into locals: every byte written through
// a pointer could otherwise be a member, and reload them all.
std::uint32_t GraDecoder::TakeCodes(std::uint32_t limit, std::uint8_t* codes) {
  const std::uint8_t* const data = data_;
  const std::uint32_t dataSize = dataSize_, rowSize = rowSize_;
  std::uint8_t* const row = row_;
  auto room = [dataSize](std::uint32_t at) { return at < dataSize ? dataSize - at : 0; };
  std::uint32_t blocks = (pixelCount_ - at_) / kBlockPixels;
  const std::uint32_t starting = (limit - at_ + kPixelsPerGroup - 1) / kPixelsPerGroup / kGroupsPerBlock;
  if (starting < blocks) blocks = starting;
  if (room(flagAt_) < blocks) blocks = room(flagAt_);
  if (kSpanGroups / kGroupsPerBlock < blocks) blocks = kSpanGroups / kGroupsPerBlock;
  std::uint32_t deltaAt = deltaAt_, position = position_;
  std::uint32_t deltaRoom = room(deltaAt), literalRoom = room(literalAt_);
  const std::uint8_t* const flags = data + flagAt_;

  std::uint32_t taken = 0;
  for (; taken < blocks; ++taken, codes += kGroupsPerBlock) {
    const std::uint8_t flagByte = flags[taken];
    if (flagByte == 0 && position + kGroupsPerBlock <= rowSize) {
      // Eight kept code bytes: the row memory stays as it is.
      const std::uint64_t kept = Load64(row + position);
      const std::uint32_t literals = LiteralBytes(kept);
      if (literals > literalRoom) break;
      std::memcpy(codes, &kept, sizeof kept);
      literalRoom -= literals;
      position = position + kGroupsPerBlock == rowSize ? 0 : position + kGroupsPerBlock;
      continue;
    }
    const std::uint32_t deltaCount = PopCount(flagByte);
    if (deltaCount > deltaRoom) break;
    std::uint32_t positions[kGroupsPerBlock];
    std::uint32_t literals = 0;
    unsigned bits = flagByte;
    for (std::uint32_t i = 0, at = position, delta = deltaAt; i < kGroupsPerBlock; ++i, bits <<= 1) {
      const unsigned set = (bits >> 7) & 1u;
      // delta <= dataSize, inside the work buffer; unused when not set.
      const auto code = static_cast<std::uint8_t>(row[at] ^ (data[delta] & (0u - set)));
      codes[i] = code;
      literals += kLiteralBytes.bytes[code];
      delta += set;
      positions[i] = at;
      at = at + 1 == rowSize ? 0 : at + 1;
    }
    if (literals > literalRoom) break;
    literalRoom -= literals;
    for (std::uint32_t i = 0; i < kGroupsPerBlock; ++i) row[positions[i]] = codes[i];
    position = positions[kGroupsPerBlock - 1] + 1 == rowSize ? 0 : positions[kGroupsPerBlock - 1] + 1;
    deltaAt += deltaCount;
    deltaRoom -= deltaCount;
  }
  flagAt_ += taken;
  deltaAt_ = deltaAt;
  position_ = position;
  return taken * kGroupsPerBlock;
}

void GraDecoder::EmitSpan(const std::uint8_t* codes, std::uint32_t groups) {
  const GraCodePlan* const plans = plans_;
  std::uint8_t* out = pixels_ + at_;
  const std::uint8_t* literal = data_ + literalAt_;
  for (std::uint32_t i = 0; i < groups;) {
    if (i % kGroupsPerBlock == 0) {
      // A block of one code byte may start a run worth copying whole.
      const std::uint8_t code = codes[i];
      const std::uint64_t word = code * kEveryByte;
      if (Load64(codes + i) == word) {
        std::uint32_t run = kGroupsPerBlock;
        while (i + run + kGroupsPerBlock <= groups && Load64(codes + i + run) == word) run += kGroupsPerBlock;
        while (i + run < groups && codes[i + run] == code) ++run;
        const std::uint8_t* after = BulkRun(out, literal, code, run * kPixelsPerGroup);
        if (after != nullptr) {
          literal = after;
          out += run * kPixelsPerGroup;
          i += run;
          continue;
        }
      }
      for (std::uint32_t end = i + kGroupsPerBlock; i < end; ++i, out += kPixelsPerGroup)
        literal = EmitGroup(out, literal, plans[codes[i]]);
      continue;
    }
    literal = EmitGroup(out, literal, plans[codes[i]]);
    out += kPixelsPerGroup;
    ++i;
  }
  literalAt_ = static_cast<std::uint32_t>(literal - data_);
  at_ += groups * kPixelsPerGroup;
  fastPixels_ += groups * kPixelsPerGroup;
}

// `length` bytes of groups of one code byte, as whole copies: returns the
// literal cursor after them, or null, having written nothing, for a code
// byte without such a form.
const std::uint8_t* GraDecoder::BulkRun(std::uint8_t* out, const std::uint8_t* literal, std::uint8_t code,
                                        std::uint32_t length) const {
  const unsigned high = code >> 4, low = code & 15u;
  if (code == 0) {
    std::memcpy(out, literal, length);
    return literal + length;
  }
  if (high == low) {
    // Both pairs from one distance: a copy from that far back, repeating
    // itself where it is longer than the distance.
    CopyBack(out, back_[high], length);
  } else if (code == 0x12 || code == 0x21) {
    // 12: both pairs repeat the pair before; 21: the first takes the pair
    // two back and the second repeats it, so every later pair is that one.
    std::memcpy(out, out - back_[high], 2);
    CopyBack(out + 2, 2, length - 2);
  } else if (high >= 3 && low >= 3) {
    // Two distances of at least eight bytes: two groups at a time, each
    // word's first pairs from one source and second pairs from the other.
    const std::uint64_t firstPairs = FirstPairsMask();
    std::uint32_t done = 0;
    for (; done + 8 <= length; done += 8) {
      const std::uint64_t word =
          (Load64(out + done - back_[high]) & firstPairs) | (Load64(out + done - back_[low]) & ~firstPairs);
      std::memcpy(out + done, &word, sizeof word);
    }
    if (done < length) {  // an odd group at the end
      std::memcpy(out + done, out + done - back_[high], 2);
      std::memcpy(out + done + 2, out + done + 2 - back_[low], 2);
    }
  } else {
    return nullptr;
  }
  return literal;
}

void GraDecoder::SpreadRows() {
  if (stride_ == width_) return;
  // From the last row to the first: each row moves up to its place, which
  // lies at or beyond the rows still to move, and its padding lies beyond
  // them as well.
  for (std::uint32_t row = height_; row-- > 0;) {
    std::memmove(pixels_ + row * stride_, pixels_ + row * width_, width_);
    std::memset(pixels_ + row * stride_ + width_, 0, stride_ - width_);
  }
}

GraPacing PaceGra(const GraLayout& layout) {
  GraPacing pacing;
  pacing.pixelCount = layout.pixelCount;
  pacing.interval = layout.pixelCount / 32;
  if ((layout.WorkSize() >> 1) < 32 || pacing.interval == 0) {
    pacing.stepCount = static_cast<std::int32_t>(layout.pixelCount);
    pacing.interval = 1;
  }
  return pacing;
}

}  // namespace spi
