// spi list and spi extract.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/ascii.h"
#include "host/host_block.h"
#include "tools/spi/commands.h"
#include "tools/spi/names.h"
#include "tools/spi/picture.h"
#include "tools/spi/progress.h"
#include "tools/spi/system.h"
#include "tools/spi/text.h"

namespace spi::tool {

namespace {

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return EqualIgnoringAsciiCase(a.c_str(), b.c_str());
}

// An archive's entries and how many bytes of each lie past the archive's end
// (the module delivers those as zeros).
struct Listing {
  std::vector<ArchiveEntry> entries;
  std::vector<std::uint64_t> missing;
};

// An archive operand, opened: a file, or standard input held in memory.
struct ArchiveInput {
  std::string path;              // as the plug-in is given it; "-" for standard input
  std::string label;             // as lines name it
  const Bytes* bytes = nullptr;  // standard input's, all of the archive
  const PluginModule* module = nullptr;
  Listing listing;
};

// Finds the archive's plug-in and lists it; false after a line.
bool OpenArchive(const PluginHost& host, const std::string& operand, ArchiveInput* archive) {
  archive->path = operand;
  archive->label = InputLabel(operand);
  std::uint64_t size = 0;
  int code;
  if (IsStandardStream(operand)) {
    if ((archive->bytes = StandardInputBytes()) == nullptr) return false;
    archive->module = FindPluginForBytes(host, *archive->bytes, PluginKind::kArchive, archive->label);
    if (archive->module == nullptr) return false;
    code = archive->module->ListArchiveFromMemory(archive->bytes->data(), archive->bytes->size(),
                                                  &archive->listing.entries);
    size = archive->bytes->size();
  } else {
    if ((archive->module = FindPlugin(host, operand, PluginKind::kArchive)) == nullptr) return false;
    code = archive->module->ListArchive(operand, &archive->listing.entries);
    std::error_code error;
    size = std::filesystem::file_size(FsPath(operand), error);
  }
  if (code != kSuccess) return FailWithCode(archive->label, code), false;
  for (const ArchiveEntry& e : archive->listing.entries) archive->listing.missing.push_back(e.MissingIn(size));
  return true;
}

std::string MissingWords(const ArchiveEntry& entry, std::uint64_t missing) {
  return std::to_string(missing) + " of its " + std::to_string(entry.size) +
         " bytes lie past the end of the archive";
}

void PrintJson(const Listing& listing) {
  Print(stdout, "[");
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const ArchiveEntry& e = listing.entries[i];
    Print(stdout, "%s\n  {\"name\": %s, \"position\": %llu, \"size\": %llu, \"missing\": %llu}", i ? "," : "",
          JsonString(e.name).c_str(), static_cast<unsigned long long>(e.position),
          static_cast<unsigned long long>(e.size), static_cast<unsigned long long>(listing.missing[i]));
  }
  Print(stdout, "%s]\n", listing.entries.empty() ? "" : "\n");
}

// One archive operand, wildcards expanded to exactly one file ("-" stays).
bool TakeArchive(const char* command, Arguments* operands, std::string* archive) {
  if (operands->empty()) return Print(stderr, "spi %s: give an ARCHIVE\n", command), false;
  if (IsStandardStream(operands->front())) *archive = operands->front();
  else if (ExpandToOneFile(operands->front(), "; give one archive", archive) != kExitOk) return false;
  operands->erase(operands->begin());
  return true;
}

