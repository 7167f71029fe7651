#include "image/gra_header.h"

namespace spi {

namespace {

std::int16_t Int16At(const std::uint8_t* bytes) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
}

std::int32_t Int32At(const std::uint8_t* bytes) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

GraHeader ParseGraHeader(const std::uint8_t* bytes) {
  GraHeader header;
  header.width = Int16At(bytes + 0);
  header.height = Int16At(bytes + 2);
  header.flagsOffset = Int32At(bytes + 4);
  header.deltasOffset = Int32At(bytes + 8);
  header.deltasSize = Int32At(bytes + 12);
  header.literalsOffset = Int32At(bytes + 16);
  header.literalsSize = Int32At(bytes + 20);
  return header;
}

bool GraHeaderPasses(const GraHeader& header, bool wholeSource, std::int32_t sourceSize) {
  if (header.width <= 0 || header.height <= 0) return false;
  if (header.flagsOffset != kGraFlagsOffset) return false;
  // Two positive 16-bit numbers: the product fits in 31 bits.
  const std::int32_t pixels = std::int32_t{header.width} * header.height;
  if (header.flagsOffset + pixels / kGraPixelsPerFlagByte != header.deltasOffset) return false;
  if (header.deltasSize < 0) return false;
  if (std::int64_t{header.deltasOffset} + header.deltasSize != header.literalsOffset) return false;
  if (!wholeSource) return header.literalsSize > 0;
  if (header.literalsSize < 0) return false;
  return std::int64_t{header.literalsOffset} + header.literalsSize == sourceSize;
}

bool CheckGraHeader(InputSource& source, GraHeader& header, bool wholeSource) {
  std::uint8_t bytes[kGraHeaderSize];
  if (!source.Read(bytes, sizeof bytes)) return false;
  header = ParseGraHeader(bytes);
  if (GraHeaderPasses(header, wholeSource, source.size)) return true;
  source.SetError(kNotRecognised, 0);
  return false;
}

}  // namespace spi
