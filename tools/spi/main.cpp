// spi: a command-line host for image and archive plug-ins of the Susie
// interface. It loads the modules as a viewer does and uses nothing but their
// exports, so it reads whatever the plug-ins read.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/plugin_info.h"
#include "tools/spi/commands.h"
#include "tools/spi/progress.h"
#include "tools/spi/suggestion.h"
#include "tools/spi/system.h"
#include "tools/spi/text.h"

namespace spi::tool {
namespace {

struct Command {
  const char* name;
  int (*run)(const PluginHost&, const Arguments&);
  const char* usage;
  const char* help;
  bool needsPlugins = true;
  bool writes = false;  // takes --force and --skip-existing, which its help then tells of
};

const Command kCommands[] = {
    {"info", RunInfo, "spi info FILE...",
     "For each picture: width, height and depth. For each archive: the number of entries, the sum of\n"
     "their sizes, and how many entries the file ends before."},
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
    {"extract", RunExtract, "spi extract [-o DIR] [--force|--skip-existing] [--png] [--zero-fill] ARCHIVE [NAME...]\n       spi extract -o - ARCHIVE NAME",
     "Extracts every entry, or the NAMEs given (compared without regard to case; the first entry of that\n"
     "name), into DIR (default: the current folder), which is made, with its parents, when it does not\n"
     "exist. With -o -, the one entry NAME goes to standard output. ARCHIVE - is standard input.\n"
     "Nothing is extracted when two entries would land on one file. An entry whose data runs past the\n"
     "end of the archive is refused unless --zero-fill is given. With --png, entries that an image\n"
     "plug-in recognises are written as PNG pictures named after the entry with .png.",
     true, true},
    {"plugins", RunPlugins, "spi plugins", "Lists the plug-ins found, with the strings each names itself by."},
    {"gallery", RunGallery, "spi gallery -o DIR [--force|--skip-existing] INPUT...",
     "Writes DIR/index.html, a page that shows the pictures of each archive or picture given, at thumbnail\n"
     "size with name, size and position (a click opens one whole), and lists the entries that are not\n"
     "pictures. Each picture becomes a PNG in DIR/NAME/, NAME the input's file name. The page works offline\n"
     "in any browser; index.html#filter=TEXT opens it showing only names that hold TEXT. DIR is made,\n"
     "with its parents, when it does not exist.",
     true, true},
    {"encode", RunEncode, "spi encode [--dither] [--force|--skip-existing] IN.png OUT.gra",
     "Writes a PNG as a GRA picture, upright. A palette PNG keeps its indices and palette; any other is\n"
     "quantised to 256 colours (with dithering when --dither is given). The width must be a multiple of\n"
     "4, and width x height a multiple of 32.",
     false, true},
    {"pack", RunPack, "spi pack [--force|--skip-existing] OUT.low FILE...",
     "Packs the files into a LOW archive, each entry named after its file. Names have at most 16\n"
     "characters with exactly one full stop, and none of \" * / : ; < > ? \\ |.",
     false, true},
};

constexpr const char* kProgramUsage = "spi [--plugins DIR] [-q|-v] COMMAND [ARGS...]";
constexpr const char* kHelpUsage = "spi help [COMMAND]";

// The options that come before the command.
const std::vector<std::string> kProgramFlags = {"-h", "--help", "-V", "--version", "-q", "--quiet", "-v", "--verbose"};
const std::vector<std::string> kProgramOptions = {"--plugins"};

void PrintUsage(FILE* out) {
  Print(out,
        "usage: %s\n       %s\n       spi --version\n\n"
        "Reads pictures and archives through image and archive plug-ins (modules of the Susie\n"
        "plug-in interface), loaded from DIR (default: the folder of this program).\n\ncommands:\n",
        kProgramUsage, kHelpUsage);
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

int UnknownCommand(const std::string& typed) {
  if (typed.size() > 1 && typed[0] == '-') return UnknownOption("", typed, kProgramFlags, kProgramOptions), kExitUsage;
  std::vector<std::string> names = {"help"};
  for (const Command& c : kCommands) names.push_back(c.name);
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
  if (args.empty()) return PrintUsage(stdout), kExitOk;
  if (args.size() > 1) return UsageError("help", "give one COMMAND"), kExitUsage;
  if (args[0] == "help" || AsksForHelp(args[0]))
    return Print(stdout, "usage: %s\n\nTells what COMMAND does, or lists the commands.\n", kHelpUsage), kExitOk;
  const Command* c = FindCommand(args[0]);
  if (c == nullptr) return UnknownCommand(args[0]);
  return PrintHelp(*c), kExitOk;
}

}  // namespace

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
  for (const auto& module : host.modules())
    Print(stdout, "%s\n  %s\n  %s\n  %s  %s%s\n", module->path().c_str(), module->Info(kInfoIdentity).c_str(),
          module->Info(kInfoInterfaceKind).c_str(), module->pattern().c_str(), module->Info(kInfoDescription).c_str(),
          module->wide() ? "  (Unicode exports)" : "");
  return kExitOk;
}

// -q and -v (--quiet, --verbose) anywhere before "--", for every command.
Arguments TakeVerbosity(const Arguments& given) {
  Arguments rest;
  bool ended = false;
  for (const std::string& a : given) {
    ended = ended || a == "--";
    if (!ended && (a == "-q" || a == "--quiet")) SetVerbosity(Verbosity::kQuiet);
    else if (!ended && (a == "-v" || a == "--verbose")) SetVerbosity(Verbosity::kVerbose);
    else rest.push_back(a);
  }
  return rest;
}

// --plugins DIR (or --plugins=DIR) before the command: the folder, taken
// off args; false after a usage error when the value is missing.
bool TakePluginFolder(Arguments* args, std::string* folder) {
  if (args->empty()) return true;
  const std::string& first = args->front();
  const std::string prefix = "--plugins=";
  if (first == "--plugins" && args->size() < 2) return UsageError("", "--plugins needs a value"), false;
  if (first == "--plugins") {
    *folder = (*args)[1];
    args->erase(args->begin(), args->begin() + 2);
  } else if (first.compare(0, prefix.size(), prefix) == 0) {
    if (first.size() == prefix.size()) return UsageError("", "--plugins needs a value"), false;
    *folder = first.substr(prefix.size());
    args->erase(args->begin());
  }
  return true;
}

int Run(const Arguments& given) {
  Arguments args = TakeVerbosity(given);
  std::string folder = DefaultPluginFolder();
  if (!TakePluginFolder(&args, &folder)) return kExitUsage;
  if (args.empty()) return PrintUsage(stderr), kExitUsage;
  if (AsksForHelp(args[0]) || args[0] == "help") return RunHelp(Arguments(args.begin() + 1, args.end()));
  if (args[0] == "--version" || args[0] == "-V") return Print(stdout, "spi %s\n", SPI_VERSION), kExitOk;
  for (const Command& c : kCommands) {
    if (args[0] != c.name) continue;
    Arguments rest(args.begin() + 1, args.end());
    for (const std::string& a : rest) {
      if (a == "--") break;
      if (AsksForHelp(a)) return PrintHelp(c), kExitOk;
    }
    CatchSignals();
    PluginHost host(folder, c.needsPlugins);
    if (c.needsPlugins && host.modules().empty())
      return Print(stderr, "spi: no plug-ins in %s\n", folder.c_str()), kExitFailed;
    const int status = c.run(host, rest);
    // A run that Ctrl-C stopped never reports success, whatever it finished.
    return Interrupted() ? kExitInterrupted : status;
  }
  return UnknownCommand(args[0]);
}

int Main(int argc, char** argv) {
  Arguments args;
  int bad = 0;
  if (!ProgramArguments(argc, argv, &args, &bad))
    return Print(stderr, "spi: argument %d is not valid Unicode\n", bad), kExitUsage;
  int status;
  try {
    status = Run(args);
  } catch (const std::bad_alloc&) {
    Print(stderr, "spi: out of memory\n");
    status = kExitFailed;
  }
  return FinishOutput(status);
}

}  // namespace spi::tool

int main(int argc, char** argv) { return spi::tool::Main(argc, argv); }
