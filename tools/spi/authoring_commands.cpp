// spi encode and spi pack: the writers of the authoring library behind the
// command line. PNG input goes through spi's PNG codec, which keeps a palette
// PNG's indices and quantises any other picture to 256 colours.
//
// Both test what they can before they read: encode the PNG's signature and
// header chunk against the GRA limits and the file's size, pack every
// entry's name and size and the archive's layout, so that a file of gigabytes
// that cannot become a picture or an entry is refused at once.
#include <algorithm>
#include <fstream>

#include "authoring/gra_encoder.h"
#include "authoring/low_packer.h"
#include "common/ascii.h"
#include "tools/spi/commands.h"
#include "tools/spi/names.h"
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

// The PNG signature and its IHDR chunk: all that the size test reads.
constexpr std::size_t kPngHeadSize = 8 + 25;

// Pack copies each file through a buffer of this size, so that it holds no
// more than this of any input at a time.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

std::string DeclaredSizeProblem(const Bytes& head, std::uint64_t fileSize) {
  std::uint32_t width = 0, height = 0;
  if (!png::DeclaredSize(head.data(), head.size(), &width, &height)) return "not a PNG";
  if (std::string problem = authoring::SizeProblem(width, height); !problem.empty())
    return "cannot be a GRA picture: " + problem;
  const std::uint64_t leastData = std::uint64_t{height} * (1 + (std::uint64_t{width} + 7) / 8);
  if (leastData > kMostInflation * fileSize)
    return "declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than its " +
           std::to_string(fileSize) + " bytes can hold";
  return "";
}

// The output of a single-output command, checked before its work: false
// after a line, or when it exists and is kept or skipped (Report tells).
bool MayWrite(RunOutputs& run, const std::string& output, const char* isInput, int* status) {
  std::size_t index = 0;
  if (run.FindInput({output}, &index)) return *status = (Fail(output, isInput), kExitFailed), false;
  if (std::string refusal = run.Refusal(output); !refusal.empty())
    return *status = (Fail(output, refusal), kExitFailed), false;
  return run.Wanted(output, output);
}

// The GRA bytes of a PNG file; false after a line.
bool EncodePngFile(const std::string& input, bool dither, Bytes* gra) {
  Bytes bytes;
  std::uint64_t size = 0;
  if (std::string error = RegularFileSize(input, &size); !error.empty()) return Fail(input, error), false;
  if (std::string error = ReadFileBytes(input, &bytes, kPngHeadSize); !error.empty()) return Fail(input, error), false;
  if (std::string problem = DeclaredSizeProblem(bytes, size); !problem.empty()) return Fail(input, problem), false;
  if (std::string error = ReadFileBytes(input, &bytes); !error.empty()) return Fail(input, error), false;
  if (!Continuing()) return false;
  png::ReadResult png = png::ReadForEncoding(bytes, dither);
  if (!png.ok) return Fail(input, png.error), false;
  bytes = Bytes();
  if (!Continuing()) return false;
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
  if (!encoded.ok) return Fail(input, "cannot be a GRA picture: " + encoded.error), false;
  *gra = std::move(encoded.bytes);
  return Continuing();
}

// One file to pack: its entry's name and size, from the file system alone.
struct PackInput {
  std::string path;
  authoring::EntrySize entry;
};

// "" or why a file cannot be an entry of a new archive.
std::string EntryProblem(const authoring::EntrySize& entry) {
  std::string problem = CreatableNameProblem(entry.name);
  if (problem.empty()) problem = authoring::NameProblem(entry.name);
  if (problem.empty() && entry.size == 0) problem = "an entry holds at least one byte";
  return problem.empty() ? "" : "cannot be an entry: " + problem;
}

