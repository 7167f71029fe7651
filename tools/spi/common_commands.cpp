/*
 * Holds the steps that the commands share between reading their arguments and ending with a
 * status. Arguments are split by ParseCommandLine into flags, options and operands, operands with
 * wildcards become file names, and a plug-in is then chosen by kind from the first bytes of the
 * data, plus the name when there is a file. WriteEachOutput runs a command's writing callback over
 * pairs of inputs and outputs, after checks that come before the first write. Failures are printed
 * here to stderr, in one form, and the caller gets false, a null pointer or an exit status, so it
 * has nothing more to print. The functions that explain a refusal turn to the words of explain.h
 * and fall back on the plain result code when those are empty.
 */
#include <algorithm>
#include <filesystem>

#include "archive/low_format.h"
#include "image/gra_format.h"
#include "tools/spi/commands.h"
#include "tools/spi/names.h"
#include "tools/spi/explain.h"
#include "tools/spi/progress.h"
#include "tools/spi/suggestion.h"
#include "tools/spi/system.h"
#include "tools/spi/text.h"

namespace spi::tool {

namespace fs = std::filesystem;

namespace {

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A lone "-" is too short to be an option and so stays an operand, which IsStandardStream then
// takes as standard input.
bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

bool HasWildcard(const std::string& arg) { return arg.find_first_of("*?") != std::string::npos; }

// The folder part of a path as typed (through its last separator) and the rest.
std::string::size_type NameStart(const std::string& path) {
  // The result is an index into the path: "in/a*.gra" gives 3 and "a*.gra" gives 0. Where the
  // program expands wildcards itself, a backslash and a drive's colon end the folder part too, so
  // "C:*.gra" gives 2.
  const std::string::size_type separator = path.find_last_of(ProgramExpandsWildcards() ? "/\\:" : "/");
  return separator == std::string::npos ? 0 : separator + 1;
}

// The files of the folder whose names match the pattern, in name order
// (ASCII letters without regard to case, as a folder listing shows them).
std::vector<std::string> Matches(const std::string& pattern) {
  const std::string::size_type start = NameStart(pattern);
  // The pattern is matched against the last part of the path; the folder part is used as typed,
  // and an empty one is read as the current folder.
  const std::string typedFolder = pattern.substr(0, start), name = pattern.substr(start);
  std::vector<std::string> names;
  std::error_code error;
  // With the error code passed, a folder that cannot be opened gives an empty range instead of an
  // exception, and the caller then reports that nothing matches.
  for (const auto& entry : fs::directory_iterator(FsPath(typedFolder.empty() ? "." : typedFolder), error)) {
    const std::string found = Utf8Path(entry.path().filename());
    if (entry.is_regular_file(error) && MatchesWildcard(found.c_str(), name.c_str())) names.push_back(found);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string fa = FoldedAscii(a), fb = FoldedAscii(b);
    // Names that differ only in case compare equal when folded, so their bytes decide: "A.gra"
    // comes before "a.gra" whatever order the folder was read in.
    return fa != fb ? fa < fb : a < b;
  });
  // The listing yields bare names; with the typed folder back in front they can be opened from the
  // current folder and look like what the user wrote.
  for (std::string& each : names) each = typedFolder + each;
  return names;
}

}  // namespace

std::string CommandLine::Option(const std::string& name, const std::string& fallback) const {
  auto it = options.find(name);
  return it == options.end() ? fallback : it->second;
}

// An empty command stands for the program itself, so the line starts "spi: " rather than "spi
// name: ". It only prints; the exit status is left to the caller.
void UsageError(const std::string& command, const std::string& what) {
  Print(stderr, "spi%s%s: %s\nusage: %s\n", command.empty() ? "" : " ", command.c_str(), what.c_str(),
        UsageOf(command).c_str());
}

