// spi list and spi extract.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/ascii.h"
#include "host/host_block.h"
#include "tools/spi/archive_input.h"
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

void PrintJson(const Listing& listing) {
  Print(stdout, "[");
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const ArchiveEntry& e = listing.entries[i];
    // The comma goes in front of each record but the first, so none trails the last one, which
    // JSON would not accept.
    Print(stdout, "%s\n  {\"name\": %s, \"position\": %llu, \"size\": %llu, \"missing\": %llu}", i ? "," : "",
          JsonString(e.name).c_str(), static_cast<unsigned long long>(e.position),
          static_cast<unsigned long long>(e.size), static_cast<unsigned long long>(listing.missing[i]));
  }
  // An empty archive prints as [] on one line; otherwise the bracket goes on a line of its own.
  Print(stdout, "%s]\n", listing.entries.empty() ? "" : "\n");
}

// One archive operand, wildcards expanded to exactly one file ("-" stays).
bool TakeArchive(const char* command, Arguments* operands, std::string* archive) {
  if (operands->empty()) return Print(stderr, "spi %s: give an ARCHIVE\n", command), false;
  const char* hint = std::string(command) == "extract" ? "; give one archive, or --archives for each of them"
                                                       : "; give one archive";
  if (IsStandardStream(operands->front())) *archive = operands->front();
  else if (ExpandToOneFile(operands->front(), hint, archive) != kExitOk) return false;
  operands->erase(operands->begin());
  return true;
}

struct ExtractOptions {
  std::string folder;
  bool png = false, zeroFill = false;
};

