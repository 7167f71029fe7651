// The raw GRA writer: pictures laid out from their parts, well-formed or
// deliberately broken, for the encoder, the tests, the fuzz seeds and the
// benchmarks. The format is described in image/gra_format.h.
//
// A GraPicture holds a picture's parts before they are laid out: size,
// palette and the three coded sections as raw bytes. Serialize() lays them
// out as the format wants (header, palette, flags, deltas, literals) with a
// header whose offsets and sizes follow from the parts, so an unchanged
// picture passes the header check. Malformed pictures replace any header
// field by a raw value (Override) or add bytes after the literal section.
//
// The sections are usually made from code bytes: EncodeCodes turns the code
// byte wanted for each group into the flag bits and delta bytes that make the
// decoder see it, by running the decoder's row memory, and PictureFromCodes
// adds the literal pairs the code bytes ask for.
//
//   GraPicture picture = PictureFromCodes(8, 4, {0x00, 0x10, ...}, {0x10, 0x11, ...});
//   picture.SetColour(0, 0x20, 0x40, 0x60);
//   Bytes file = picture.Serialize();
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/gra_format.h"

namespace spi::authoring {

using Bytes = std::vector<std::uint8_t>;

enum class GraField { kWidth, kHeight, kFlagsOffset, kDeltasOffset, kDeltasSize, kLiteralsOffset, kLiteralsSize };

struct GraPicture {
  std::int16_t width = 0, height = 0;
  Bytes palette = Bytes(kGraPaletteSize, 0);  // 256 entries stored green, red, blue
  Bytes flags, deltas, literals;
  Bytes trailer;  // after the literal section: bytes the header does not count

  // Palette entry `index` as stored.
  void SetColour(int index, std::uint8_t green, std::uint8_t red, std::uint8_t blue);
  // Stores `value` in place of the field's consistent value.
  GraPicture& Override(GraField field, std::int32_t value);

  // The value stored for a field: the override if there is one, else what
  // the parts give (the section sizes, and offsets that follow them).
  std::int32_t Field(GraField field) const;
  Bytes Header() const;     // 24 bytes, little-endian
  Bytes Serialize() const;  // the whole picture
  std::size_t pixelCount() const { return static_cast<std::size_t>(width) * height; }

 private:
  std::optional<std::int32_t> overrides_[7];
};

// Flag bits and delta bytes for one code byte per group, in group order,
// against the row memory of width / 4 code bytes, all zero at the start: a
// group whose code byte equals the row memory's gets a clear bit, any other
// a set bit with the XOR of the two as its delta. Groups listed in
// forcedDeltas get a set bit even when their code byte is kept (delta 0).
// flags gets one bit for every group, rounded up to whole bytes.
struct GraCodeSections {
  Bytes flags, deltas;
};
GraCodeSections EncodeCodes(int width, const Bytes& codes, const std::vector<std::size_t>& forcedDeltas = {});

// Literal bytes that a sequence of code bytes takes: 4 for code 0, else 2
// for each nibble 0.
std::size_t LiteralBytesFor(const Bytes& codes);

// A picture of the given code bytes (one per group, ceil(width * height / 4)
// of them) and literal section. When width * height is not a multiple of 32,
// the flag section keeps only the width * height / 32 bytes the header
// allows, and the decoder takes the last groups' flag bits from the byte
// after it; such pictures are laid out by hand in the tests that need them.
GraPicture PictureFromCodes(std::int16_t width, std::int16_t height, const Bytes& codes, const Bytes& literals,
                            const std::vector<std::size_t>& forcedDeltas = {});

}  // namespace spi::authoring
