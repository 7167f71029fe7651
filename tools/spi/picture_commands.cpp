// spi info and spi convert.
#include <algorithm>
#include <filesystem>

#include "tools/spi/commands.h"
#include "tools/spi/names.h"
#include "tools/spi/picture.h"
#include "tools/spi/progress.h"
#include "tools/spi/system.h"
#include "tools/spi/text.h"

namespace spi::tool {

namespace {

// One input of info: a file, or standard input held in memory.
struct InfoInput {
  // JSON output quotes operand, the argument as given, while the text lines show label.
  std::string operand, label;
  // Null means the input is a file. The helpers below test this pointer to choose between a
  // plug-in's memory calls and its path calls. The bytes are borrowed, not owned.
  const Bytes* bytes = nullptr;  // standard input's
  std::uint64_t size = 0;
};

void PrintPicture(const InfoInput& input, const PictureInfo& info, bool json) {
  if (json)
    Print(stdout,
          "{\"file\": %s, \"type\": \"picture\", \"width\": %d, \"height\": %d, \"depth\": %d, \"size\": %llu}\n",
          JsonString(input.operand).c_str(), info.width, info.height, info.colorDepth,
          static_cast<unsigned long long>(input.size));
  else
    Print(stdout, "%s: picture, %d x %d, %d bits per pixel\n", ShownPath(input.label).c_str(), info.width, info.height,
          info.colorDepth);
}

// An archive's line: its entries, the bytes they hold and the file's own
// size (the directory lies between the two), and how many entries the file
// ends before.
void PrintArchive(const InfoInput& input, const std::vector<ArchiveEntry>& entries, bool json) {
  std::uint64_t total = 0;
  std::size_t shortEntries = 0;
  for (const ArchiveEntry& e : entries) {
    // An entry that the file cuts short still adds its full listed size here, so the total can
    // exceed the bytes really present.
    total += e.size;
    // The comparison yields 0 or 1, so this counts entries with something missing, not the missing
    // bytes.
    shortEntries += e.MissingIn(input.size) > 0;
  }
  const auto count = static_cast<unsigned long long>(entries.size());
  if (json)
    return Print(stdout,
                 "{\"file\": %s, \"type\": \"archive\", \"entries\": %llu, \"bytes\": %llu, \"size\": %llu, "
                 "\"short\": %llu}\n",
                 JsonString(input.operand).c_str(), count, static_cast<unsigned long long>(total),
                 static_cast<unsigned long long>(input.size), static_cast<unsigned long long>(shortEntries));
  std::string shortNote;
  // The text line mentions short entries only when there are some; the JSON form returned above
  // and carries the number even when it is 0.
  if (shortEntries > 0)
    shortNote = ", " + std::to_string(shortEntries) + (shortEntries == 1 ? " entry" : " entries") +
                " short of data (the file ends first)";
  Print(stdout, "%s: archive, %llu %s holding %llu bytes, file %llu bytes%s\n", ShownPath(input.label).c_str(), count,
        count == 1 ? "entry" : "entries", static_cast<unsigned long long>(total),
        static_cast<unsigned long long>(input.size), shortNote.c_str());
}

// A refusal of the input, explained from its bytes where they show why.
void FailRefused(const PluginModule& module, const InfoInput& input, int code) {
  // Both calls go to overloads that take a string where this one takes an InfoInput, so there is
  // no recursion. The bytes in memory are passed along because standard input has no path to read
  // them from again.
  if (input.bytes) return FailRefused(module, input.label, input.bytes->data(), input.bytes->size(), code, "standard input");
  FailRefused(module, input.operand, code);
}

int InfoOfPicture(const PluginModule& module, const InfoInput& input, bool json) {
  PictureInfo info = {};
  const int code = input.bytes ? module.GetPictureInfoFromMemory(input.bytes->data(), input.bytes->size(), &info)
                               : module.GetPictureInfo(input.operand, &info);
  // The comma operator runs the message first and then makes kExitFailed the returned value. The
  // same form serves for most error exits in these commands.
  if (code != kSuccess) return FailRefused(module, input, code), kExitFailed;
  PrintPicture(input, info, json);
  return kExitOk;
}

int InfoOfArchive(const PluginModule& module, const InfoInput& input, bool json) {
  // Filled by the listing call and only read after kSuccess, so a refused archive prints no
  // partial line.
  std::vector<ArchiveEntry> entries;
  const int code = input.bytes ? module.ListArchiveFromMemory(input.bytes->data(), input.bytes->size(), &entries)
                               : module.ListArchive(input.operand, &entries);
  if (code != kSuccess) return FailRefused(module, input, code), kExitFailed;
  PrintArchive(input, entries, json);
  return kExitOk;
}

// info of one operand: whichever plug-in, of either kind, accepts it.
int InfoOf(const PluginHost& host, const std::string& operand, bool json) {
  // Both branches try image plug-ins before archive ones, so an input that both kinds accept is
  // reported as a picture. The first match settles it: if that plug-in then refuses the input, no
  // other is tried.
  InfoInput input;
  input.operand = operand;
  input.label = InputLabel(operand);
  std::vector<unsigned char> head;
  if (IsStandardStream(operand)) {
    if ((input.bytes = StandardInputBytes()) == nullptr) return kExitFailed;
    input.size = input.bytes->size();
    const std::size_t headBytes = std::min<std::size_t>(input.bytes->size(), kHeadSize);
    head.assign(input.bytes->begin(), input.bytes->begin() + static_cast<std::ptrdiff_t>(headBytes));
    // AcceptsMemory gets a pointer without a length, so the head must have its full size even for
    // a tiny input. Ten bytes of input become those ten followed by zeros up to kHeadSize.
    head.resize(kHeadSize, 0);
    // Kind is the outer loop so that every image module is asked before the first archive module,
    // whatever their order in the host.
    for (PluginKind kind : {PluginKind::kImage, PluginKind::kArchive})
      for (const auto& module : host.modules())
        if (module->kind() == kind && module->AcceptsMemory(head.data()))
          return kind == PluginKind::kImage ? InfoOfPicture(*module, input, json) : InfoOfArchive(*module, input, json);
  } else {
    // The size is needed later as well, for the printed line and for finding entries that run past
    // the end of the file.
    if (std::string problem = RegularFileSize(operand, &input.size); !problem.empty())
      return Fail(operand, problem), kExitFailed;
    if (!ReadHead(operand, &head)) return kExitFailed;
    if (const PluginModule* image = host.Find(operand, head.data(), PluginKind::kImage))
      return InfoOfPicture(*image, input, json);
    if (const PluginModule* archive = host.Find(operand, head.data(), PluginKind::kArchive))
      return InfoOfArchive(*archive, input, json);
    // Asked only once both searches have come up empty, and before the general message, so that a
    // problem with the name is not reported as an unknown format.
    if (FailIfNameCannotReach(host, operand)) return kExitFailed;
  }
  // Reached from either branch when no module took the input. Standard input passes its label but
  // no path.
  FailNotRecognised(host, input.label, input.bytes ? "" : operand, head.data(), head.size(), input.size,
                    PluginKind::kOther);
  return kExitFailed;
}

enum class Format { kBmp, kPng, kUnknown };

Format FormatOf(const std::string& path) {
  // Compares the last four characters only. The length test keeps size() - 4 from wrapping round
  // on a short path, which would make substr throw. A name ending in ".jpeg" yields "jpeg" and so
  // kUnknown.
  const std::string ext = FoldedAscii(path.size() >= 4 ? path.substr(path.size() - 4) : "");
  return ext == ".bmp" ? Format::kBmp : ext == ".png" ? Format::kPng : Format::kUnknown;
}

// Decodes a picture file through its plug-in; "-" is standard input, which
// the plug-in gets as memory input.
bool Decode(const PluginHost& host, const std::string& input, DecodedPicture* picture) {
  // Callers add no message of their own to a false result; they just count the failure or return
  // an exit code. Whatever the user should read has to be printed before returning from here.
  const std::string label = InputLabel(input);
  HLOCAL info = nullptr, pixels = nullptr;
  int code;
  if (IsStandardStream(input)) {
    const Bytes* bytes = StandardInputBytes();
    if (bytes == nullptr) return false;
    const PluginModule* module = FindPluginForBytes(host, *bytes, PluginKind::kImage, label);
    if (module == nullptr) return false;
    code = module->GetPictureFromMemory(bytes->data(), bytes->size(), &info, &pixels, progress::Callback(),
                                        progress::Value());
    if (code != kSuccess)
      return FailRefused(*module, label, bytes->data(), bytes->size(), code, "standard input"), false;
  } else {
    const PluginModule* module = FindPlugin(host, input, PluginKind::kImage);
    if (module == nullptr) return false;
    code = module->GetPicture(input, &info, &pixels, progress::Callback(), progress::Value());
    if (code != kSuccess) return FailRefused(*module, input, code), false;
  }
  // From this call on the picture owns both blocks, even when it rejects them, so neither path
  // frees anything here.
  if (!picture->Take(info, pixels)) return Fail(label, "the plug-in delivered no valid bitmap"), false;
  return true;
}

// A picture to standard output: the PNG, or the BMP in its three parts.
int ConvertToStandardOutput(const PluginHost& host, const std::string& input, Format format) {
  DecodedPicture picture;
  progress::Begin(1);
  progress::StartItem(ShownPath(InputLabel(input)));
  if (!Decode(host, input, &picture)) return kExitFailed;
  // Progress ends before the first byte goes out, so no progress step falls in the middle of the
  // picture's data.
  progress::End();
  if (format == Format::kPng) {
    Bytes file;
    // The PNG is built whole in memory first, so an encoding error leaves standard output empty
    // instead of holding half a file.
    if (std::string error = EncodePng(picture, &file); !error.empty()) return Fail("standard output", error), kExitFailed;
    WriteOut(file.data(), file.size());
  } else {
    // The order is fixed: the header's offset field places the pixels directly after the info
    // block. Writing the parts separately saves the joined copy that EncodeBmp would make.
    const Bytes header = BmpFileHeader(picture);
    WriteOut(header.data(), header.size());
    WriteOut(picture.info().data(), picture.info().size());
    WriteOut(picture.pixels().data(), picture.pixels().size());
  }
  return kExitOk;
}

// One picture decoded and written: the BMP in its three parts straight from
// the plug-in's blocks, or the PNG made from the rows where they lie.
bool ConvertOne(const PluginHost& host, RunOutputs& run, const std::string& input, const std::string& output,
                Format format) {
  // Asked before decoding, so an output that is not wanted costs no plug-in work. This false is
  // not counted as a failure here.
  if (!run.Wanted(output, output)) return false;
  DecodedPicture picture;
  if (!Decode(host, input, &picture)) return run.CountFailure(), false;
  if (format == Format::kPng) {
    Bytes file;
    // Encoding comes before any write to the output, so a picture that cannot be encoded does not
    // touch it.
    if (std::string error = EncodePng(picture, &file); !error.empty())
      return Fail(output, error), run.CountFailure(), false;
    return run.Write(output, output, file);
  }
  const Bytes header = BmpFileHeader(picture);
  OutputFile file(output);
  // The output is opened only after decoding has succeeded, so a refused input never gets this
  // far.
  if (!run.Open(file, output)) return false;
  std::string problem;
  // The chain stops at the first write that fails, leaving that write's reason in problem. Finish
  // is then skipped, as it is meant for a file whose three parts all went through.
  if (!file.Write(header.data(), header.size(), &problem) ||
      !file.Write(picture.info().data(), picture.info().size(), &problem) ||
      !file.Write(picture.pixels().data(), picture.pixels().size(), &problem))
    return Fail(output, problem), run.CountFailure(), false;
  return run.Finish(file, output);
}

}  // namespace

int RunInfo(const PluginHost& host, const Arguments& args) {
  CommandLine line;
  if (!ParseCommandLine("info", args, {"--json"}, {}, &line)) return kExitUsage;
  if (line.operands.empty()) return Print(stderr, "spi info: no file given\n"), kExitUsage;
  if (!ExpandWildcards(&line.operands)) return kExitFailed;
  int status = kExitOk;
  for (const std::string& file : line.operands) {
    const int result = InfoOf(host, file, line.Has("--json"));
    // A failed input does not end the run, and a later success does not clear it: failed, then
    // fine, still returns the failure.
    if (result != kExitOk) status = result;
    // Checked after each input, so the one in hand is completed before the loop stops.
    if (Interrupted()) break;
  }
  return status;
}

int RunConvert(const PluginHost& host, const Arguments& args) {
  CommandLine line;
  std::vector<std::string> flags = kWriteFlags;
  if (!ParseCommandLine("convert", args, flags, {"-o", "--format"}, &line)) return kExitUsage;
  Existing existing;
  if (!ExistingFrom("convert", line, &existing)) return kExitUsage;
  // Decides the format for standard output and the extension of names made up here. An OUT given
  // by the user goes by its own extension instead: "--format bmp a b.png" writes a PNG.
  const std::string format = line.Option("--format", "png");
  if (format != "png" && format != "bmp") return Print(stderr, "spi convert: --format is png or bmp\n"), kExitUsage;
  const Format formatOption = format == "bmp" ? Format::kBmp : Format::kPng;
  Arguments inputs;
  std::vector<std::string> outputs;
  if (!line.HasOption("-o")) {
    if (line.operands.empty() || line.operands.size() > 2)
      return Print(stderr, "spi convert: give IN [OUT], or -o DIR FILE...\n"), kExitUsage;
    std::string input = line.operands[0];
    // "-" is not a file name, so it skips the expansion. Any other operand has to come down to one
    // file, because there is a single output.
    if (!IsStandardStream(input)) {
      if (int status = ExpandToOneFile(line.operands[0], "; use -o DIR", &input); status != kExitOk) return status;
    }
    // IN alone: standard input goes to standard output, a file to its PNG
    // (or BMP) beside it.
    std::string output = line.operands.size() == 2 ? line.operands[1]
                         : IsStandardStream(input) ? std::string("-")
                                                   : ReplaceExtension(input, "." + format);
    // Covers "-" alone as well as "IN -". It returns before RunOutputs is set up, and it passes
    // formatOption because "-" has no extension to read a format from.
    if (IsStandardStream(output)) return ConvertToStandardOutput(host, input, formatOption);
    inputs = {input};
    outputs = {output};
    // Checked before any decoding, so that ConvertOne is not handed kUnknown, which it would treat
    // as BMP. The folder branch needs no such test, as it builds its names with the chosen format.
    if (FormatOf(outputs[0]) == Format::kUnknown)
      return Fail(outputs[0], "unknown output type (use .png or .bmp)"), kExitUsage;
  } else {
    const std::string folder = line.Option("-o");
    if (!AcceptableFolder("convert", folder)) return kExitUsage;
    inputs = line.operands;
    if (inputs.empty()) return Print(stderr, "spi convert: no file given\n"), kExitUsage;
    for (const std::string& input : inputs)
      if (IsStandardStream(input))
        return Print(stderr, "spi convert: standard input has no name to be named after: give - OUT\n"), kExitUsage;
    // Has to come before the loop below, since expansion can change the list. That loop then adds
    // one output per input in the same order, and the two lists pair up by position.
    if (!ExpandWildcards(&inputs)) return kExitFailed;
    for (const std::string& input : inputs)
      outputs.push_back(JoinPath(folder, ReplaceExtension(FileName(input), "." + format)));
  }
  RunOutputs run = OutputsOf(host, existing);
  // ConvertOne's bool is dropped on purpose: run is shared by all the calls and keeps count of the
  // failures. The format is read again from each output name, which is how both branches above
  // pass on their choice.
  return WriteEachOutput(run, line.Option("-o"), inputs, outputs, [&](const std::string& in, const std::string& out) {
    ConvertOne(host, run, in, out, FormatOf(out));
  });
}

}  // namespace spi::tool
