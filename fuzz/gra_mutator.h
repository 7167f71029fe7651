// A structure-aware mutator for fuzz inputs that end in a GRA picture.
//
// A byte-level mutation that changes a picture's length breaks the header's
// offset sums, and almost every mutated picture is then refused by the
// header check before the decoder sees it. This mutator takes the picture
// apart into its pieces (size, palette, flags, deltas, literals), changes the
// size, one section, or the code bytes that the flags and deltas spell, and
// then, most of the time, lays it out again with a header whose sums follow
// from the pieces (authoring/gra_writer), so that most inputs reach the
// decoder deep. The rest keep a broken field or a length that no longer
// agrees, so the refusals stay exercised.
//
// The code-byte mutations decode the flags and deltas into one code byte per
// group (the row memory of gra_format.h), change a run of them, and encode
// them back: runs of one code byte across whole flag bytes, the row above
// repeated, a single group changed. They are what reaches the fast loop's
// whole-run forms, which random flag and delta bytes almost never spell.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "authoring/gra_writer.h"
#include "fuzz/gra_oracle.h"
#include "image/gra_format.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace spi::fuzz {

using authoring::GraField;
using authoring::GraPicture;

// The pieces of the picture that starts at `data`, split where its header
// says, each section cut to the bytes there are (a negative or too large
// size takes what is left). A width or height of 0 or less becomes its
// magnitude, at least 1, so that the flag section has a length; a height
// whose flag section would be far longer than `limit` is halved until it is
// not.
inline GraPicture SplitGra(const std::uint8_t* data, std::size_t size, std::size_t limit = 1u << 20) {
  const GraFields f = ReadGraFields(data, size);
  GraPicture picture;
  picture.width = static_cast<std::int16_t>(std::max(1, std::min(kGraMaxDimension, std::abs(f.width))));
  picture.height = static_cast<std::int16_t>(std::max(1, std::min(kGraMaxDimension, std::abs(f.height))));
  for (std::size_t i = 0; i < kGraPaletteSize && kGraHeaderSize + i < size; ++i)
    picture.palette[i] = data[kGraHeaderSize + i];
  const std::size_t bodyAt = kGraHeaderSize + kGraPaletteSize;
  const std::uint8_t* body = data + std::min(size, bodyAt);
  const std::size_t bodySize = size > bodyAt ? size - bodyAt : 0;
  auto flagsOf = [&] {
    return GraFlagsSize(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height));
  };
  while (picture.height > 1 && flagsOf() > limit) picture.height = static_cast<std::int16_t>(picture.height / 2);
  const std::size_t flags = flagsOf();
  const std::size_t flagsTaken = std::min(flags, bodySize);
  picture.flags.assign(body, body + flagsTaken);
  picture.flags.resize(flags, 0);
  const std::size_t left = bodySize - flagsTaken;
  const std::size_t deltas = f.deltasSize < 0 ? left : std::min<std::size_t>(static_cast<std::size_t>(f.deltasSize), left);
  picture.deltas.assign(body + flagsTaken, body + flagsTaken + deltas);
  picture.literals.assign(body + flagsTaken + deltas, body + bodySize);
  return picture;
}

// One code byte per group as the decoder derives them from the flags and
// deltas (a flag bit past the flag section reads as clear, a delta past the
// delta section as 0).
inline std::vector<std::uint8_t> CodesOf(const GraPicture& picture) {
  const std::size_t groups = (picture.pixelCount() + kGraPixelsPerGroup - 1) / kGraPixelsPerGroup;
  const std::uint32_t u = GraRowMemorySize(static_cast<std::uint32_t>(picture.width));
  std::vector<std::uint8_t> codes(groups), row(u, 0);
  std::size_t delta = 0, position = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t flagByte = g / kGraGroupsPerFlagByte;
    const bool set = flagByte < picture.flags.size() && (picture.flags[flagByte] & GraFlagBit(static_cast<std::uint32_t>(g)));
    const std::uint8_t d = set && delta < picture.deltas.size() ? picture.deltas[delta] : 0;
    delta += set;
    const std::uint8_t kept = u == 0 ? 0 : row[position];
    codes[g] = GraCodeByte(kept, set, d);
    if (u != 0) {
      row[position] = codes[g];
      position = position + 1 == u ? 0 : position + 1;
    }
  }
  return codes;
}

