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
#include "tools/spi/authoring_parts.h"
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

// One file to pack: its entry's name and size, from the file system alone.
struct PackInput {
  std::string path;
  authoring::EntrySize entry;
};

// Every input that cannot be an entry, and every two whose names the
// archive module would take for one, get a line of their own; false then.
bool InputsCanBeEntries(const std::vector<PackInput>& inputs, const std::vector<std::string>& problems) {
  bool ok = true;
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (!problems[i].empty()) ok = (Fail(inputs[i].path, problems[i]), false);
  // One sort by the name as the module compares it: equal names meet.
  std::vector<std::size_t> order(inputs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::string> keys(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) keys[i] = FoldedAscii(inputs[i].entry.name);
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

}  // namespace

bool MayWrite(RunOutputs& run, const std::string& output, const char* isInput, int* status) {
  std::size_t index = 0;
  if (run.FindInput({output}, &index)) return *status = (Fail(output, isInput), kExitFailed), false;
  if (std::string refusal = run.Refusal(output); !refusal.empty())
    return *status = (Fail(output, refusal), kExitFailed), false;
  return run.Wanted(output, output);
}

bool ReadPngFile(const std::string& input, bool dither, png::IndexedPicture* picture) {
  Bytes bytes;
  std::uint64_t size = 0;
  if (std::string error = RegularFileSize(input, &size); !error.empty()) return Fail(input, error), false;
  if (std::string error = ReadFileBytes(input, &bytes, kPngHeadSize); !error.empty()) return Fail(input, error), false;
  if (std::string problem = DeclaredSizeProblem(bytes, size); !problem.empty()) return Fail(input, problem), false;
  if (std::string error = ReadFileBytes(input, &bytes); !error.empty()) return Fail(input, error), false;
  if (!Continuing()) return false;
  png::ReadResult png = png::ReadForEncoding(bytes, dither);
  if (!png.ok) return Fail(input, png.error), false;
  *picture = std::move(png.picture);
  return Continuing();
}

bool EncodeGraOf(const png::IndexedPicture& picture, const std::string& label, Bytes* gra) {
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
  if (!encoded.ok) return Fail(label, "cannot be a GRA picture: " + encoded.error), false;
  *gra = std::move(encoded.bytes);
  return Continuing();
}

std::string EntryProblem(const authoring::EntrySize& entry) {
  std::string problem = CreatableNameProblem(entry.name);
  if (problem.empty()) problem = authoring::NameProblem(entry.name);
  if (problem.empty() && entry.size == 0) problem = "an entry holds at least one byte";
  return problem.empty() ? "" : "cannot be an entry: " + problem;
}

bool CopyFileInto(OutputFile& file, const std::string& path, std::uint64_t offset, std::uint64_t size, bool whole,
                  PackProgress* packed, std::string* problem) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return *problem = ShownPath(path) + ": cannot be read", false;
  if (offset > 0 && !in.seekg(static_cast<std::streamoff>(offset)))
    return *problem = ShownPath(path) + ": cannot be read", false;
  Bytes buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, size)));
  std::uint64_t left = size;
  while (left > 0) {
    const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(part));
    if (static_cast<std::size_t>(in.gcount()) != part)
      return *problem = ShownPath(path) + ": became shorter while it was packed", false;
    if (!file.Write(buffer.data(), part, problem)) return false;
    left -= part;
    packed->done += part;
    progress::ItemBytes(packed->done, packed->total);
  }
  if (whole && in.peek() != std::ifstream::traits_type::eof())
    return *problem = ShownPath(path) + ": grew while it was packed", false;
  return true;
}

