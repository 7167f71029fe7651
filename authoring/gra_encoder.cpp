#include "authoring/gra_encoder.h"

#include <cstring>

namespace spi::authoring {

namespace {

constexpr std::uint32_t kFlagsOffset = 24 + 768;  // header, then palette
constexpr int kNoCopy = -1;

void Put16(std::vector<std::uint8_t>& out, std::int32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Whether the pair at pixel q equals the pair `distance` pairs before it.
bool CopyMatches(const std::vector<std::uint8_t>& pixels, std::size_t q, std::uint32_t distance) {
  const std::size_t back = 2 * static_cast<std::size_t>(distance);
  return back <= q && pixels[q - back] == pixels[q] && pixels[q - back + 1] == pixels[q + 1];
}

// The lowest nibble that copies the pair at q, or 0 (a literal pair).
int LowestCopy(const std::vector<std::uint8_t>& pixels, std::size_t q, const std::array<std::uint32_t, 16>& distances) {
  for (int nibble = 1; nibble < 16; ++nibble)
    if (CopyMatches(pixels, q, distances[nibble])) return nibble;
  return 0;
}

// 0 literal bytes for a valid copy nibble, 2 for a literal one, kNoCopy for
// a copy that does not reproduce the pair.
int NibbleCost(const std::vector<std::uint8_t>& pixels, std::size_t q, const std::array<std::uint32_t, 16>& distances,
               int nibble) {
  if (nibble == 0) return 2;
  return CopyMatches(pixels, q, distances[nibble]) ? 0 : kNoCopy;
}

}  // namespace

std::array<std::uint32_t, 16> PairDistances(std::uint32_t u) {
  return {0, 1, 2, 4, 2 * u, 2 * u + 1, 4 * u, 4 * u + 1, 4 * u + 2, 8 * u, 8 * u + 1, 8 * u + 2, 16 * u,
          16 * u + 1, 16 * u + 2, 32 * u};
}

int GroupCost(const std::vector<std::uint8_t>& pixels, std::size_t p, const std::array<std::uint32_t, 16>& distances,
              std::uint8_t remembered, std::uint8_t code) {
  const int high = NibbleCost(pixels, p, distances, code >> 4);
  const int low = NibbleCost(pixels, p + 2, distances, code & 15);
  if (high == kNoCopy || low == kNoCopy) return -1;
  return high + low + (code != remembered ? 1 : 0);
}

std::uint8_t ChooseCode(const std::vector<std::uint8_t>& pixels, std::size_t p,
                        const std::array<std::uint32_t, 16>& distances, std::uint8_t remembered) {
  // The cheapest changed code byte takes the lowest copy nibble of each pair
  // (a copy costs nothing, a literal pair two bytes); the remembered byte
  // costs one byte less when it reproduces the group, and wins ties.
  const auto changed = static_cast<std::uint8_t>(LowestCopy(pixels, p, distances) << 4 |
                                                 LowestCopy(pixels, p + 2, distances));
  const int keepCost = GroupCost(pixels, p, distances, remembered, remembered);
  const int changedCost = GroupCost(pixels, p, distances, remembered, changed);
  return keepCost >= 0 && keepCost <= changedCost ? remembered : changed;
}

EncodedGra EncodeGra(int width, int height, const std::vector<std::uint8_t>& indices, const Palette& palette) {
  EncodedGra result;
  if (width < kWidthMultiple || width > kMaxDimension || width % kWidthMultiple != 0)
    return result.error = "width " + std::to_string(width) + ": must be a multiple of 4 from 4 to 32764", result;
  if (height < 1 || height > kMaxDimension)
    return result.error = "height " + std::to_string(height) + ": must be from 1 to 32767", result;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (n % kPixelMultiple != 0)
    return result.error = "width x height = " + std::to_string(n) + ": must be a multiple of 32", result;
  if (indices.size() != n)
    return result.error = std::to_string(indices.size()) + " pixel indices for " + std::to_string(n) + " pixels", result;

  const auto u = static_cast<std::uint32_t>(width / 4);
  const std::array<std::uint32_t, 16> distances = PairDistances(u);
  std::vector<std::uint8_t> rowMemory(u, 0), flags(n / 32, 0), deltas, literals;
  deltas.reserve(n / 16);
  literals.reserve(n / 2);
  for (std::size_t p = 0, group = 0, k = 0; p < n; p += 4, ++group) {
    const std::uint8_t remembered = rowMemory[k];
    const std::uint8_t code = ChooseCode(indices, p, distances, remembered);
    if (code != remembered) {
      flags[group / 8] = static_cast<std::uint8_t>(flags[group / 8] | 0x80u >> (group % 8));
      deltas.push_back(static_cast<std::uint8_t>(code ^ remembered));
    }
    rowMemory[k] = code;
    k = k + 1 == u ? 0 : k + 1;
    if ((code >> 4) == 0) literals.insert(literals.end(), {indices[p], indices[p + 1]});
    if ((code & 15) == 0) literals.insert(literals.end(), {indices[p + 2], indices[p + 3]});
  }

  const std::uint32_t deltasOffset = kFlagsOffset + static_cast<std::uint32_t>(flags.size());
  const std::uint32_t literalsOffset = deltasOffset + static_cast<std::uint32_t>(deltas.size());
  std::vector<std::uint8_t>& out = result.bytes;
  out.reserve(literalsOffset + literals.size());
  Put16(out, width);
  Put16(out, height);
  Put32(out, kFlagsOffset);
  Put32(out, deltasOffset);
  Put32(out, static_cast<std::uint32_t>(deltas.size()));
  Put32(out, literalsOffset);
  Put32(out, static_cast<std::uint32_t>(literals.size()));
  for (const Rgb& c : palette) out.insert(out.end(), {c.g, c.r, c.b});
  out.insert(out.end(), flags.begin(), flags.end());
  out.insert(out.end(), deltas.begin(), deltas.end());
  out.insert(out.end(), literals.begin(), literals.end());
  result.ok = true;
  return result;
}

}  // namespace spi::authoring