// The names an entry may be written under: its own, and with --png maybe
// its .png twin.
std::vector<std::string> OutputNames(const PluginHost& host, const ArchiveEntry& entry, const ExtractOptions& options) {
  std::vector<std::string> names = {entry.name};
  if (options.png && MayBePicture(host, entry.name)) names.push_back(ReplaceExtension(entry.name, ".png"));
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
  if (options.png && MayBePicture(host, entry.name) && DecodeEntry(host, label, entry.name, bytes, &picture, &failed)) {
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
  const bool maybePng = options.png && MayBePicture(host, entry.name);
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

namespace {

bool IsPattern(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// The entries that the names and patterns given pick, in directory order:
// every entry when none is given; for a NAME the first entry of that name,
// for a PATTERN (with * or ?) every entry it matches, both without regard to
// ASCII case. A NAME or PATTERN that picks nothing is one line.
std::vector<std::size_t> SelectEntries(const ArchiveInput& archive, const Arguments& wanted, int* status) {
  const Listing& listing = archive.listing;
  std::vector<bool> picked(listing.entries.size(), wanted.empty());
  for (const std::string& name : wanted) {
    bool found = false;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
      const std::string& entry = listing.entries[i].name;
      if (IsPattern(name) ? MatchesWildcard(entry.c_str(), name.c_str()) : SameNameIgnoringCase(entry, name)) {
        picked[i] = found = true;
        if (!IsPattern(name)) break;
      }
    }
    if (!found)
      *status = (Fail(archive.label, (IsPattern(name) ? "has no entry that matches " : "has no entry ") + Shown(name)),
                 kExitFailed);
  }
  std::vector<std::size_t> selected;
  for (std::size_t i = 0; i < picked.size(); ++i)
    if (picked[i]) selected.push_back(i);
  return selected;
}

// The folder of an archive's entries under --archives: its file name
// without the extension (the whole name when that leaves nothing).
std::string FolderNameOf(const std::string& archive) {
  const std::string name = FileName(archive), stem = ReplaceExtension(name, "");
  return stem.empty() ? name : stem;
}

// extract --archives: every operand an archive, each extracted whole into a
// folder of its own under the -o folder, named after it.
int ExtractArchives(const PluginHost& host, const CommandLine& line, Existing existing, const ExtractOptions& options) {
  if (IsStandardStream(options.folder))
    return Print(stderr, "spi extract: --archives writes folders: -o - takes one entry of one archive\n"), kExitUsage;
  Arguments operands = line.operands;
  if (operands.empty()) return Print(stderr, "spi extract: --archives: give the ARCHIVEs\n"), kExitUsage;
  for (const std::string& operand : operands)
    if (IsStandardStream(operand))
      return Print(stderr, "spi extract: --archives: standard input has no name for its folder\n"), kExitUsage;
  if (!ExpandWildcards(&operands)) return kExitFailed;
  std::vector<std::string> folders;
  for (const std::string& operand : operands) folders.push_back(JoinPath(options.folder, FolderNameOf(operand)));
  std::size_t first = 0, second = 0;
  if (RunOutputs::FindMeeting(folders, &first, &second))
    return Fail(operands[second], "would be extracted into " + ShownPath(folders[second]) + " beside " +
                                      ShownPath(operands[first]) + "; nothing was extracted"),
           kExitFailed;

  int status = kExitOk;
  struct Opened {
    ArchiveInput archive;
    ExtractOptions options;
    std::vector<std::size_t> selected;
  };
  std::vector<Opened> opened;
  RunOutputs run = OutputsOf(host, existing);
  for (const std::string& operand : operands) run.AddInput(operand);
  std::size_t count = 0;
  for (std::size_t k = 0; k < operands.size(); ++k) {
    Opened one;
    if (!OpenArchive(host, operands[k], &one.archive)) {
      status = kExitFailed;
      continue;
    }
    one.options = options;
    one.options.folder = folders[k];
    const std::vector<std::size_t> all = SelectEntries(one.archive, {}, &status);
    one.selected = WithSafeNames(one.archive.label, all, one.archive.listing, &status);
    count += one.selected.size();
    opened.push_back(std::move(one));
  }
  if (!run.Plan(options.folder, count, "entries")) return kExitFailed;
  for (Opened& one : opened)
    if (!OutputsAreAcceptable(host, run, one.archive.label, one.selected, one.archive.listing, one.options))
      one.selected.clear(), status = kExitFailed;
  for (const Opened& one : opened) {
    if (one.selected.empty()) continue;
    if (Interrupted() || run.Stopped() || !run.MakeFolder(one.options.folder)) break;
    for (std::size_t index : one.selected) {
      if (Interrupted() || run.Stopped()) break;
      progress::StartItem(Shown(one.archive.listing.entries[index].name));
      ExtractOne(host, one.archive, run, index, one.options);
    }
  }
  return run.Report(status);
}

}  // namespace

int RunExtract(const PluginHost& host, const Arguments& args) {
  CommandLine line;
  std::vector<std::string> flags = kWriteFlags;
  flags.insert(flags.end(), {"--png", "--zero-fill", "--archives"});
  if (!ParseCommandLine("extract", args, flags, {"-o"}, &line)) return kExitUsage;
  Existing existing;
  if (!ExistingFrom("extract", line, &existing)) return kExitUsage;
  ExtractOptions options;
  options.folder = line.Option("-o");
  options.png = line.Has("--png");
  options.zeroFill = line.Has("--zero-fill");
  const bool toStandardOutput = IsStandardStream(options.folder);
  if (!toStandardOutput && !AcceptableFolder("extract", options.folder)) return kExitUsage;
  if (line.Has("--archives")) return ExtractArchives(host, line, existing, options);
  std::string operand;
  if (!TakeArchive("extract", &line.operands, &operand)) return kExitUsage;
  const Arguments& wanted = line.operands;  // entry names and patterns: never matched against files on disk
  if (toStandardOutput && (wanted.size() != 1 || IsPattern(wanted[0])))
    return Print(stderr, "spi extract: -o - writes one entry to standard output: name it\n"), kExitUsage;
  ArchiveInput archive;
  if (!OpenArchive(host, operand, &archive)) return kExitFailed;
  const Listing& listing = archive.listing;

  int status = kExitOk;
  std::vector<std::size_t> selected = SelectEntries(archive, wanted, &status);
  if (toStandardOutput) return selected.empty() ? status : ExtractToStandardOutput(host, archive, selected[0], options);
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