namespace {

// --as NAME FILE, wherever it stands before "--", taken off args with the
// number of operands before it, so that its entry keeps its place.
bool TakeNamedFiles(Arguments* args, std::vector<NamedFile>* named) {
  Arguments rest;
  std::size_t operands = 0;
  bool ended = false;
  for (std::size_t i = 0; i < args->size(); ++i) {
    const std::string& arg = (*args)[i];
    if (!ended && arg == "--as") {
      if (i + 2 >= args->size()) return UsageError("pack", "--as needs an entry NAME and a FILE"), false;
      named->push_back({(*args)[i + 1], (*args)[i + 2], operands});
      i += 2;
      continue;
    }
    rest.push_back(arg);
    if (!ended && arg == "--like" && i + 1 < args->size()) {
      rest.push_back((*args)[++i]);
      continue;
    }
    if (ended || arg == "-" || (arg != "--" && arg.compare(0, 1, "-") != 0)) ++operands;
    ended = ended || arg == "--";
  }
  *args = rest;
  return true;
}

// encode -o DIR: each NAME.png becomes DIR/NAME.GRA (or NAME and the suffix given).
int EncodeIntoFolder(const PluginHost& host, const CommandLine& line, Existing existing) {
  const std::string folder = line.Option("-o"), suffix = line.Option("--suffix", ".GRA");
  if (!AcceptableFolder("encode", folder)) return kExitUsage;
  if (suffix.size() < 2 || suffix[0] != '.' || suffix.find_first_of("/\\") != std::string::npos)
    return UsageError("encode", "--suffix is a full stop and an extension, such as .gra"), kExitUsage;
  Arguments inputs = line.operands;
  if (inputs.empty()) return UsageError("encode", "give the PNG files"), kExitUsage;
  for (const std::string& input : inputs)
    if (IsStandardStream(input)) return UsageError("encode", "standard input has no name to be named after"), kExitUsage;
  if (!ExpandWildcards(&inputs)) return kExitFailed;
  std::vector<std::string> outputs;
  for (const std::string& input : inputs) outputs.push_back(JoinPath(folder, ReplaceExtension(FileName(input), suffix)));
  RunOutputs run = OutputsOf(host, existing);
  return WriteEachOutput(run, folder, inputs, outputs, [&](const std::string& in, const std::string& out) {
    if (!run.Wanted(out, out)) return;
    png::IndexedPicture picture;
    Bytes gra;
    if (!ReadPngFile(in, line.Has("--dither"), &picture) || !EncodeGraOf(picture, in, &gra))
      return run.CountFailure();
    picture = png::IndexedPicture();
    run.Write(out, out, gra);
  });
}

}  // namespace

int RunEncode(const PluginHost& host, const Arguments& args) {
  CommandLine line;
  std::vector<std::string> flags = kWriteFlags;
  flags.push_back("--dither");
  if (!ParseCommandLine("encode", args, flags, {"-o", "--suffix"}, &line)) return kExitUsage;
  Existing existing;
  if (!ExistingFrom("encode", line, &existing)) return kExitUsage;
  if (line.HasOption("-o")) return EncodeIntoFolder(host, line, existing);
  if (line.HasOption("--suffix")) return UsageError("encode", "--suffix goes with -o DIR"), kExitUsage;
  if (line.operands.size() != 2) return Print(stderr, "spi encode: give IN.png OUT.gra, or -o DIR FILE...\n"), kExitUsage;
  std::string input;
  if (ExpandToOneFile(line.operands[0], "; use -o DIR", &input) != kExitOk) return kExitFailed;
  const std::string& output = line.operands[1];
  RunOutputs run = OutputsOf(host, existing);
  run.AddInput(input);
  int status = kExitOk;
  if (!run.Plan("", 1, "files")) return kExitFailed;
  if (!MayWrite(run, output, "is the input itself; choose another output", &status)) return run.Report(status);
  progress::StartItem(ShownPath(FileName(input)));
  png::IndexedPicture picture;
  Bytes gra;
  if (!ReadPngFile(input, line.Has("--dither"), &picture) || !EncodeGraOf(picture, input, &gra))
    return Interrupted() ? kExitInterrupted : kExitFailed;
  picture = png::IndexedPicture();
  run.Write(output, output, gra);
  return run.Report(status);
}

