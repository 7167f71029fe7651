#include "authoring/gra_encoder.h"

#include <cstring>

#include "authoring/gra_writer.h"

namespace spi::authoring {

namespace {

constexpr int kNoCopy = -1;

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
  std::array<std::uint32_t, 16> distances{};
  for (unsigned nibble = 0; nibble < 16; ++nibble) distances[nibble] = GraPairDistance(nibble, u);
  return distances;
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

std::string SizeProblem(std::int64_t width, std::int64_t height) {
  const int maxWidth = kGraMaxDimension / kWidthMultiple * kWidthMultiple;
  if (width < kWidthMultiple || width > kGraMaxDimension || width % kWidthMultiple != 0)
    return "width " + std::to_string(width) + ": must be a multiple of 4 from 4 to " + std::to_string(maxWidth);
  if (height < 1 || height > kGraMaxDimension)
    return "height " + std::to_string(height) + ": must be from 1 to " + std::to_string(kGraMaxDimension);
  if ((width * height) % kPixelMultiple != 0)
    return "width x height = " + std::to_string(width * height) + ": must be a multiple of 32";
  return "";
}

EncodedGra EncodeGra(int width, int height, const std::vector<std::uint8_t>& indices, const Palette& palette) {
  EncodedGra result;
  if (std::string problem = SizeProblem(width, height); !problem.empty()) return result.error = problem, result;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (indices.size() != n)
    return result.error = std::to_string(indices.size()) + " pixel indices for " + std::to_string(n) + " pixels", result;

  // The code byte of every group, chosen against the row memory as the
  // decoder will keep it, and the literal pairs those code bytes ask for.
  const std::uint32_t u = GraRowMemorySize(static_cast<std::uint32_t>(width));
  const std::array<std::uint32_t, 16> distances = PairDistances(u);
  std::vector<std::uint8_t> rowMemory(u, 0), codes, literals;
  codes.reserve(n / kGraPixelsPerGroup);
  literals.reserve(n / 2);
  for (std::size_t p = 0, k = 0; p < n; p += kGraPixelsPerGroup) {
    const std::uint8_t code = ChooseCode(indices, p, distances, rowMemory[k]);
    codes.push_back(code);
    rowMemory[k] = code;
    k = k + 1 == u ? 0 : k + 1;
    if ((code >> 4) == 0) literals.insert(literals.end(), {indices[p], indices[p + 1]});
    if ((code & 15) == 0) literals.insert(literals.end(), {indices[p + 2], indices[p + 3]});
  }
  GraPicture picture = PictureFromCodes(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), codes,
                                        literals);
  for (std::size_t i = 0; i < palette.size(); ++i)
    picture.SetColour(static_cast<int>(i), palette[i].g, palette[i].r, palette[i].b);
  result.bytes = picture.Serialize();
  result.ok = true;
  return result;
}

}  // namespace spi::authoring
