// spi encode and spi pack: the writers of the authoring library behind the
// command line. PNG input goes through spi's PNG codec, which keeps a palette
// PNG's indices and quantises any other picture to 256 colours.
#include <cstdio>

#include "authoring/gra_encoder.h"
#include "authoring/low_packer.h"
#include "tools/spi/commands.h"
#include "tools/spi/png_codec.h"

namespace spi::tool {

int RunEncode(const PluginHost&, const Arguments& given) {
  Arguments args = given;
  const bool dither = TakeFlag(&args, "--dither");
  if (args.size() != 2) return std::fprintf(stderr, "spi encode: give IN.png OUT.gra\n"), kExitUsage;
  std::vector<std::uint8_t> bytes;
  if (std::string error = ReadBytes(args[0], &bytes); !error.empty()) return Fail(args[0], error), kExitFailed;
  png::ReadResult png = png::ReadForEncoding(bytes, dither);
  if (!png.ok) return Fail(args[0], png.error), kExitFailed;
  const png::IndexedPicture& picture = png.picture;
  authoring::Palette palette;
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = {picture.palette[3 * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2]};
  // GRA rows run bottom-up: the last PNG row is decoded first.
  std::vector<std::uint8_t> bottomUp;
  bottomUp.reserve(picture.indices.size());
  for (std::uint32_t y = picture.height; y-- > 0;) {
    const auto* row = &picture.indices[static_cast<std::size_t>(y) * picture.width];
    bottomUp.insert(bottomUp.end(), row, row + picture.width);
  }
  const auto width = static_cast<int>(picture.width > 0x7FFFFFFF ? 0x7FFFFFFF : picture.width);
  const auto height = static_cast<int>(picture.height > 0x7FFFFFFF ? 0x7FFFFFFF : picture.height);
  authoring::EncodedGra encoded = authoring::EncodeGra(width, height, bottomUp, palette);
  if (!encoded.ok) return Fail(args[0], "cannot be a GRA picture: " + encoded.error), kExitFailed;
  std::string error = WriteAtomically(args[1], [&](const std::string& path) { return WriteBytes(path, encoded.bytes); });
  if (!error.empty()) return Fail(args[1], error), kExitFailed;
  return kExitOk;
}

int RunPack(const PluginHost&, const Arguments& args) {
  if (args.size() < 2) return std::fprintf(stderr, "spi pack: give OUT.low FILE...\n"), kExitUsage;
  std::vector<authoring::PackEntry> entries;
  int status = kExitOk;
  for (std::size_t i = 1; i < args.size(); ++i) {
    authoring::PackEntry entry{FileName(args[i]), {}};
    if (std::string error = ReadBytes(args[i], &entry.bytes); !error.empty()) {
      status = (Fail(args[i], error), kExitFailed);
      continue;
    }
    // Every file that cannot be an entry gets its own line.
    std::string problem = authoring::NameProblem(entry.name);
    if (problem.empty() && entry.bytes.empty()) problem = "an entry holds at least one byte";
    if (!problem.empty()) status = (Fail(args[i], "cannot be an entry: " + problem), kExitFailed);
    entries.push_back(std::move(entry));
  }
  if (status != kExitOk) return status;
  authoring::PackedLow packed = authoring::PackLow(entries);
  if (!packed.ok) return Fail(args[0], packed.error), kExitFailed;
  std::string error = WriteAtomically(args[0], [&](const std::string& path) { return WriteBytes(path, packed.bytes); });
  if (!error.empty()) return Fail(args[0], error), kExitFailed;
  return kExitOk;
}

}  // namespace spi::tool
