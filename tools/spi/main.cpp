// spi: a command-line host for image and archive plug-ins of the Susie
// interface. It loads the modules as a viewer does and uses nothing but their
// exports, so it reads whatever the plug-ins read.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/plugin_info.h"
#include "tools/spi/commands.h"
#include "tools/spi/explain.h"
#include "tools/spi/progress.h"
#include "tools/spi/suggestion.h"
#include "tools/spi/system.h"
#include "tools/spi/text.h"

namespace spi::tool {
namespace {

// One row of the command table, from which Run dispatches and the help and usage texts are
// printed. The two defaults serve the rows that stop after help: such a command needs plug-ins and
// writes nothing.
struct Command {
  const char* name;
  // Gets the arguments after the command's name, with --plugins, -q and -v already taken off, and
  // returns the exit status.
  int (*run)(const PluginHost&, const Arguments&);
  const char* usage;
  const char* help;
  // When true, Run ends with an error before the command starts if the folder gave no plug-ins.
  // encode and pack set it to false; pack --like then makes a host of its own from the same
  // folder.
  bool needsPlugins = true;
  bool writes = false;  // takes --force and --skip-existing, which its help then tells of
};

// The order here is the order of the usage listing. A usage with a second form carries its own
// line break and seven spaces, the width of "usage: ", so that both forms line up in the command's
// help. A new row is enough for Run, FindCommand, UsageOf and the suggestions to know the command.
const Command kCommands[] = {
    {"info", RunInfo, "spi info [--json] FILE...",
     "For each picture: width, height and depth. For each archive: the number of entries, the bytes they\n"
     "hold and the file's size, and how many entries the file ends before. With --json, one JSON object\n"
     "a line for each FILE: file, type (picture or archive), size (the file's bytes), and for a picture\n"
     "width, height and depth, for an archive entries, bytes (their sum) and short (entries the file ends\n"
     "before). FILE - is standard input."},
    {"convert", RunConvert, "spi convert [--format png|bmp] [--force|--skip-existing] IN [OUT]\n       spi convert -o DIR [--format png|bmp] [--force|--skip-existing] FILE...",
     "Decodes pictures. OUT ending in .bmp gets the bitmap exactly as the plug-in delivered it, behind a\n"
     "14-byte file header; OUT ending in .png gets an upright 8-bit palette PNG with the exact palette.\n"
     "Without OUT, IN's picture goes beside it, named after it with .png (or .bmp with --format bmp).\n"
     "IN - is standard input and OUT - standard output (PNG, or BMP with --format bmp); - alone\n"
     "converts standard input to standard output. With -o, each FILE becomes DIR/NAME.png (or .bmp),\n"
     "and DIR is made, with its parents, when it does not exist.",
     true, true},
    {"list", RunList, "spi list [--json] ARCHIVE",
     "One line per entry: position and size in decimal, then the name, separated by tabs; control\n"
     "characters in names show as escapes (\\t, \\x1b). An entry whose data runs past the end of the\n"
     "archive is also named on standard error. With --json, a JSON array of objects with name, position,\n"
     "size and missing (the bytes past the end, 0 for a whole entry). ARCHIVE - is standard input."},
    {"extract", RunExtract, "spi extract [-o DIR] [--force|--skip-existing] [--png] [--zero-fill] ARCHIVE [NAME|PATTERN...]\n       spi extract --archives [-o DIR] [--force|--skip-existing] [--png] [--zero-fill] ARCHIVE...\n       spi extract -o - ARCHIVE NAME",
     "Extracts every entry, or the NAMEs given (compared without regard to case; the first entry of that\n"
     "name) and the entries that each PATTERN matches (* any run, ? any one character, without regard to\n"
     "case; quote it for the shell), into DIR (default: the current folder), which is made, with its\n"
     "parents, when it does not exist. A NAME or PATTERN that no entry has fails the run. With\n"
     "--archives, every operand is an archive, extracted whole into DIR/NAME, NAME its file name without\n"
     "the extension. With -o -, the one entry NAME goes to standard output. ARCHIVE - is standard input.\n"
     "Nothing is extracted when two entries would land on one file. An entry whose data runs past the\n"
     "end of the archive is refused unless --zero-fill is given. With --png, entries that an image\n"
     "plug-in recognises are written as PNG pictures named after the entry with .png, which pack --like\n"
     "--png takes back.",
     true, true},
    {"plugins", RunPlugins, "spi plugins", "Lists the plug-ins found, with the strings each names itself by."},
    {"gallery", RunGallery, "spi gallery -o DIR [--force|--skip-existing] INPUT...",
     "Writes DIR/index.html, a page that shows the pictures of each archive or picture given, at thumbnail\n"
     "size with name, size and position (a click opens one whole), and lists the entries that are not\n"
     "pictures. Each picture becomes a PNG in DIR/NAME/, NAME the input's file name. The page works offline\n"
     "in any browser; index.html#filter=TEXT opens it showing only names that hold TEXT. DIR is made,\n"
     "with its parents, when it does not exist.",
     true, true},
    {"encode", RunEncode, "spi encode [--dither] [--force|--skip-existing] IN.png OUT.gra\n       spi encode -o DIR [--suffix .gra] [--dither] [--force|--skip-existing] FILE.png...",
     "Writes a PNG as a GRA picture, upright. A palette PNG keeps its indices and palette; any other is\n"
     "quantised to 256 colours (with dithering when --dither is given). The width must be a multiple of\n"
     "4, and width x height a multiple of 32. With -o, each NAME.png becomes DIR/NAME.GRA (NAME and the\n"
     "--suffix given, such as .gra), and DIR is made, with its parents, when it does not exist.",
     false, true},
    {"pack", RunPack, "spi pack [--force|--skip-existing] OUT.low [--as NAME] FILE...\n       spi pack --like ORIGINAL.low [--png] [--append] [--force|--skip-existing] NEW.low [DIR]",
     "Packs the files into a LOW archive, each entry named after its file, or NAME for --as NAME FILE.\n"
     "Names have at most 16 characters with exactly one full stop, and none of \" * / : ; < > ? \\ |.\n"
     "\n"
     "With --like, NEW.low holds ORIGINAL's entries in ORIGINAL's order, each under ORIGINAL's own name\n"
     "bytes, its bytes from DIR's file of that name (without regard to case) or from --as NAME FILE.\n"
     "With --png, STEM.png gives an entry that an image plug-in recognises, encoded, or as the entry's\n"
     "own bytes when its picture (pixels and palette) is exactly the one they hold. An entry without a\n"
     "file, and one that extract does not write (two entries of one name, a device name, data past the\n"
     "end), keeps ORIGINAL's bytes (-v lists them); bytes after the last entry are kept too. A file that\n"
     "ORIGINAL has no entry for is refused, unless --append adds it at the end. So 'spi extract --png -o\n"
     "work game.low' and then 'spi pack --like game.low --png new.low work' give game.low's bytes back.",
     false, true},
};

constexpr const char* kProgramUsage = "spi [--plugins DIR] [-q|-v] COMMAND [ARGS...]";
constexpr const char* kHelpUsage = "spi help [COMMAND]";

// The options that come before the command.
const std::vector<std::string> kProgramFlags = {"-h", "--help", "-V", "--version", "-q", "--quiet", "-v", "--verbose"};
// These two lists only go to UnknownOption. The options themselves are recognised in
// TakeVerbosity, TakePluginFolder, AsksForHelp and Run, so a new one has to be added there as well
// as here.
const std::vector<std::string> kProgramOptions = {"--plugins"};

// Goes to standard output when help was asked for, and to standard error when spi was started
// without a command, so that a pipe reading its output gets no usage text.
void PrintUsage(FILE* out) {
  Print(out,
        "usage: %s\n       %s\n       spi --version\n\n"
        "Reads pictures and archives through image and archive plug-ins (modules of the Susie\n"
        "plug-in interface), loaded from DIR; --plugins DIR may also follow the command. Without it\n"
        "they come from %s\n\ncommands:\n",
        kProgramUsage, kHelpUsage, ShownPath(DefaultPluginFolder()).c_str());
  for (const Command& c : kCommands) Print(out, "  %s\n", c.usage);
  Print(out,
        "\n'spi help COMMAND' (or 'spi COMMAND --help') tells more. An option's value follows it or an\n"
        "equals sign (-o DIR, --format=bmp); '--' ends a command's options. -q prints errors only, -v a\n"
        "line for each file written.\n\n"
        "Every command that writes keeps a file that exists unless --force replaces it or\n"
        "--skip-existing skips it; it never writes over one of its inputs or outside the folder given.\n"
        "Ctrl-C stops any command and leaves no partial file; the exit status is then 130.\n");
}

void PrintHelp(const Command& c) {
  Print(stdout, "usage: %s\n\n%s\n", c.usage, c.help);
  if (c.writes)
    Print(stdout,
          "\nAn output that exists is kept, with a line and exit status 1, unless --force replaces it;\n"
          "--skip-existing skips it and counts it as done.\n");
}

// Compares the name exactly, case included, and returns null when no row has it. The pointer leads
// into the static table and stays valid for the whole run. "help" has no row, so callers deal with
// it themselves.
const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// -h, --help, and on Windows /? as its own commands take it: only the whole
// argument, before any wildcard is expanded, since "/?" is a pattern too.
bool AsksForHelp(const std::string& arg) {
  return arg == "-h" || arg == "--help" || (SlashQuestionAsksForHelp() && arg == "/?");
}

// Reports a first word that names no command and returns the usage status. A word that starts with
// a hyphen is reported as an option, except a lone "-", which is treated as a mistyped command.
int UnknownCommand(const std::string& typed) {
  if (typed.size() > 1 && typed[0] == '-') return UnknownOption("", typed, kProgramFlags, kProgramOptions), kExitUsage;
  // help is put in by hand, as it has no row in kCommands but is a word worth suggesting.
  std::vector<std::string> names = {"help"};
  for (const Command& c : kCommands) names.push_back(c.name);
  // Run matches names exactly, so LIST ends up here; folded to list, it is compared with the names
  // without its capitals counting as differences. The message still shows the word as typed.
  std::string folded = typed;  // commands are lower case, whatever the caps lock says
  for (char& ch : folded) ch = FoldAscii(ch);
  const std::string nearest = NearestWord(folded, names);
  if (nearest.empty())
    Print(stderr, "spi: unknown command '%s' ('spi help' lists the commands)\nusage: %s\n", Shown(typed).c_str(),
          kProgramUsage);
  else
    Print(stderr, "spi: unknown command '%s'; did you mean %s?\nusage: %s\n", Shown(typed).c_str(), nearest.c_str(),
          UsageOf(nearest).c_str());
  return kExitUsage;
}

// spi help, spi help COMMAND (and spi --help COMMAND).
int RunHelp(const Arguments& args) {
  // args holds what follows the word help or the help option, so it is empty for a plain "spi
  // help", which lists the commands and succeeds.
  if (args.empty()) return PrintUsage(stdout), kExitOk;
  if (args.size() > 1) return UsageError("help", "give one COMMAND"), kExitUsage;
  // "spi help help" and "spi help --help" are answered here, since FindCommand would return null
  // for both.
  if (args[0] == "help" || AsksForHelp(args[0]))
    return Print(stdout, "usage: %s\n\nTells what COMMAND does, or lists the commands.\n", kHelpUsage), kExitOk;
  const Command* c = FindCommand(args[0]);
  if (c == nullptr) return UnknownCommand(args[0]);
  return PrintHelp(*c), kExitOk;
}

}  // namespace

// Outside the unnamed namespace, unlike the table it reads, so that other source files can ask for
// a usage line. An empty name stands for the program itself, and a name without a row also gets
// the program's usage.
std::string UsageOf(const std::string& command) {
  if (command.empty()) return kProgramUsage;
  if (command == "help") return kHelpUsage;
  const Command* c = FindCommand(command);
  return c ? c->usage : kProgramUsage;
}

const std::vector<std::string> kFlagsOfEveryCommand = {"-h", "--help", "-q", "--quiet", "-v", "--verbose"};

int RunPlugins(const PluginHost& host, const Arguments& args) {
  CommandLine line;
  if (!ParseCommandLine("plugins", args, {}, {}, &line)) return kExitUsage;
  if (!line.operands.empty()) return Print(stderr, "spi plugins: takes no arguments\n"), kExitUsage;
  if (host.modules().empty()) return Print(stderr, "spi: no plug-ins found\n"), kExitFailed;
  // Four lines for each module: its path, then, indented, its identity, its interface kind, and
  // its file pattern with the description.
  for (const auto& module : host.modules())
    Print(stdout, "%s\n  %s\n  %s\n  %s  %s%s\n", module->path().c_str(), module->Info(kInfoIdentity).c_str(),
          module->Info(kInfoInterfaceKind).c_str(), module->pattern().c_str(), module->Info(kInfoDescription).c_str(),
          module->wide() ? "  (Unicode exports)" : "");
  return kExitOk;
}

// -q and -v (--quiet, --verbose) anywhere before "--", for every command.
Arguments TakeVerbosity(const Arguments& given) {
  Arguments rest;
  // Stays true from the first "--" on, so that a later -q or -v is kept as an operand, such as a
  // file of that name. The "--" itself is kept too, because TakePluginFolder, Run's search for
  // help and the command still have to see it.
  bool ended = false;
  for (const std::string& a : given) {
    ended = ended || a == "--";
    if (!ended && (a == "-q" || a == "--quiet")) SetVerbosity(Verbosity::kQuiet);
    else if (!ended && (a == "-v" || a == "--verbose")) SetVerbosity(Verbosity::kVerbose);
    else rest.push_back(a);
  }
  return rest;
}

// --plugins DIR (or --plugins=DIR) before or after the command, up to
// "--": the folder, taken off args; false after a usage error when the
// value is missing.
bool TakePluginFolder(Arguments* args, std::string* folder) {
  const std::string prefix = "--plugins=";
  // The header has no increment: after an erase the next argument already stands at i, and only an
  // argument that is kept moves i on. The size is read anew on each turn because erasing shrinks
  // the list.
  for (std::size_t i = 0; i < args->size() && (*args)[i] != "--";) {
    const std::string arg = (*args)[i];
    if (arg == "--plugins") {
      if (i + 1 >= args->size()) return UsageError("", "--plugins needs a value"), false;
      *folder = (*args)[i + 1];
      // Takes off the option and its value together: from --plugins d list with i = 0, list is
      // left at index 0. The loop then goes on, so a later --plugins replaces the folder.
      args->erase(args->begin() + static_cast<std::ptrdiff_t>(i), args->begin() + static_cast<std::ptrdiff_t>(i + 2));
    } else if (arg.compare(0, prefix.size(), prefix) == 0) {
      // The prefix alone, ten characters long, is a missing value too, not an empty folder name.
      if (arg.size() == prefix.size()) return UsageError("", "--plugins needs a value"), false;
      *folder = arg.substr(prefix.size());
      args->erase(args->begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  // Without the option *folder is left untouched, which is how the default that Run put there
  // survives.
  return true;
}

// The line for a plug-in folder that gave no plug-ins: missing, or holding
// another build's modules only, or none at all.
void ReportNoPlugins(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(FsPath(folder), error))
    return Print(stderr, "spi: no plug-ins in %s: no such folder\n", ShownPath(folder).c_str());
  // With the error_code overload, a folder that cannot be opened gives no names instead of an
  // exception, and the message is then built from an empty list.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(FsPath(folder), error))
    names.push_back(Utf8Path(entry.path().filename()));
  const std::string why = ExplainNoPlugins(names, ModuleSuffix());
  Print(stderr, "spi: no plug-ins in %s%s%s\n", ShownPath(folder).c_str(), why.empty() ? "" : ": ", why.c_str());
}

// Takes off the program's own options first, so that args[0] is the command wherever they stood:
// -q --plugins d list and list --plugins d -q both leave just list.
int Run(const Arguments& given) {
  Arguments args = TakeVerbosity(given);
  std::string folder = DefaultPluginFolder();
  if (!TakePluginFolder(&args, &folder)) return kExitUsage;
  if (args.empty()) return PrintUsage(stderr), kExitUsage;
  // Tested before the table, and before a plug-in is loaded. Passing on the rest makes "spi --help
  // list" the same as "spi help list".
  if (AsksForHelp(args[0]) || args[0] == "help") return RunHelp(Arguments(args.begin() + 1, args.end()));
  if (args[0] == "--version" || args[0] == "-V") return Print(stdout, "spi %s\n", SPI_VERSION), kExitOk;
  for (const Command& c : kCommands) {
    if (args[0] != c.name) continue;
    Arguments rest(args.begin() + 1, args.end());
    // Help is answered before the plug-ins load, so it works without any and whatever else is on
    // the line. After "--" the same word is an operand.
    for (const std::string& a : rest) {
      if (a == "--") break;
      if (AsksForHelp(a)) return PrintHelp(c), kExitOk;
    }
    // Comes before the host is made, so that Ctrl-C is already being watched for while the
    // plug-ins load.
    CatchSignals();
    // Lives until the command has returned, since the command works through a reference to it.
    PluginHost host(folder, c.needsPlugins);
    if (c.needsPlugins && host.modules().empty())
      return ReportNoPlugins(folder), kExitFailed;
    const int status = c.run(host, rest);
    // A run that Ctrl-C stopped never reports success, whatever it finished.
    return Interrupted() ? kExitInterrupted : status;
  }
  // Reached only when no row has the name, as a matching row returns from within the loop.
  return UnknownCommand(args[0]);
}

int Main(int argc, char** argv) {
  Arguments args;
  int bad = 0;
  if (!ProgramArguments(argc, argv, &args, &bad))
    return Print(stderr, "spi: argument %d is not valid Unicode\n", bad), kExitUsage;
  int status;
  // The handler stands outside Run, so the plug-in host and whatever the command held are
  // destroyed, and their memory given back, before the message is printed. Other exceptions are
  // not caught here.
  try {
    status = Run(args);
  } catch (const std::bad_alloc&) {
    Print(stderr, "spi: out of memory\n");
    status = kExitFailed;
  }
  // Both a normal end and running out of memory pass through here, and what FinishOutput returns,
  // not status itself, becomes the exit status.
  return FinishOutput(status);
}

}  // namespace spi::tool

int main(int argc, char** argv) { return spi::tool::Main(argc, argv); }