namespace {

// What an unknown option most likely meant, as the end of its line: a file
// whose name begins with "-", the nearest known option, or a one-letter
// option run into its value ("-oout"); "" when nothing fits.
std::string LikelyMeaning(const std::string& command, const std::string& arg, const std::vector<std::string>& flags,
                          const std::vector<std::string>& options) {
  const std::string::size_type equals = arg.find('=');
  // The value keeps its equals sign so that it can be put straight behind a corrected name:
  // "--fromat=bmp" splits into "--fromat" and "=bmp", and can come back as "--format=bmp". A
  // suggested flag drops the value, as flags take none.
  const std::string name = arg.substr(0, equals), value = equals == std::string::npos ? "" : arg.substr(equals);
  std::error_code error;
  // An existing file is a stronger sign than a similar spelling, so it is tried first. The advice
  // works because everything after "--" is an operand.
  if (!command.empty() && fs::exists(FsPath(arg), error)) return " (a file of that name: put -- before it)";
  std::vector<std::string> known = flags;
  known.insert(known.end(), options.begin(), options.end());
  if (const std::string nearest = NearestWord(name, known); !nearest.empty())
    return "; did you mean " + Shown(Listed(options, nearest) ? nearest + value : nearest) + "?";
  // Only two-character options can be run into their value: "-oout" gives "-o" and "out". An
  // argument with an equals sign is left out, since ParseCommandLine already splits it there.
  for (const std::string& option : options)
    if (option.size() == 2 && arg.size() > 2 && arg.compare(0, 2, option) == 0 && value.empty())
      return "; did you mean " + option + " " + Shown(arg.substr(2)) + "?";
  return "";
}

}  // namespace

void UnknownOption(const std::string& command, const std::string& arg, const std::vector<std::string>& flags,
                   const std::vector<std::string>& options) {
  const std::string name = arg.substr(0, arg.find('='));
  // A known flag written with a value, such as "--force=1", gets its own words, because calling it
  // unknown would mislead.
  if (name != arg && Listed(flags, name)) return UsageError(command, name + " takes no value");
  UsageError(command, "unknown option " + Shown(arg) + LikelyMeaning(command, arg, flags, options));
}

// Fills the line from left to right and stops at the first error, which is printed before false is
// returned; the line then holds what was read up to there and is not to be used.
bool ParseCommandLine(const char* command, const Arguments& args, const std::vector<std::string>& flags,
                      const std::vector<std::string>& options, CommandLine* line) {
  // The joined list serves the words of an error alone, so that the suggestions cover the flags of
  // every command too. The loop itself accepts just the flags that the caller passed.
  std::vector<std::string> allFlags = flags;
  allFlags.insert(allFlags.end(), kFlagsOfEveryCommand.begin(), kFlagsOfEveryCommand.end());
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // --format=bmp (and -o=DIR) is --format bmp: the value after the first
    // equals sign, which is never part of an option's name.
    const std::string::size_type equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    // The first "--" is dropped and ends the options; a second one is an operand like any other
    // name.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (optionsEnded || !IsOption(arg)) {
      line->operands.push_back(arg);
    } else if (Listed(flags, arg)) {
      line->flags.insert(arg);
    } else if (Listed(options, arg)) {
      if (i + 1 >= args.size()) return UsageError(command, arg + " needs a value"), false;
      // The next argument is taken as the value whatever it looks like, even if it begins with
      // "-", and is skipped by the loop. A repeated option overwrites its earlier value, so the
      // last one counts.
      line->options[arg] = args[++i];
    } else if (equals != std::string::npos && Listed(options, name)) {
      // "--format=" is refused here, while an empty argument after "--format" is accepted as an
      // empty value. Only the first equals sign splits, so "-o=a=b" gives the value "a=b".
      if (equals + 1 == arg.size()) return UsageError(command, name + " needs a value"), false;
      line->options[name] = arg.substr(equals + 1);
    } else {
      return UnknownOption(command, arg, allFlags, options), false;
    }
  }
  return true;
}

const std::vector<std::string> kWriteFlags = {"--force", "--skip-existing"};

