/*
 * Lays out a GRA picture from its parts and codes the per-group code bytes into flag bits and
 * deltas. PictureFromCodes runs EncodeCodes and stores the sections in a GraPicture; Serialize
 * then joins them behind a header built field by field. Offsets and sizes are worked out when
 * asked for, so the parts may change until Serialize is called.
 */
#include "authoring/gra_writer.h"

#include <algorithm>

#include "common/little_endian.h"

namespace spi::authoring {

// at() throws std::out_of_range when the three bytes of the entry would lie beyond the palette.
void GraPicture::SetColour(int index, std::uint8_t green, std::uint8_t red, std::uint8_t blue) {
  const auto at = static_cast<std::size_t>(index) * 3;
  palette.at(at) = green;
  palette.at(at + 1) = red;
  palette.at(at + 2) = blue;
}

GraPicture& GraPicture::Override(GraField field, std::int32_t value) {
  overrides_[static_cast<int>(field)] = value;
  return *this;
}

std::int32_t GraPicture::Field(GraField field) const {
  // An optional tells "not overridden" from a forced 0, so every value can be stored.
  if (const auto& raw = overrides_[static_cast<int>(field)]) return *raw;
  // Only the flag and delta lengths move the later offsets: the palette's length is taken as fixed
  // and the trailer is not counted.
  const auto deltasOffset = static_cast<std::int32_t>(kGraFlagsOffset + flags.size());
  switch (field) {
    case GraField::kWidth:
      return width;
    case GraField::kHeight:
      return height;
    case GraField::kFlagsOffset:
      return kGraFlagsOffset;
    case GraField::kDeltasOffset:
      return deltasOffset;
    case GraField::kDeltasSize:
      return static_cast<std::int32_t>(deltas.size());
    case GraField::kLiteralsOffset:
      return deltasOffset + static_cast<std::int32_t>(deltas.size());
    case GraField::kLiteralsSize:
      return static_cast<std::int32_t>(literals.size());
  }
  return 0;
}

Bytes GraPicture::Header() const {
  Bytes out(kGraHeaderSize);
  // The cast keeps the bit pattern, so an override of -1 is stored as all one bits.
  auto raw = [this](GraField field) { return static_cast<std::uint32_t>(Field(field)); };
  WriteLe16(out.data() + kGraWidthAt, raw(GraField::kWidth));
  WriteLe16(out.data() + kGraHeightAt, raw(GraField::kHeight));
  WriteLe32(out.data() + kGraFlagsOffsetAt, raw(GraField::kFlagsOffset));
  WriteLe32(out.data() + kGraDeltasOffsetAt, raw(GraField::kDeltasOffset));
  WriteLe32(out.data() + kGraDeltasSizeAt, raw(GraField::kDeltasSize));
  WriteLe32(out.data() + kGraLiteralsOffsetAt, raw(GraField::kLiteralsOffset));
  WriteLe32(out.data() + kGraLiteralsSizeAt, raw(GraField::kLiteralsSize));
  return out;
}

Bytes GraPicture::Serialize() const {
  Bytes out = Header();
  // This order must match the offsets that Field computes.
  for (const Bytes* part : {&palette, &flags, &deltas, &literals, &trailer})
    out.insert(out.end(), part->begin(), part->end());
  return out;
}

GraCodeSections EncodeCodes(int width, const Bytes& codes, const std::vector<std::size_t>& forcedDeltas) {
  GraCodeSections sections;
  Bytes row(GraRowMemorySize(static_cast<std::uint32_t>(std::max(width, 0))), 0);
  std::size_t position = 0;
  for (std::size_t group = 0; group < codes.size(); ++group) {
    if (group % kGraGroupsPerFlagByte == 0) sections.flags.push_back(0);
    // Without a row memory every code byte is its delta.
    const std::uint8_t kept = row.empty() ? 0 : row[position];
    const bool forced = std::find(forcedDeltas.begin(), forcedDeltas.end(), group) != forcedDeltas.end();
    // With width 8 the row memory has two bytes. Codes 0x10, 0x00, 0x12, 0x00 set the flags of
    // groups 0 and 2 and give the deltas 0x10 and 0x02, the latter being 0x12 XOR the 0x10 kept
    // from group 0.
    if (codes[group] != kept || forced) {
      sections.flags.back() = static_cast<std::uint8_t>(sections.flags.back() | GraFlagBit(static_cast<std::uint32_t>(group)));
      sections.deltas.push_back(static_cast<std::uint8_t>(codes[group] ^ kept));
    }
    // The position advances for kept groups too, so each group is compared with the one directly
    // before it in the same column.
    if (!row.empty()) {
      row[position] = codes[group];
      position = (position + 1) % row.size();
    }
  }
  return sections;
}

// Codes 0x00, 0x10 and 0x12 take 4 + 2 + 0 = 6 bytes.
std::size_t LiteralBytesFor(const Bytes& codes) {
  std::size_t bytes = 0;
  for (std::uint8_t code : codes) bytes += GraLiteralBytes(code);
  return bytes;
}

GraPicture PictureFromCodes(std::int16_t width, std::int16_t height, const Bytes& codes, const Bytes& literals,
                            const std::vector<std::size_t>& forcedDeltas) {
  GraPicture picture;
  picture.width = width;
  picture.height = height;
  GraCodeSections sections = EncodeCodes(width, codes, forcedDeltas);
  // Also pads with zero bytes when there are too few codes; clear bits ask for no delta. The
  // deltas are not cut along with the flags.
  sections.flags.resize(GraFlagsSize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
  picture.flags = std::move(sections.flags);
  picture.deltas = std::move(sections.deltas);
  picture.literals = literals;
  return picture;
}

}  // namespace spi::authoring