class GraMutator {
 public:
  // prefix: control bytes before the picture, which the mutator changes only
  // now and then, byte by byte, keeping their count.
  GraMutator(std::size_t prefix, unsigned seed) : prefix_(prefix), rng_(seed) {}

  std::size_t Mutate(std::uint8_t* data, std::size_t size, std::size_t maxSize) {
    if (size < prefix_ || maxSize <= prefix_ + kGraHeaderSize + kGraPaletteSize)
      return LLVMFuzzerMutate(data, size, maxSize);
    std::uint8_t* gra = data + prefix_;
    const std::size_t graSize = size - prefix_, graMax = maxSize - prefix_;
    switch (Below(16)) {
      case 0:
      case 1:
      case 2: {  // bytes anywhere, then usually the header mended
        const std::size_t changed = LLVMFuzzerMutate(data, size, maxSize);
        if (changed < prefix_ || Below(4) == 0) return changed;
        return prefix_ + Lay(SplitGra(data + prefix_, changed - prefix_, graMax), data + prefix_, graMax);
      }
      case 3: {  // the control bytes
        if (prefix_ == 0) break;
        data[Below(static_cast<std::uint32_t>(prefix_))] = static_cast<std::uint8_t>(rng_());
        return size;
      }
      case 4:  // a broken header field, nothing mended
        BreakField(gra, graSize);
        return size;
      default:
        break;
    }
    GraPicture picture = SplitGra(gra, graSize, graMax);
    switch (Below(8)) {
      case 0:
        Resize(picture, graMax);
        break;
      case 1:
      case 2:
        MutateSection(picture, graMax);
        break;
      case 3:
      case 4:
      case 5:
        MutateCodes(picture);
        break;
      case 6:  // the palette
        picture.palette[Below(kGraPaletteSize)] = static_cast<std::uint8_t>(rng_());
        break;
      default:  // sections longer than the picture needs, or shorter
        AddOrCut(Below(2) == 0 ? picture.deltas : picture.literals);
        break;
    }
    std::size_t laid = Lay(picture, gra, graMax);
    if (Below(16) == 0) BreakField(gra, laid);
    return prefix_ + laid;
  }