// An entry in memory, through GetFile with memory output, held in the
// module's block as a viewer holds it. From an archive in memory, the
// entry's bytes are cut from it (zeros where the archive ends first) and
// the module delivers its copy of them, as GetFile of memory input does.
bool ExtractToMemory(const ArchiveInput& archive, const ArchiveEntry& entry, host::HeldBlock* bytes) {
  HLOCAL block = nullptr;
  int code;
  if (archive.bytes != nullptr) {
    const Bytes& all = *archive.bytes;
    const std::uint64_t start = std::min<std::uint64_t>(entry.position, all.size());
    const std::uint64_t end = std::min<std::uint64_t>(entry.position + entry.size, all.size());
    Bytes padded;
    const std::uint8_t* data = all.data() + start;
    if (end - start < entry.size) {
      padded.assign(all.begin() + static_cast<std::ptrdiff_t>(start), all.begin() + static_cast<std::ptrdiff_t>(end));
      padded.resize(static_cast<std::size_t>(entry.size), 0);
      data = padded.data();
    }
    code = archive.module->GetFileFromMemory(data, static_cast<std::size_t>(entry.size), &block, progress::Callback(),
                                             progress::Value());
  } else {
    code = archive.module->GetFileToMemory(archive.path, entry.position, &block, progress::Callback(),
                                           progress::Value());
  }
  *bytes = host::HeldBlock(block);
  if (code != kSuccess) return FailWithCode(archive.label + ": " + Shown(entry.name), code), false;
  if (bytes->data() == nullptr && entry.size > 0)
    return Fail(archive.label + ": " + Shown(entry.name), "the plug-in delivered no block"), false;
  return true;
}

// Decodes entry bytes that an image plug-in recognises; false when none does
// (or it fails, which is reported).
bool DecodeEntry(const PluginHost& host, const std::string& label, const std::string& name,
                 const host::HeldBlock& bytes, DecodedPicture* picture, bool* failed) {
  std::vector<unsigned char> head(kHeadSize, 0);
  std::memcpy(head.data(), bytes.data(), bytes.size() < head.size() ? bytes.size() : head.size());
  const PluginModule* image = host.Find(name, head.data(), PluginKind::kImage);
  if (image == nullptr) return false;
  HLOCAL info = nullptr, pixels = nullptr;
  const int code = image->GetPictureFromMemory(bytes.data(), bytes.size(), &info, &pixels, progress::Callback(),
                                               progress::Value());
  if (code != kSuccess || !picture->Take(info, pixels)) {
    if (code != kSuccess) FailWithCode(label, code);
    else Fail(label, "the plug-in delivered no valid bitmap");
    *failed = true;
    return false;
  }
  return true;
}

struct ExtractOptions {
  std::string folder;
  bool png = false, zeroFill = false;
};

// Whether --png may turn the entry into a PNG: an image plug-in's pattern
// matches its name (only its bytes tell for sure, after extraction).
bool MayBecomePng(const PluginHost& host, const std::string& name) {
  for (const auto& module : host.modules())
    if (module->kind() == PluginKind::kImage && MatchesPattern(name, module->pattern())) return true;
  return false;
}

// The names an entry may be written under: its own, and with --png maybe
// its .png twin.
std::vector<std::string> OutputNames(const PluginHost& host, const ArchiveEntry& entry, const ExtractOptions& options) {
  std::vector<std::string> names = {entry.name};
  if (options.png && MayBecomePng(host, entry.name)) names.push_back(ReplaceExtension(entry.name, ".png"));
  return names;
}

// The entries whose names can be file names here; one line for each other.
std::vector<std::size_t> WithSafeNames(const std::string& archive, const std::vector<std::size_t>& selected,
                                       const Listing& listing, int* status) {
  std::vector<std::size_t> safe;
  for (std::size_t index : selected) {
    const ArchiveEntry& entry = listing.entries[index];
    std::string problem = entry.nameIsText ? EntryNameProblem(entry.name)
                                           : "has a name that is not text in the plug-in's encoding";
    if (problem.empty()) safe.push_back(index);
    else *status = (Fail(archive + ": " + Shown(entry.name), problem + "; not extracted"), kExitFailed);
  }
  return safe;
}

