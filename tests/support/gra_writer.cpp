/*
 * Builds picture files for tests and lets single header fields be replaced by other values.
 * EncodeCodes turns a list of codes into flags and deltas, PictureFromCodes joins these with the
 * literals in a GraPicture, and Serialize writes the header followed by the sections. The header
 * takes its values from Field, which works out sizes and offsets from the sections as they are at
 * that moment, so sections may be edited until then.
 */
#include "tests/support/gra_writer.h"

#include <algorithm>

namespace spi::test {

namespace {

void PutLe(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

void GraPicture::SetColour(int index, std::uint8_t green, std::uint8_t red, std::uint8_t blue) {
  // Entry 2 fills bytes 6 to 8; at() throws for an index outside the palette.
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
  if (const auto& raw = overrides_[static_cast<int>(field)]) return *raw;
  // Uses the real flags section and not Field, so overriding one offset leaves the others
  // unchanged.
  const auto deltasOffset = static_cast<std::int32_t>(kFlagsOffset + flags.size());
  switch (field) {
    case GraField::kWidth:
      return width;
    case GraField::kHeight:
      return height;
    case GraField::kFlagsOffset:
      return kFlagsOffset;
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
  Bytes out;
  PutLe(out, static_cast<std::uint32_t>(Field(GraField::kWidth)), 2);
  PutLe(out, static_cast<std::uint32_t>(Field(GraField::kHeight)), 2);
  for (GraField field : {GraField::kFlagsOffset, GraField::kDeltasOffset, GraField::kDeltasSize,
                         GraField::kLiteralsOffset, GraField::kLiteralsSize})
    PutLe(out, static_cast<std::uint32_t>(Field(field)), 4);
  return out;
}

Bytes GraPicture::Serialize() const {
  Bytes out = Header();
  // Overrides change only what the header says, not where a section lands. No header field counts
  // the trailer.
  for (const Bytes* part : {&palette, &flags, &deltas, &literals, &trailer})
    out.insert(out.end(), part->begin(), part->end());
  return out;
}

GraCodeSections EncodeCodes(int width, const Bytes& codes, const std::vector<std::size_t>& forcedDeltas) {
  GraCodeSections sections;
  // Holds the last code of each column, width / 4 of them, starting at zero. With width 8 the
  // codes 11 22 11 23 (hex) give the deltas 11 22 01 and the flag byte D0: the third code equals
  // the one two places back, so its bit stays clear.
  Bytes row(static_cast<std::size_t>(std::max(width, 0) / 4), 0);
  std::size_t position = 0;
  for (std::size_t group = 0; group < codes.size(); ++group) {
    if (group % 8 == 0) sections.flags.push_back(0);
    // Without a row memory every code byte is its delta.
    const std::uint8_t kept = row.empty() ? 0 : row[position];
    const bool forced = std::find(forcedDeltas.begin(), forcedDeltas.end(), group) != forcedDeltas.end();
    // A forced group whose code is unchanged still sets its flag and stores a delta of 0.
    if (codes[group] != kept || forced) {
      sections.flags.back() = static_cast<std::uint8_t>(sections.flags.back() | (0x80 >> (group % 8)));
      sections.deltas.push_back(static_cast<std::uint8_t>(codes[group] ^ kept));
    }
    if (!row.empty()) {
      row[position] = codes[group];
      position = (position + 1) % row.size();
    }
  }
  return sections;
}

std::size_t LiteralBytesFor(const Bytes& codes) {
  std::size_t bytes = 0;
  // Each zero nibble costs two literal bytes: code 0x00 needs 4, 0x10 needs 2 and 0x12 none.
  for (std::uint8_t code : codes) bytes += ((code >> 4) == 0 ? 2 : 0) + ((code & 15) == 0 ? 2 : 0);
  return bytes;
}

GraPicture PictureFromCodes(std::int16_t width, std::int16_t height, const Bytes& codes, const Bytes& literals,
                            const std::vector<std::size_t>& forcedDeltas) {
  GraPicture picture;
  picture.width = width;
  picture.height = height;
  GraCodeSections sections = EncodeCodes(width, codes, forcedDeltas);
  // One flag byte covers 8 groups of 4 pixels. Too few codes are padded with clear flags, and
  // surplus flags are cut while their deltas stay.
  sections.flags.resize(picture.pixelCount() / 32);
  picture.flags = std::move(sections.flags);
  picture.deltas = std::move(sections.deltas);
  picture.literals = literals;
  return picture;
}

}  // namespace spi::test