 private:
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  // The picture laid out at `out` with consistent sums, its literal section
  // (then height) cut to fit `maxSize`; returns its size.
  std::size_t Lay(GraPicture picture, std::uint8_t* out, std::size_t maxSize) {
    const std::size_t fixed = kGraHeaderSize + kGraPaletteSize;
    while (picture.height > 1 && fixed + picture.flags.size() > maxSize) {
      picture.height = static_cast<std::int16_t>(picture.height / 2);
      picture.flags.resize(GraFlagsSize(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height)));
    }
    while (picture.width > 1 && fixed + picture.flags.size() > maxSize) {
      picture.width = static_cast<std::int16_t>(picture.width / 2);
      picture.flags.resize(GraFlagsSize(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height)));
    }
    const std::size_t room = maxSize - fixed - picture.flags.size();
    if (picture.deltas.size() > room) picture.deltas.resize(room);
    if (picture.literals.size() > room - picture.deltas.size()) picture.literals.resize(room - picture.deltas.size());
    const Bytes bytes = picture.Serialize();
    std::memcpy(out, bytes.data(), bytes.size());
    return bytes.size();
  }

  // A new width or height: the small ones around the group and flag-byte
  // sizes, narrow ones without a row memory, and large ones.
  void Resize(GraPicture& picture, std::size_t maxSize) {
    static const std::int16_t kSizes[] = {1,  2,  3,  4,  5,  6,   7,   8,   9,   12,   15,   16,   17,   24,   31, 32,
                                          33, 36, 40, 63, 64, 65,  96,  100, 128, 255,  256,  257,  640,  1000, 4095, 8192, 32767};
    std::int16_t value = kSizes[Below(sizeof kSizes / sizeof kSizes[0])];
    if (Below(4) == 0) value = static_cast<std::int16_t>(1 + Below(static_cast<std::uint32_t>(kGraMaxDimension)));
    (Below(2) == 0 ? picture.width : picture.height) = value;
    auto flags = [&] {
      return GraFlagsSize(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height));
    };
    // Mostly pictures of up to 16 Ki pixels (512 flag bytes), which decode
    // in well under a millisecond: larger ones teach the fast loop little
    // more and cost many times more an input.
    const std::size_t largest = Below(16) == 0 ? maxSize : std::min<std::size_t>(maxSize, 512);
    while (picture.height > 1 && flags() > largest) picture.height = static_cast<std::int16_t>(picture.height / 2);
    picture.flags.resize(flags(), 0);  // Lay narrows it further if it still does not fit
  }

  void MutateSection(GraPicture& picture, std::size_t maxSize) {
    Bytes& section = Below(3) == 0 ? picture.flags : Below(2) == 0 ? picture.deltas : picture.literals;
    if (section.empty()) section.push_back(static_cast<std::uint8_t>(rng_()));
    const std::size_t kept = section.size();
    const std::size_t limit = std::max(kept, std::min<std::size_t>(maxSize, std::max<std::size_t>(2 * kept + 64, 4096)));
    section.resize(limit);
    section.resize(LLVMFuzzerMutate(section.data(), kept, limit));
    if (&section == &picture.flags)  // the flag section's length is the picture's size
      section.resize(GraFlagsSize(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height)), 0);
  }

  void AddOrCut(Bytes& section) {
    const std::size_t change = 1 + Below(Below(2) == 0 ? 8 : 4096);
    if (Below(2) == 0 && !section.empty()) {
      section.resize(section.size() > change ? section.size() - change : 0);
    } else {
      const std::uint8_t fill = static_cast<std::uint8_t>(Below(3) == 0 ? 0 : rng_());
      for (std::size_t i = 0; i < change; ++i) section.push_back(Below(2) == 0 ? fill : static_cast<std::uint8_t>(rng_()));
    }
  }

  // Code bytes that matter to the fast loop: literals (00), fills (11, 12,
  // 21, 22), one distance (33 ... FF), two distances (34, 9C, ...), copies
  // from the first rows (F0, 0F), and any.
  std::uint8_t SomeCode() {
    static const std::uint8_t kCodes[] = {0x00, 0x11, 0x12, 0x21, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xCC,
                                          0xFF, 0x34, 0x43, 0x9C, 0xC9, 0x3F, 0xF3, 0xF0, 0x0F, 0x10, 0x01, 0x1F, 0xF1};
    return Below(4) == 0 ? static_cast<std::uint8_t>(rng_()) : kCodes[Below(sizeof kCodes)];
  }

  // Changes the code bytes and encodes them back into flags and deltas; the
  // literal section then usually has exactly the bytes they ask for.
  void MutateCodes(GraPicture& picture) {
    std::vector<std::uint8_t> codes = CodesOf(picture);
    if (codes.empty() || codes.size() > (1u << 18)) return;
    const std::size_t groups = codes.size();
    const std::size_t u = std::max<std::size_t>(GraRowMemorySize(static_cast<std::uint32_t>(picture.width)), 1);
    switch (Below(5)) {
      case 0:
      case 1: {  // a run of one code byte over whole flag bytes
        const std::size_t blocks = (groups + kGraGroupsPerFlagByte - 1) / kGraGroupsPerFlagByte;
        const std::size_t first = Below(static_cast<std::uint32_t>(blocks)) * kGraGroupsPerFlagByte;
        const std::size_t length = (1 + Below(Below(2) == 0 ? 4 : 256)) * kGraGroupsPerFlagByte + (Below(4) == 0 ? Below(8) : 0);
        const std::uint8_t code = SomeCode();
        for (std::size_t g = first; g < std::min(groups, first + length); ++g) codes[g] = code;
        break;
      }
      case 2: {  // the whole picture one code byte, but for the first rows
        const std::uint8_t code = SomeCode(), early = SomeCode();
        const std::size_t firstRows = Below(3) * u * Below(33);
        for (std::size_t g = 0; g < groups; ++g) codes[g] = g < firstRows ? early : code;
        break;
      }
      case 3: {  // rows repeated: every code byte kept from the row above
        const std::size_t from = Below(static_cast<std::uint32_t>(groups));
        for (std::size_t g = from; g < groups && g >= u; ++g) codes[g] = codes[g - u];
        break;
      }
      default:  // a few single groups
        for (int i = 1 + static_cast<int>(Below(4)); i > 0; --i) codes[Below(static_cast<std::uint32_t>(groups))] = SomeCode();
        break;
    }
    std::vector<std::size_t> forced;
    if (Below(8) == 0) forced.push_back(Below(static_cast<std::uint32_t>(groups)));  // a delta of 0
    GraPicture coded = authoring::PictureFromCodes(picture.width, picture.height, codes, {}, forced);
    const std::size_t needed = authoring::LiteralBytesFor(codes);
    Bytes literals = picture.literals;
    const std::uint8_t fill = static_cast<std::uint8_t>(rng_());
    if (Below(8) != 0) literals.resize(needed, fill);          // exactly what the codes take
    else if (Below(2) == 0) literals.resize(needed / 2, fill);  // running out early
    coded.palette = picture.palette;
    coded.literals = std::move(literals);
    picture = std::move(coded);
  }

  // One header field replaced by a near or extreme value.
  void BreakField(std::uint8_t* gra, std::size_t size) {
    if (size < kGraHeaderSize) return;
    static const std::uint32_t kAt[] = {kGraWidthAt,        kGraHeightAt,          kGraFlagsOffsetAt, kGraDeltasOffsetAt,
                                        kGraDeltasSizeAt,   kGraLiteralsOffsetAt,  kGraLiteralsSizeAt};
    const std::uint32_t field = Below(7);
    const std::uint32_t at = kAt[field];
    const bool narrow = field < 2;
    const std::uint32_t now = narrow ? ReadLe16(gra + at) : ReadLe32(gra + at);
    static const std::uint32_t kExtremes[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x7FFFu, 0x8000u, 0xFFFFu};
    std::uint32_t value;
    switch (Below(3)) {
      case 0: value = now + 1; break;
      case 1: value = now - 1; break;
      default: value = kExtremes[Below(sizeof kExtremes / sizeof kExtremes[0])]; break;
    }
    if (narrow) WriteLe16(gra + at, value);
    else WriteLe32(gra + at, value);
  }

  std::size_t prefix_;
  std::minstd_rand rng_;
};

