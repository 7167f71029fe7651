// Pixels from the input, encoded by the authoring library's GRA encoder and
// decoded by the module (GetPicture from memory): the same pixels and the
// same palette must come back.
//
// Input: a byte for the width (in groups of 4 pixels) and one for the height,
// a byte for the way pixels are made of the rest, then 768 bytes of palette
// and the pixel bytes. The height is rounded up so that the pixel count is a
// whole number of flag bytes, which the encoder asks for. Pixels are the
// bytes as they are, or runs (a count byte and a value byte), or a copy of a
// few bytes across the picture, so that the encoder's copies of every
// distance have something to find.
#include <numeric>

#include "authoring/gra_encoder.h"
#include "fuzz/fuzz_support.h"

using namespace spi;
using namespace spi::fuzz;

namespace {

std::vector<std::uint8_t> MakePixels(std::uint8_t how, const Bytes& bytes, std::size_t n) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(n);
  if (bytes.empty()) return std::vector<std::uint8_t>(n, how);
  switch (how % 3) {
    case 0:  // the bytes as they are, then the last one repeated
      pixels.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
      pixels.resize(n, bytes.back());
      break;
    case 1:  // runs: count, value
      for (std::size_t i = 0; pixels.size() < n; i += 2) {
        const std::size_t run = 1 + bytes[i % bytes.size()] * (1 + (how >> 2));
        const std::uint8_t value = bytes[(i + 1) % bytes.size()];
        pixels.insert(pixels.end(), std::min(run, n - pixels.size()), value);
      }
      break;
    default:  // a short tile repeated across the whole picture
      for (std::size_t i = 0; i < n; ++i) pixels.push_back(bytes[i % std::min<std::size_t>(bytes.size(), 1 + (how >> 2))]);
      break;
  }
  return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto getPicture = Ostrel().Get<GetPictureFn>("GetPicture");
  InputReader reader(data, size);
  const int width = authoring::kWidthMultiple * (1 + reader.Byte() % 128);
  int height = 1 + reader.Byte();
  const std::uint8_t how = reader.Byte();
  // width * height a multiple of 32: the height a multiple of 32 / gcd(32, width).
  const int step = authoring::kPixelMultiple / std::gcd(authoring::kPixelMultiple, width);
  height = (height + step - 1) / step * step;
  Bytes rest = reader.Rest();
  authoring::Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    auto at = [&](std::size_t k) { return k < rest.size() ? rest[k] : static_cast<std::uint8_t>(k); };
    palette[i] = {at(3 * i), at(3 * i + 1), at(3 * i + 2)};
  }
  const Bytes bytes(rest.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(rest.size(), 768)), rest.end());
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::vector<std::uint8_t> pixels = MakePixels(how, bytes, n);

  const authoring::EncodedGra encoded = authoring::EncodeGra(width, height, pixels, palette);
  Require(encoded.ok, "the encoder refused a size it takes");
  const unsigned blocks = PlatformLiveBlocks(), handles = PlatformOpenHandles();
  HLOCAL info = nullptr, pixelBlock = nullptr;
  const Result code = getPicture(reinterpret_cast<const char*>(encoded.bytes.data()),
                                 static_cast<Length>(encoded.bytes.size()), kInputMemory, &info, &pixelBlock, nullptr, 0);
  Require(code == kSuccess, "GetPicture refused an encoded picture");
  const std::vector<std::uint8_t> colours = TakeHostBlock(info);
  Require(TakeHostBlock(pixelBlock) == pixels, "the decoded pixels are not the encoded ones");
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::uint8_t* quad = colours.data() + 40 + 4 * i;
    Require(quad[0] == palette[i].b && quad[1] == palette[i].g && quad[2] == palette[i].r && quad[3] == 0,
            "the decoded palette is not the encoded one");
  }
  RequireNothingLeft(blocks, handles);
  return 0;
}
