// spi encode and spi pack: the writers of the authoring library behind the
// command line. PNG input goes through spi's PNG codec, which keeps a palette
// PNG's indices and quantises any other picture to 256 colours.
#include "authoring/gra_encoder.h"
#include "authoring/low_packer.h"
#include "tools/spi/commands.h"
#include "tools/spi/png_codec.h"
#include "tools/spi/progress.h"
#include "tools/spi/text.h"

namespace spi::tool {

namespace {

// Deflate makes at most about 1032 bytes of one, and a PNG row holds a
// filter byte and at least one bit a pixel: a file of n bytes cannot carry
// more rows of that many pixels than this allows. A PNG that declares more
// is refused before anything the size asks for is allocated.
constexpr std::uint64_t kMostInflation = 1032;

std::string DeclaredSizeProblem(const Bytes& png) {
  std::uint32_t width = 0, height = 0;
  if (!png::DeclaredSize(png.data(), png.size(), &width, &height)) return "";  // the codec says what it is
  if (std::string problem = authoring::SizeProblem(width, height); !problem.empty())
    return "cannot be a GRA picture: " + problem;
  const std::uint64_t leastData = std::uint64_t{height} * (1 + (std::uint64_t{width} + 7) / 8);
  if (leastData > kMostInflation * png.size())
    return "declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than its " +
           std::to_string(png.size()) + " bytes can hold";
  return "";
}

}  // namespace

int RunEncode(const PluginHost&, const Arguments& args) {
  CommandLine line;
  if (!ParseCommandLine("encode", args, {"--dither"}, {}, &line)) return kExitUsage;
  if (line.operands.size() != 2) return Print(stderr, "spi encode: give IN.png OUT.gra\n"), kExitUsage;
  std::string input;
  if (ExpandToOneFile(line.operands[0], "", &input) != kExitOk) return kExitFailed;
  const std::string& output = line.operands[1];
  if (SameFile(input, output)) return Fail(output, "is the input itself; choose another output"), kExitFailed;
  Bytes bytes;
  if (std::string error = ReadFileBytes(input, &bytes); !error.empty()) return Fail(input, error), kExitFailed;
  if (std::string problem = DeclaredSizeProblem(bytes); !problem.empty()) return Fail(input, problem), kExitFailed;
  if (!Continuing()) return kExitInterrupted;
  png::ReadResult png = png::ReadForEncoding(bytes, line.Has("--dither"));
  if (!png.ok) return Fail(input, png.error), kExitFailed;
  if (!Continuing()) return kExitInterrupted;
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
  if (!encoded.ok) return Fail(input, "cannot be a GRA picture: " + encoded.error), kExitFailed;
  if (!Continuing()) return kExitInterrupted;
  return WriteFileOrFail(output, encoded.bytes, Existing::kReplace) ? kExitOk : kExitFailed;
}

int RunPack(const PluginHost&, const Arguments& args) {
  CommandLine line;
  if (!ParseCommandLine("pack", args, {}, {}, &line)) return kExitUsage;
  if (line.operands.size() < 2) return Print(stderr, "spi pack: give OUT.low FILE...\n"), kExitUsage;
  const std::string output = line.operands[0];
  Arguments inputs(line.operands.begin() + 1, line.operands.end());
  if (!ExpandWildcards(&inputs)) return kExitFailed;
  for (const std::string& input : inputs)
    if (SameFile(input, output)) return Fail(output, "is one of the files to pack; choose another output"), kExitFailed;
  std::vector<authoring::PackEntry> entries;
  int status = kExitOk;
  for (const std::string& input : inputs) {
    if (!Continuing()) return kExitInterrupted;
    authoring::PackEntry entry{FileName(input), {}};
    if (std::string error = ReadFileBytes(input, &entry.bytes); !error.empty()) {
      status = (Fail(input, error), kExitFailed);
      continue;
    }
    // Every file that cannot be an entry gets its own line.
    std::string problem = authoring::NameProblem(entry.name);
    if (problem.empty() && entry.bytes.empty()) problem = "an entry holds at least one byte";
    if (!problem.empty()) status = (Fail(input, "cannot be an entry: " + problem), kExitFailed);
    entries.push_back(std::move(entry));
  }
  if (status != kExitOk) return status;
  authoring::PackedLow packed = authoring::PackLow(entries);
  if (!packed.ok) return Fail(output, packed.error), kExitFailed;
  if (!Continuing()) return kExitInterrupted;
  return WriteFileOrFail(output, packed.bytes, Existing::kReplace) ? kExitOk : kExitFailed;
}

}  // namespace spi::tool