// Every input that cannot be an entry, and every two whose names the
// archive module would take for one, get a line of their own; false then.
bool InputsCanBeEntries(const std::vector<PackInput>& inputs, const std::vector<std::string>& problems) {
  bool ok = true;
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (!problems[i].empty()) ok = (Fail(inputs[i].path, problems[i]), false);
  // One sort by the name as the module compares it: equal names meet.
  std::vector<std::size_t> order(inputs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto folded = [&inputs](std::size_t i) {
    std::string name = inputs[i].entry.name;
    for (char& c : name) c = FoldAscii(c);
    return name;
  };
  std::vector<std::string> keys(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) keys[i] = folded(i);
  std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  for (std::size_t k = 1; k < order.size(); ++k) {
    const std::size_t a = order[k - 1], b = order[k];
    if (keys[a] != keys[b]) continue;
    Fail(inputs[b].path, "would be entry " + Shown(inputs[b].entry.name) + " beside " + ShownPath(inputs[a].path) +
                             " as " + Shown(inputs[a].entry.name) +
                             ": the archive module takes names that differ only in case for one");
    ok = false;
  }
  return ok;
}

// Copies the file into the archive being written; false with *problem.
bool CopyInto(OutputFile& file, const PackInput& input, std::string* problem) {
  std::ifstream in(FsPath(input.path), std::ios::binary);
  if (!in) return *problem = ShownPath(input.path) + ": cannot be read", false;
  Bytes buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, input.entry.size)));
  std::uint64_t left = input.entry.size;
  while (left > 0) {
    const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(part));
    if (static_cast<std::size_t>(in.gcount()) != part)
      return *problem = ShownPath(input.path) + ": became shorter while it was packed", false;
    if (!file.Write(buffer.data(), part, problem)) return false;
    left -= part;
  }
  if (in.peek() != std::ifstream::traits_type::eof())
    return *problem = ShownPath(input.path) + ": grew while it was packed", false;
  return true;
}

}  // namespace

int RunEncode(const PluginHost& host, const Arguments& args) {
  CommandLine line;
  std::vector<std::string> flags = kWriteFlags;
  flags.push_back("--dither");
  if (!ParseCommandLine("encode", args, flags, {}, &line)) return kExitUsage;
  Existing existing;
  if (!ExistingFrom("encode", line, &existing)) return kExitUsage;
  if (line.operands.size() != 2) return Print(stderr, "spi encode: give IN.png OUT.gra\n"), kExitUsage;
  std::string input;
  if (ExpandToOneFile(line.operands[0], "", &input) != kExitOk) return kExitFailed;
  const std::string& output = line.operands[1];
  RunOutputs run = OutputsOf(host, existing);
  run.AddInput(input);
  int status = kExitOk;
  if (!MayWrite(run, output, "is the input itself; choose another output", &status)) return run.Report(status);
  Bytes gra;
  if (!EncodePngFile(input, line.Has("--dither"), &gra)) return Interrupted() ? kExitInterrupted : kExitFailed;
  run.Write(output, output, gra);
  return run.Report(status);
}

int RunPack(const PluginHost& host, const Arguments& args) {
  CommandLine line;
  if (!ParseCommandLine("pack", args, kWriteFlags, {}, &line)) return kExitUsage;
  Existing existing;
  if (!ExistingFrom("pack", line, &existing)) return kExitUsage;
  if (line.operands.size() < 2) return Print(stderr, "spi pack: give OUT.low FILE...\n"), kExitUsage;
  const std::string output = line.operands[0];
  Arguments paths(line.operands.begin() + 1, line.operands.end());
  if (!ExpandWildcards(&paths)) return kExitFailed;
  RunOutputs run = OutputsOf(host, existing);
  std::vector<PackInput> inputs;
  std::vector<std::string> problems;
  for (const std::string& path : paths) {
    run.AddInput(path);
    PackInput input{path, {FileName(path), 0}};
    std::string problem = RegularFileSize(path, &input.entry.size);
    if (problem.empty()) problem = EntryProblem(input.entry);
    problems.push_back(problem);
    inputs.push_back(std::move(input));
  }
  int status = kExitOk;
  if (!MayWrite(run, output, "is one of the files to pack; choose another output", &status)) return run.Report(status);
  if (!InputsCanBeEntries(inputs, problems)) return kExitFailed;
  std::vector<authoring::EntrySize> entries;
  for (const PackInput& input : inputs) entries.push_back(input.entry);
  const authoring::LowLayout layout = authoring::PlanLow(entries);
  if (!layout.ok) return Fail(output, layout.error), kExitFailed;

  OutputFile file(output);
  std::string problem;
  const Bytes directory = authoring::LowDirectoryBytes(entries);
  bool ok = file.Open(&problem) && file.Write(directory.data(), directory.size(), &problem);
  for (std::size_t i = 0; ok && i < inputs.size(); ++i) {
    if (!Continuing()) return kExitInterrupted;
    ok = CopyInto(file, inputs[i], &problem);
  }
  if (!ok) return Fail(output, problem), kExitFailed;
  run.Finish(file, output);
  return run.Report(status);
}

}  // namespace spi::tool