// A crossover of two pictures: one's size and palette, the other's sections
// (cut or padded to the flag section's length), laid out consistently.
inline std::size_t CrossGra(std::size_t prefix, const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b,
                            std::size_t bSize, std::uint8_t* out, std::size_t maxSize, unsigned seed) {
  if (aSize < prefix || bSize < prefix || maxSize < aSize) {
    const std::size_t n = std::min(aSize, maxSize);
    std::memcpy(out, a, n);
    return n;
  }
  std::minstd_rand rng(seed);
  GraPicture first = SplitGra(a + prefix, aSize - prefix, maxSize),
             second = SplitGra(b + prefix, bSize - prefix, maxSize);
  const std::size_t flags = first.flags.size();
  switch (rng() % 3) {
    case 0: first.flags = second.flags; break;
    case 1: first.deltas = second.deltas; break;
    default: first.literals = second.literals; break;
  }
  first.flags.resize(flags, 0);
  std::memcpy(out, a, prefix);
  const Bytes bytes = first.Serialize();
  if (prefix + bytes.size() > maxSize) {
    std::memcpy(out, a, std::min(aSize, maxSize));
    return std::min(aSize, maxSize);
  }
  std::memcpy(out + prefix, bytes.data(), bytes.size());
  return prefix + bytes.size();
}

}  // namespace spi::fuzz

// libFuzzer's mutation and crossover hooks of a target whose inputs are
// `controlBytes` of its own followed by a GRA picture.
#if defined(SPI_LIBFUZZER)
#define SPI_GRA_MUTATION_HOOKS(controlBytes)                                                                        \
  extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,         \
                                                 unsigned seed) {                                                   \
    return spi::fuzz::GraMutator(controlBytes, seed).Mutate(data, size, maxSize);                                   \
  }                                                                                                                 \
  extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b, \
                                                   std::size_t bSize, std::uint8_t* out, std::size_t maxSize,       \
                                                   unsigned seed) {                                                 \
    return spi::fuzz::CrossGra(controlBytes, a, aSize, b, bSize, out, maxSize, seed);                               \
  }
#else
#define SPI_GRA_MUTATION_HOOKS(controlBytes)
#endif