int RunPack(const PluginHost& host, const Arguments& given) {
  Arguments args = given;
  std::vector<NamedFile> named;
  if (!TakeNamedFiles(&args, &named)) return kExitUsage;
  CommandLine line;
  std::vector<std::string> flags = kWriteFlags;
  flags.insert(flags.end(), {"--png", "--append"});
  if (!ParseCommandLine("pack", args, flags, {"--like", "--as"}, &line)) return kExitUsage;
  if (line.HasOption("--as")) return UsageError("pack", "--as takes two values: --as NAME FILE"), kExitUsage;
  Existing existing;
  if (!ExistingFrom("pack", line, &existing)) return kExitUsage;
  if (line.HasOption("--like")) {
    if (line.operands.empty() || line.operands.size() > 2)
      return UsageError("pack", "--like ORIGINAL.low takes NEW.low and a DIR of files"), kExitUsage;
    if (line.operands.size() == 1 && named.empty())
      return UsageError("pack", "give the DIR of files, or --as NAME FILE"), kExitUsage;
    PackLikeRequest request;
    request.original = line.Option("--like");
    request.output = line.operands[0];
    if (line.operands.size() == 2) request.folder = line.operands[1];
    request.named = named;
    request.png = line.Has("--png");
    request.append = line.Has("--append");
    request.existing = existing;
    return RunPackLike(host, request);
  }
  for (const char* flag : {"--png", "--append"})
    if (line.Has(flag)) return UsageError("pack", std::string(flag) + " goes with --like ORIGINAL.low"), kExitUsage;
  if (line.operands.empty() || line.operands.size() + named.size() < 2)
    return Print(stderr, "spi pack: give OUT.low FILE...\n"), kExitUsage;
  const std::string output = line.operands[0];
  // The files in command-line order, each --as among them where it stood.
  std::vector<PackInput> inputs;
  auto addNamed = [&](std::size_t before) {
    for (const NamedFile& n : named)
      if (n.before == before) inputs.push_back({n.path, {n.name, 0}});
  };
  addNamed(0);  // an --as before OUT.low goes first
  for (std::size_t k = 1; k <= line.operands.size(); ++k) {
    addNamed(k);
    if (k == line.operands.size()) break;
    Arguments expanded = {line.operands[k]};
    if (!ExpandWildcards(&expanded)) return kExitFailed;
    for (const std::string& path : expanded) inputs.push_back({path, {FileName(path), 0}});
  }
  RunOutputs run = OutputsOf(host, existing);
  std::vector<std::string> problems;
  for (PackInput& input : inputs) {
    run.AddInput(input.path);
    std::string problem = RegularFileSize(input.path, &input.entry.size);
    if (problem.empty()) problem = EntryProblem(input.entry);
    problems.push_back(problem);
  }
  int status = kExitOk;
  if (!run.Plan("", 1, "files")) return kExitFailed;
  if (!MayWrite(run, output, "is one of the files to pack; choose another output", &status)) return run.Report(status);
  if (!InputsCanBeEntries(inputs, problems)) return kExitFailed;
  std::vector<authoring::EntrySize> entries;
  for (const PackInput& input : inputs) entries.push_back(input.entry);
  const authoring::LowLayout layout = authoring::PlanLow(entries);
  if (!layout.ok) return Fail(output, layout.error), kExitFailed;

  OutputFile file(output);
  progress::StartItem(ShownPath(FileName(output)));
  if (!run.Open(file, output)) return run.Report(status);
  std::string problem;
  const Bytes directory = authoring::LowDirectoryBytes(entries);
  bool ok = file.Write(directory.data(), directory.size(), &problem);
  PackProgress packed{directory.size(), layout.totalSize};
  for (std::size_t i = 0; ok && i < inputs.size(); ++i) {
    if (!Continuing()) return kExitInterrupted;
    ok = CopyFileInto(file, inputs[i].path, 0, inputs[i].entry.size, true, &packed, &problem);
  }
  if (!ok) return Fail(output, problem), kExitFailed;
  run.Finish(file, output);
  return run.Report(status);
}

}  // namespace spi::tool