// Before anything is written: no two selected entries may land on one file
// (one name twice, names that one folder takes for one, --png making A.png
// of A.GRA beside an entry A.PNG), and none may land on a file that the run
// reads. False after a line naming both.
bool OutputsAreAcceptable(const PluginHost& host, const RunOutputs& run, const std::string& archive,
                          const std::vector<std::size_t>& selected, const Listing& listing,
                          const ExtractOptions& options) {
  std::vector<std::string> paths, names;
  std::vector<std::size_t> owners;
  for (std::size_t index : selected)
    for (const std::string& name : OutputNames(host, listing.entries[index], options)) {
      paths.push_back(JoinPath(options.folder, name));
      names.push_back(name);
      owners.push_back(index);
    }
  std::size_t first = 0, second = 0;
  if (RunOutputs::FindMeeting(paths, &first, &second)) {
    Fail(archive, "entries " + Shown(listing.entries[owners[first]].name) + " and " +
                      Shown(listing.entries[owners[second]].name) + " would both be written as " +
                      Shown(names[second]) + "; nothing was extracted");
    return false;
  }
  if (run.FindInput(paths, &first)) {
    Fail(archive, "entry " + Shown(listing.entries[owners[first]].name) + " would be written over " +
                      ShownPath(paths[first]) + ", a file this run reads; nothing was extracted");
    return false;
  }
  return true;
}

// An entry written to standard output (-o -): its bytes, or with --png the
// PNG of a picture.
int ExtractToStandardOutput(const PluginHost& host, const ArchiveInput& archive, std::size_t index,
                            const ExtractOptions& options) {
  const ArchiveEntry& entry = archive.listing.entries[index];
  const std::string label = archive.label + ": " + Shown(entry.name);
  if (archive.listing.missing[index] > 0 && !options.zeroFill)
    return Fail(label, MissingWords(entry, archive.listing.missing[index]) +
                           " (use --zero-fill to write it with zeros there)"),
           kExitFailed;
  host::HeldBlock bytes;
  if (!ExtractToMemory(archive, entry, &bytes)) return kExitFailed;
  DecodedPicture picture;
  bool failed = false;
  if (options.png && MayBecomePng(host, entry.name) && DecodeEntry(host, label, entry.name, bytes, &picture, &failed)) {
    Bytes png;
    if (std::string error = EncodePng(picture, &png); !error.empty()) return Fail(label, error), kExitFailed;
    WriteOut(png.data(), png.size());
  } else if (!failed) {
    WriteOut(bytes.data(), bytes.size());
  }
  return failed ? kExitFailed : kExitOk;
}

// One entry extracted; what became of it is counted in run.
void ExtractOne(const PluginHost& host, const ArchiveInput& archive, RunOutputs& run, std::size_t index,
                const ExtractOptions& options) {
  const ArchiveEntry& entry = archive.listing.entries[index];
  const std::uint64_t missing = archive.listing.missing[index];
  const std::string label = archive.label + ": " + Shown(entry.name);
  const std::string target = JoinPath(options.folder, entry.name), shownTarget = JoinPath(options.folder, Shown(entry.name));
  if (std::string refusal = run.Refusal(target); !refusal.empty()) return Fail(shownTarget, refusal), run.CountFailure();
  if (missing > 0 && !options.zeroFill)
    return Fail(label, MissingWords(entry, missing) + " (use --zero-fill to write it with zeros there)"),
           run.CountFailure();
  const bool maybePng = options.png && MayBecomePng(host, entry.name);
  if (!maybePng && !run.Wanted(target, shownTarget)) return;
  host::HeldBlock bytes;
  if (!ExtractToMemory(archive, entry, &bytes)) return run.CountFailure();
  DecodedPicture picture;
  bool failed = false;
  if (!(maybePng && DecodeEntry(host, label, entry.name, bytes, &picture, &failed))) {
    if (failed) return run.CountFailure();
    if (maybePng && !run.Wanted(target, shownTarget)) return;
    run.Write(target, shownTarget, bytes.data(), bytes.size());
    return;
  }
  bytes = host::HeldBlock();  // the entry's bytes are done with
  const std::string name = ReplaceExtension(entry.name, ".png");
  const std::string pngTarget = JoinPath(options.folder, name), shownPng = JoinPath(options.folder, Shown(name));
  if (std::string refusal = run.Refusal(pngTarget); !refusal.empty()) return Fail(shownPng, refusal), run.CountFailure();
  if (!run.Wanted(pngTarget, shownPng)) return;
  Bytes png;
  if (std::string error = EncodePng(picture, &png); !error.empty()) return Fail(shownPng, error), run.CountFailure();
  run.Write(pngTarget, shownPng, png);
}

}  // namespace