bool ExistingFrom(const char* command, const CommandLine& line, Existing* existing) {
  // The two flags contradict each other, so neither wins silently; *existing is then left as it
  // was. With neither flag the result is kKeep.
  if (line.Has("--force") && line.Has("--skip-existing"))
    return Print(stderr, "spi %s: --force and --skip-existing exclude each other\n", command), false;
  *existing = line.Has("--force") ? Existing::kReplace : line.Has("--skip-existing") ? Existing::kSkip : Existing::kKeep;
  return true;
}

RunOutputs OutputsOf(const PluginHost& host, Existing existing) {
  RunOutputs outputs(existing, host.folder());
  // The plug-in files count as inputs as well, so the check of outputs against inputs in
  // OutputsAcceptable covers the modules in use.
  for (const auto& module : host.modules()) outputs.AddInput(module->path());
  return outputs;
}

namespace {

// The checks of the write rule that come before anything is written, for
// outputs named after their inputs; false after a line.
bool OutputsAcceptable(RunOutputs& run, const Arguments& inputs, const std::vector<std::string>& outputs) {
  // The lists run in parallel, so an index into the outputs also names the input behind it. Two
  // inputs of the same name from different folders, such as a/x.gra and b/x.gra, can meet in one
  // output folder.
  std::size_t first = 0, second = 0;
  if (RunOutputs::FindMeeting(outputs, &first, &second))
    return Fail(outputs[second], "would be written from both " + inputs[first] + " and " + inputs[second]), false;
  std::size_t index = 0;
  if (run.FindInput(outputs, &index))
    return Fail(outputs[index], outputs.size() == 1 ? "is the input itself; choose another output"
                                                    : "is one of the inputs; choose another folder"),
           false;
  return true;
}

}  // namespace

// outputs[i] belongs to inputs[i], and the loop indexes both by the inputs' count, so the lists
// must be equally long. The inputs are registered before the checks, which compare outputs with
// them. The callback returns nothing; the final status is what run.Report makes of the refusals
// counted here.
int WriteEachOutput(RunOutputs& run, const std::string& folder, const Arguments& inputs,
                    const std::vector<std::string>& outputs,
                    const std::function<void(const std::string& input, const std::string& output)>& write) {
  for (const std::string& input : inputs) run.AddInput(input);
  // Every output is known before the first is written.
  if (!run.Plan(folder, outputs.size(), "files")) return kExitFailed;
  if (!OutputsAcceptable(run, inputs, outputs)) return kExitFailed;
  int status = kExitOk;
  // An interrupt or a stopped run ends the loop between two files; the inputs that remain are not
  // started.
  for (std::size_t i = 0; i < inputs.size() && !Interrupted() && !run.Stopped(); ++i) {
    progress::StartItem(ShownPath(FileName(inputs[i])));
    if (std::string refusal = run.Refusal(outputs[i]); !refusal.empty()) {
      // A refused output marks the run as failed but does not end it, so the other files are still
      // written.
      status = (Fail(outputs[i], refusal), kExitFailed);
      continue;
    }
    write(inputs[i], outputs[i]);
  }
  return run.Report(status);
}

// Where the program does not expand wildcards itself, the arguments are taken as they are,
// including any * or ? in them. On failure the caller's list is unchanged, since the result is
// built apart and assigned at the end.
bool ExpandWildcards(Arguments* files) {
  if (!ProgramExpandsWildcards()) return true;
  Arguments expanded;
  for (const std::string& file : *files) {
    if (!HasWildcard(file)) {
      // A name without a wildcard is passed on without a look at the disk, so a missing file is
      // reported later by whatever opens it. Duplicates are kept: a file that is both named and
      // matched appears twice.
      expanded.push_back(file);
      continue;
    }
    const std::vector<std::string> found = Matches(file);
    if (found.empty()) return Fail(file, "no file matches this pattern"), false;
    expanded.insert(expanded.end(), found.begin(), found.end());
  }
  *files = expanded;
  return true;
}

