/*
 * Turns the 24 stored bytes into signed fields, decides whether they describe a picture, and
 * derives the sizes used for decoding. CheckGraHeader reads and parses, then hands the fields to
 * CheckGraHeaderFields, where later tests rely on earlier ones. LayoutOf casts signed fields to
 * unsigned without testing them, so it must come after a passed check.
 */
#include "image/gra_header.h"

#include "common/little_endian.h"
#include "image/gra_bitmap.h"

namespace spi {

namespace {

// The cast keeps the sign: stored bytes FF FF give -1, which the size test refuses, not 65535.
std::int16_t Int16At(const std::uint8_t* bytes) { return static_cast<std::int16_t>(ReadLe16(bytes)); }
std::int32_t Int32At(const std::uint8_t* bytes) { return static_cast<std::int32_t>(ReadLe32(bytes)); }

}  // namespace

GraHeader ParseGraHeader(const std::uint8_t* bytes) {
  GraHeader header;
  header.width = Int16At(bytes + kGraWidthAt);
  header.height = Int16At(bytes + kGraHeightAt);
  header.flagsOffset = Int32At(bytes + kGraFlagsOffsetAt);
  header.deltasOffset = Int32At(bytes + kGraDeltasOffsetAt);
  header.deltasSize = Int32At(bytes + kGraDeltasSizeAt);
  header.literalsOffset = Int32At(bytes + kGraLiteralsOffsetAt);
  header.literalsSize = Int32At(bytes + kGraLiteralsSizeAt);
  return header;
}

GraRefusal CheckGraHeaderFields(const GraHeader& header, bool wholeSource, std::int32_t sourceSize) {
  if (header.width <= 0 || header.height <= 0) return GraRefusal::kSize;
  if (header.flagsOffset != kGraFlagsOffset) return GraRefusal::kFlagsOffset;
  // Two positive 16-bit numbers: the product fits in 31 bits.
  const std::int32_t pixels = std::int32_t{header.width} * header.height;
  // For 640 x 480, 307200 pixels give 9600 flag bytes, so deltasOffset must be 792 + 9600 = 10392.
  if (header.flagsOffset + pixels / kGraPixelsPerFlagByte != header.deltasOffset) return GraRefusal::kDeltasOffset;
  if (header.deltasSize < 0) return GraRefusal::kNegativeSection;
  // Widened first, because 792 plus a deltasSize near 2^31 would overflow 32 bits.
  if (std::int64_t{header.deltasOffset} + header.deltasSize != header.literalsOffset)
    return GraRefusal::kLiteralsOffset;
  // Head-only mode returns here, so sourceSize plays no part in it.
  if (!wholeSource) return header.literalsSize > 0 ? GraRefusal::kNone : GraRefusal::kEmptyLiterals;
  if (header.literalsSize < 0) return GraRefusal::kNegativeSection;
  // The sum is at least 792 here, so a negative sourceSize never matches.
  return std::int64_t{header.literalsOffset} + header.literalsSize == sourceSize ? GraRefusal::kNone
                                                                                  : GraRefusal::kDataSize;
}

bool CheckGraHeader(InputSource& source, GraHeader& header, bool wholeSource) {
  std::uint8_t bytes[kGraHeaderSize];
  if (!source.Read(bytes, sizeof bytes)) return false;
  // The caller's header is overwritten before the check, so after a refusal it holds the refused
  // fields.
  header = ParseGraHeader(bytes);
  // Past 32 bits the source's 32-bit size could match a small picture's end.
  // coverage: -, whole-beyond-32-bits
  const bool sizeKnown = !(wholeSource && source.longerThan32Bits);
  // coverage: size-known, -
  if (sizeKnown && CheckGraHeaderFields(header, wholeSource, source.size) == GraRefusal::kNone) return true;
  source.SetError(kNotRecognised, 0);
  return false;
}

GraLayout LayoutOf(const GraHeader& header) {
  GraLayout layout;
  layout.width = static_cast<std::uint32_t>(header.width);
  layout.height = static_cast<std::uint32_t>(header.height);
  layout.pixelCount = layout.width * layout.height;
  layout.rowMemorySize = GraRowMemorySize(layout.width);
  layout.stride = BitmapStride(layout.width);
  // The check fixed this difference at pixelCount / 32, rounded down.
  layout.flagsSize = static_cast<std::uint32_t>(header.deltasOffset - header.flagsOffset);
  layout.deltasSize = static_cast<std::uint32_t>(header.deltasSize);
  layout.literalsSize = static_cast<std::uint32_t>(header.literalsSize);
  return layout;
}

}  // namespace spi