int RunList(const PluginHost& host, const Arguments& args) {
  CommandLine line;
  if (!ParseCommandLine("list", args, {"--json"}, {}, &line)) return kExitUsage;
  std::string operand;
  if (!TakeArchive("list", &line.operands, &operand)) return kExitUsage;
  if (!line.operands.empty()) return Print(stderr, "spi list: give one ARCHIVE\n"), kExitUsage;
  ArchiveInput archive;
  if (!OpenArchive(host, operand, &archive)) return kExitFailed;
  const Listing& listing = archive.listing;
  for (std::size_t i = 0; i < listing.entries.size(); ++i)
    if (listing.missing[i] > 0)
      Fail(archive.label + ": " + Shown(listing.entries[i].name), MissingWords(listing.entries[i], listing.missing[i]));
  if (line.Has("--json")) {
    PrintJson(listing);
  } else {
    for (const ArchiveEntry& e : listing.entries)
      Print(stdout, "%llu\t%llu\t%s\n", static_cast<unsigned long long>(e.position),
            static_cast<unsigned long long>(e.size), Shown(e.name).c_str());
  }
  return kExitOk;
}

int RunExtract(const PluginHost& host, const Arguments& args) {
  CommandLine line;
  std::vector<std::string> flags = kWriteFlags;
  flags.insert(flags.end(), {"--png", "--zero-fill"});
  if (!ParseCommandLine("extract", args, flags, {"-o"}, &line)) return kExitUsage;
  Existing existing;
  if (!ExistingFrom("extract", line, &existing)) return kExitUsage;
  ExtractOptions options;
  options.folder = line.Option("-o");
  options.png = line.Has("--png");
  options.zeroFill = line.Has("--zero-fill");
  const bool toStandardOutput = IsStandardStream(options.folder);
  if (!toStandardOutput && !AcceptableFolder("extract", options.folder)) return kExitUsage;
  std::string operand;
  if (!TakeArchive("extract", &line.operands, &operand)) return kExitUsage;
  const Arguments& wanted = line.operands;  // entry names: never matched against files on disk
  if (toStandardOutput && wanted.size() != 1)
    return Print(stderr, "spi extract: -o - writes one entry to standard output: name it\n"), kExitUsage;
  ArchiveInput archive;
  if (!OpenArchive(host, operand, &archive)) return kExitFailed;
  const Listing& listing = archive.listing;

  // Every entry, or for each NAME the first entry of that name in directory order.
  int status = kExitOk;
  std::vector<std::size_t> selected;
  auto select = [&selected](std::size_t index) {
    if (std::find(selected.begin(), selected.end(), index) == selected.end()) selected.push_back(index);
  };
  for (std::size_t i = 0; wanted.empty() && i < listing.entries.size(); ++i) select(i);
  for (const std::string& name : wanted) {
    std::size_t i = 0;
    while (i < listing.entries.size() && !SameNameIgnoringCase(listing.entries[i].name, name)) ++i;
    if (i == listing.entries.size()) status = (Fail(archive.label, "has no entry " + Shown(name)), kExitFailed);
    else select(i);
  }
  if (toStandardOutput) return selected.empty() ? status : ExtractToStandardOutput(host, archive, selected[0], options);
  std::sort(selected.begin(), selected.end());
  selected = WithSafeNames(archive.label, selected, listing, &status);
  RunOutputs run = OutputsOf(host, existing);
  if (archive.bytes == nullptr) run.AddInput(archive.path);
  if (!run.Plan(options.folder, selected.size(), "entries")) return kExitFailed;
  if (!OutputsAreAcceptable(host, run, archive.label, selected, listing, options)) return kExitFailed;
  for (std::size_t index : selected) {
    if (Interrupted() || run.Stopped()) break;
    progress::StartItem(Shown(listing.entries[index].name));
    ExtractOne(host, archive, run, index, options);
  }
  return run.Report(status);
}

}  // namespace spi::tool