// A pattern without a match ends with kExitFailed, and one with several matches with kExitUsage,
// as the command line itself must change. The hint is joined on directly, so it has to bring its
// own space or punctuation. *file is set on success alone.
int ExpandToOneFile(const std::string& operand, const char* hint, std::string* file) {
  Arguments one = {operand};
  if (!ExpandWildcards(&one)) return kExitFailed;
  if (one.size() != 1) return Fail(operand, std::string("matches more than one file") + hint), kExitUsage;
  *file = one[0];
  return kExitOk;
}

bool AcceptableFolder(const char* command, const std::string& folder) {
  // Where "/" is the sole separator, a backslash is an ordinary character, and "out\\x" would name
  // one oddly spelt folder rather than a folder in a folder.
  if (ProgramExpandsWildcards() || folder.find('\\') == std::string::npos) return true;
  Print(stderr, "spi %s: %s: a folder with a backslash is refused here (use /)\n", command, folder.c_str());
  return false;
}

std::string ResultWords(int code) {
  switch (code) {
    case kSuccess: return "success";
    case kNotImplemented: return "not implemented";
    case kAborted: return "aborted";
    case kNotRecognised: return "not recognised";
    case kOutOfMemory: return "out of memory";
    case kMemoryError: return "memory error";
    case kReadError: return "read error";
    case kOtherError: return "other error (size not obtained, or output not created or written)";
    case kNameNotPassable: return "this name cannot reach the plug-in (it has no Unicode exports, and the name does "
                                  "not fit the system's code page)";
    default: return "unknown result";
  }
}

void Fail(const std::string& file, const std::string& what, const int* code) {
  const std::string shown = ShownPath(file);
  // The code is a pointer so that "no code" differs from code 0. kNameNotPassable is shown without
  // its number, as its words already give the full reason.
  if (code && *code != kNameNotPassable) Print(stderr, "spi: %s: %s (code %d)\n", shown.c_str(), what.c_str(), *code);
  else Print(stderr, "spi: %s: %s\n", shown.c_str(), what.c_str());
}

void FailWithCode(const std::string& file, int code) {
  // A plug-in that stops because the user interrupted the run also returns kAborted; the two are
  // told apart here so that the line names the user's own action.
  if (code == kAborted && Interrupted()) return Fail(file, "interrupted");
  Fail(file, ResultWords(code), &code);
}

bool ReadHead(const std::string& file, std::vector<unsigned char>* head) {
  Bytes bytes;
  if (std::string problem = ReadFileBytes(file, &bytes, kHeadSize); !problem.empty()) return Fail(file, problem), false;
  head->assign(bytes.begin(), bytes.end());
  // The lookup receives a bare pointer without a length, so the buffer must be kHeadSize bytes
  // long even for a shorter file; the rest is zero. The true length is lost by this and has to be
  // fetched separately, as FindPlugin does.
  head->resize(kHeadSize, 0);
  return true;
}

// Looks just at modules whose pattern takes the name: one that would not have read the file anyway
// gives no reason to blame the name. True means that the line has been printed.
bool FailIfNameCannotReach(const PluginHost& host, const std::string& file) {
  for (const auto& module : host.modules())
    if (MatchesPattern(file, module->pattern()) && !module->CanTake(file)) {
      Fail(file, ResultWords(kNameNotPassable));
      return true;
    }
  return false;
}

namespace {

// Which of the two formats a module reads, by the names its pattern takes.
bool ReadsGra(const PluginModule& module) { return MatchesPattern("a.gra", module.pattern()); }
bool ReadsLow(const PluginModule& module) { return MatchesPattern("a.low", module.pattern()); }

// Enough of a file to explain a refusal: the largest LOW directory, which
// holds the GRA header too.
constexpr std::uint64_t kEvidenceSize = LowDataStart(kLowMaxCount);

// "not recognised (code 2): ends 1 byte early: ...".
std::string RefusalWords(int code, const std::string& cause) {
  return ResultWords(code) + " (code " + std::to_string(code) + "): " + cause;
}

const char* KindWords(PluginKind kind) {
  return kind == PluginKind::kImage ? " as a picture" : kind == PluginKind::kArchive ? " as an archive" : "";
}

// The cause of a refusal in the data's first `available` bytes of `size`.
std::string CauseIn(const PluginModule& module, const std::uint8_t* bytes, std::size_t available, std::uint64_t size,
                    int code, const char* noun) {
  // Other codes, such as a read error, say nothing about the content, so they get no cause and the
  // caller prints the code's own words.
  if (code != kNotRecognised) return "";
  if (ReadsGra(module)) return ExplainGraRefusal(bytes, available, size, false, {noun});
  if (ReadsLow(module)) return ExplainLowRefusal(bytes, available, size, 0, {noun});
  return "";
}

}  // namespace

