// spi info and spi convert.
#include <filesystem>

#include "common/ascii.h"
#include "tools/spi/commands.h"
#include "tools/spi/picture.h"
#include "tools/spi/progress.h"
#include "tools/spi/system.h"
#include "tools/spi/text.h"

namespace spi::tool {

namespace {

int InfoOfPicture(const PluginModule& module, const std::string& file) {
  PictureInfo info = {};
  int code = module.GetPictureInfo(file, &info);
  if (code != kSuccess) return FailWithCode(file, code), kExitFailed;
  Print(stdout, "%s: picture, %d x %d, %d bits per pixel\n", file.c_str(), info.width, info.height, info.colorDepth);
  return kExitOk;
}

int InfoOfArchive(const PluginModule& module, const std::string& file) {
  std::vector<ArchiveEntry> entries;
  int code = module.ListArchive(file, &entries);
  if (code != kSuccess) return FailWithCode(file, code), kExitFailed;
  std::error_code error;
  // Given an error_code, file_size does not throw. On failure it returns the largest value of its
  // type, and the report goes on with that.
  const std::uint64_t archiveSize = std::filesystem::file_size(FsPath(file), error);
  std::uint64_t total = 0;
  std::size_t shortEntries = 0;
  for (const ArchiveEntry& e : entries) {
    total += e.size;
    // The comparison adds 0 or 1, so this counts the short entries and not their missing bytes.
    shortEntries += e.MissingIn(archiveSize) > 0;
  }
  std::string shortNote;
  if (shortEntries > 0)
    shortNote = ", " + std::to_string(shortEntries) + (shortEntries == 1 ? " entry" : " entries") +
                " short of data (the file ends first)";
  Print(stdout, "%s: archive, %llu entries, %llu bytes%s\n", file.c_str(),
        static_cast<unsigned long long>(entries.size()), static_cast<unsigned long long>(total), shortNote.c_str());
  return kExitOk;
}

enum class Format { kBmp, kPng, kUnknown };

// Looks at the last four characters only and ignores ASCII case: "Out.PNG" is kPng, while "a.jpeg"
// leaves "jpeg" and is kUnknown. A path under four characters is kUnknown too.
Format FormatOf(const std::string& path) {
  std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  for (char& c : ext) c = FoldAscii(c);
  return ext == ".bmp" ? Format::kBmp : ext == ".png" ? Format::kPng : Format::kUnknown;
}

// Decodes a picture file through its plug-in.
bool Decode(const PluginHost& host, const std::string& input, DecodedPicture* picture) {
  const PluginModule* module = FindPlugin(host, input, PluginKind::kImage);
  if (module == nullptr) return false;
  HLOCAL info = nullptr, pixels = nullptr;
  int code;
  {
    // The inner scope ends the bar's life before a failure below is reported.
    ProgressBar bar(FileName(input));
    code = module->GetPicture(input, &info, &pixels, bar.callback(), bar.value());
  }
  // The blocks are handed to TakePicture only after kSuccess; with any other code they are not
  // looked at.
  if (code != kSuccess) return FailWithCode(input, code), false;
  if (!TakePicture(info, pixels, picture)) return Fail(input, "the plug-in delivered no valid bitmap"), false;
  return true;
}

// Refuses what can be refused before the costly decode, then builds the whole output in memory. A
// failed decode or encode therefore leaves an existing output file as it was.
int ConvertOne(const PluginHost& host, const std::string& input, const std::string& output) {
  const Format format = FormatOf(output);
  if (format == Format::kUnknown) return Fail(output, "unknown output type (use .png or .bmp)"), kExitUsage;
  // The output is written with kReplace, so without this test a picture could be replaced by its
  // own conversion. SameFile also sees through a second name or a hard link.
  if (SameFile(input, output)) return Fail(output, "is the input itself; choose another output"), kExitFailed;
  DecodedPicture picture;
  if (!Decode(host, input, &picture)) return kExitFailed;
  Bytes file;
  if (format == Format::kBmp) {
    file = EncodeBmp(picture);
  } else if (std::string error = EncodePng(picture, &file); !error.empty()) {
    return Fail(output, error), kExitFailed;
  }
  return WriteFileOrFail(output, file, Existing::kReplace) ? kExitOk : kExitFailed;
}

}  // namespace

// A file that fails does not stop the ones after it. The exit code is that of the last failure:
// success, failure, success still ends as a failure.
int RunInfo(const PluginHost& host, const Arguments& args) {
  CommandLine line;
  if (!ParseCommandLine("info", args, {}, {}, &line)) return kExitUsage;
  if (line.operands.empty()) return Print(stderr, "spi info: no file given\n"), kExitUsage;
  if (!ExpandWildcards(&line.operands)) return kExitFailed;
  int status = kExitOk;
  for (const std::string& file : line.operands) {
    // One read of the head serves both searches. Image plug-ins are asked first, so a file that
    // both kinds accept is reported as a picture.
    std::vector<unsigned char> head;
    int result;
    if (!ReadHead(file, &head))
      result = kExitFailed;
    else if (const PluginModule* image = host.Find(file, head.data(), PluginKind::kImage))
      result = InfoOfPicture(*image, file);
    else if (const PluginModule* archive = host.Find(file, head.data(), PluginKind::kArchive))
      result = InfoOfArchive(*archive, file);
    else if (FailIfNameCannotReach(host, file))
      result = kExitFailed;
    else
      result = (Fail(file, "not recognised by any plug-in"), kExitFailed);
    if (result != kExitOk) status = result;
    // Asked after each file, so the file in progress still gets its line.
    if (Interrupted()) break;
  }
  return status;
}

int RunConvert(const PluginHost& host, const Arguments& args) {
  CommandLine line;
  if (!ParseCommandLine("convert", args, {}, {"-o", "--format"}, &line)) return kExitUsage;
  const std::string format = line.Option("--format", "png");
  if (format != "png" && format != "bmp") return Print(stderr, "spi convert: --format is png or bmp\n"), kExitUsage;
  // Without -o there is exactly one input and one output, and the ending of OUT decides the type.
  if (!line.HasOption("-o")) {
    if (line.operands.size() != 2) return Print(stderr, "spi convert: give IN OUT, or -o DIR FILE...\n"), kExitUsage;
    std::string input;
    if (int status = ExpandToOneFile(line.operands[0], "; use -o DIR", &input); status != kExitOk) return status;
    return ConvertOne(host, input, line.operands[1]);
  }
  const std::string folder = line.Option("-o");
  if (!AcceptableFolder("convert", folder)) return kExitUsage;
  Arguments inputs = line.operands;
  if (inputs.empty()) return Print(stderr, "spi convert: no file given\n"), kExitUsage;
  if (!ExpandWildcards(&inputs)) return kExitFailed;
  // Every output is known before the first is written: two inputs that would
  // give one output name are refused, naming both.
  std::vector<std::string> outputs;
  // With folder "out" and format "png", "a/pic.gra" becomes "out/pic.png". The input's folder is
  // dropped, so "b/pic.gra" would give the same name.
  for (const std::string& input : inputs) outputs.push_back(JoinPath(folder, ReplaceExtension(FileName(input), "." + format)));
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (SameOutputName(outputs[i], outputs[j]))
        return Fail(outputs[i], "would be written from both " + inputs[j] + " and " + inputs[i]), kExitFailed;
  // ConvertOne compares an input with its own output only. Here each output is held against all
  // inputs, since writing one could replace another input before its turn to be read.
  for (const std::string& output : outputs)
    for (const std::string& input : inputs)
      if (SameFile(input, output)) return Fail(output, "is one of the inputs; choose another folder"), kExitFailed;
  int status = kExitOk;
  // An interrupt leaves the remaining inputs unconverted; outputs already written stay.
  for (std::size_t i = 0; i < inputs.size() && !Interrupted(); ++i) {
    int result = ConvertOne(host, inputs[i], outputs[i]);
    if (result != kExitOk) status = result;
  }
  return status;
}

}  // namespace spi::tool