std::string RefusalCause(const PluginModule& module, const std::uint8_t* bytes, std::size_t size, int code,
                         const char* noun) {
  return CauseIn(module, bytes, size, size, code, noun);
}

void FailRefused(const PluginModule& module, const std::string& label, const std::uint8_t* bytes, std::size_t size,
                 int code, const char* noun) {
  const std::string words = RefusalCause(module, bytes, size, code, noun);
  if (words.empty()) return FailWithCode(label, code);
  Fail(label, RefusalWords(code, words));
}

std::string RefusalCause(const PluginModule& module, const std::string& file, int code) {
  Bytes bytes;
  std::uint64_t size = 0;
  // Read only for a refusal, and only the part that can explain it.
  if (code != kNotRecognised || !RegularFileSize(file, &size).empty() ||
      !ReadFileBytes(file, &bytes, kEvidenceSize).empty())
    return "";
  // The bytes may be just the start of the file, so the full size goes along; without it a long
  // file would look cut short.
  return CauseIn(module, bytes.data(), bytes.size(), size, code, "the file");
}

void FailRefused(const PluginModule& module, const std::string& file, int code) {
  const std::string words = RefusalCause(module, file, code);
  if (words.empty()) return FailWithCode(file, code);
  Fail(file, RefusalWords(code, words));
}

// An empty name means data from memory: each module of the wanted kind is then considered, and the
// label replaces "the file" in the words.
void FailNotRecognised(const PluginHost& host, const std::string& label, const std::string& name,
                       const std::uint8_t* head, std::size_t headSize, std::uint64_t size, PluginKind kind) {
  // The head comes padded with zeros to a fixed length. For a 10-byte file this cuts it back to
  // 10, so that padding is not taken for data.
  headSize = static_cast<std::size_t>(std::min<std::uint64_t>(headSize, size));
  if (std::string known = NameFileKind(head, headSize, size); !known.empty()) return Fail(label, known);
  // The rule that IsSupported found broken, as far as the head shows it,
  // for a plug-in that would have taken the name (any, for memory).
  const Whole whole = {name.empty() ? label.c_str() : "the file"};
  // The division drops an entry that the head holds only in part, as its missing bytes would be
  // judged as zeros.
  constexpr std::uint32_t kHeadEntries = (kHeadSize - kLowCountSize) / kLowEntrySize;
  auto graWords = [&] { return ExplainGraRefusal(head, headSize, size, true, whole); };
  auto lowWords = [&] { return ExplainLowRefusal(head, headSize, size, kHeadEntries, whole); };
  std::string words;
  bool graNamed = false, lowNamed = false;
  for (const auto& module : host.modules()) {
    if (!words.empty()) break;
    if (kind != PluginKind::kOther && module->kind() != kind) continue;
    const bool named = name.empty() || MatchesPattern(name, module->pattern());
    if (ReadsGra(*module)) {
      // Noted even if no words result: a module that takes the name cannot have refused the file
      // because of its name, so the search below leaves that format out.
      graNamed = graNamed || named;
      if (named) words = graWords();
    } else if (ReadsLow(*module)) {
      lowNamed = lowNamed || named;
      if (named) words = lowWords();
    }
  }
  // A picture or an archive under a name that its plug-in's pattern does
  // not take.
  if (words.empty() && !name.empty())
    for (const auto& module : host.modules()) {
      if (kind != PluginKind::kOther && module->kind() != kind) continue;
      // Empty words mean here that the head breaks no rule of the format, so the data passes for a
      // picture and the name is what kept the plug-in from it.
      const bool gra = ReadsGra(*module) && !graNamed && size >= kGraHeaderSize && graWords().empty();
      const bool low = ReadsLow(*module) && !lowNamed && size >= LowDataStart(1) && lowWords().empty();
      if (gra || low)
        return Fail(label, std::string("looks like a ") +
                               (gra ? "GRA picture, but the image" : "LOW archive, but the archive") +
                               " plug-in takes only names like " + module->pattern() + ": rename it");
    }
  Fail(label,
       std::string("not recognised") + KindWords(kind) + " by any plug-in" + (words.empty() ? "" : ": " + words));
}

const PluginModule* FindPlugin(const PluginHost& host, const std::string& file, PluginKind kind) {
  std::vector<unsigned char> head;
  if (!ReadHead(file, &head)) return nullptr;
  // The order decides which message appears: the wanted kind first, then a name that cannot reach
  // a plug-in, then the other kind, and the detailed search last. Each earlier answer is more
  // definite than the ones after it.
  if (const PluginModule* module = host.Find(file, head.data(), kind)) return module;
  if (FailIfNameCannotReach(host, file)) return nullptr;
  const PluginKind other = kind == PluginKind::kImage ? PluginKind::kArchive : PluginKind::kImage;
  if (host.Find(file, head.data(), other)) {
    Fail(file, kind == PluginKind::kImage ? "not a picture (it is an archive)" : "not an archive (it is a picture)");
    return nullptr;
  }
  std::uint64_t size = 0;
  if (std::string problem = RegularFileSize(file, &size); !problem.empty()) return Fail(file, problem), nullptr;
  FailNotRecognised(host, file, file, head.data(), head.size(), size, kind);
  return nullptr;
}

bool IsStandardStream(const std::string& operand) { return operand == "-"; }

std::string InputLabel(const std::string& operand) {
  return IsStandardStream(operand) ? "standard input" : operand;
}

// Standard input can be read once, so the bytes are kept for the rest of the run and later calls
// return the same pointer. A failure is printed at the first call; later calls return null without
// another line.
const Bytes* StandardInputBytes() {
  // The interface passes a memory block's length in 32 bits on 32-bit hosts:
  // no more than this reaches a module in one piece.
  constexpr std::size_t kMostBytes = 0x7FFFFFFF;
  static Bytes bytes;
  static int state = 0;  // 0 not read yet, 1 read, -1 failed
  if (state == 0) {
    std::string problem = ReadStandardInput(&bytes, kMostBytes);
    if (!problem.empty()) Fail("standard input", problem);
    state = problem.empty() ? 1 : -1;
  }
  return state == 1 ? &bytes : nullptr;
}

const PluginModule* FindPluginForBytes(const PluginHost& host, const Bytes& bytes, PluginKind kind,
                                       const std::string& label) {
  // The head is copied, at most kHeadSize bytes of it, because it needs zero padding that the
  // caller's data does not have.
  std::vector<unsigned char> head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                     std::min<std::size_t>(bytes.size(), kHeadSize)));
  head.resize(kHeadSize, 0);
  auto find = [&](PluginKind wanted) -> const PluginModule* {
    for (const auto& module : host.modules())
      if (module->kind() == wanted && module->AcceptsMemory(head.data())) return module.get();
    return nullptr;
  };
  if (const PluginModule* module = find(kind)) return module;
  const PluginKind other = kind == PluginKind::kImage ? PluginKind::kArchive : PluginKind::kImage;
  if (find(other))
    Fail(label, kind == PluginKind::kImage ? "not a picture (it is an archive)" : "not an archive (it is a picture)");
  else
    FailNotRecognised(host, label, "", bytes.data(), bytes.size(), bytes.size(), kind);
  return nullptr;
}

}  // namespace spi::tool
