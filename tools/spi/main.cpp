// spi: a command-line host for image and archive plug-ins of the Susie
// interface. It loads the modules as a viewer does and uses nothing but their
// exports, so it reads whatever the plug-ins read.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "tools/spi/commands.h"
#include "tools/spi/progress.h"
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
};

const Command kCommands[] = {
    {"info", RunInfo, "spi info FILE...",
     "For each picture: width, height and depth. For each archive: the number of entries, the sum of\n"
     "their sizes, and how many entries the file ends before."},
    {"convert", RunConvert, "spi convert [--force|--skip-existing] IN OUT\n       spi convert -o DIR [--format png|bmp] [--force|--skip-existing] FILE...",
     "Decodes pictures. OUT ending in .bmp gets the bitmap exactly as the plug-in delivered it, behind a\n"
     "14-byte file header; OUT ending in .png gets an upright 8-bit palette PNG with the exact palette.\n"
     "With -o, each FILE becomes DIR/NAME.png (or .bmp with --format bmp)."},
    {"list", RunList, "spi list [--json] ARCHIVE",
     "One line per entry: position and size in decimal, then the name, separated by tabs; control\n"
     "characters in names show as escapes (\\t, \\x1b). An entry whose data runs past the end of the\n"
     "archive is also named on standard error. With --json, a JSON array of objects with name, position,\n"
     "size and missing (the bytes past the end, 0 for a whole entry)."},
    {"extract", RunExtract, "spi extract [-o DIR] [--force|--skip-existing] [--png] [--zero-fill] ARCHIVE [NAME...]",
     "Extracts every entry, or the NAMEs given (compared without regard to case; the first entry of that\n"
     "name), into DIR (default: the current folder).\n"
     "Nothing is extracted when two entries would land on one file. An entry whose data runs past the\n"
     "end of the archive is refused unless --zero-fill is given. With --png, entries that an image\n"
     "plug-in recognises are written as PNG pictures named after the entry with .png."},
    {"plugins", RunPlugins, "spi plugins", "Lists the plug-ins found, with the strings each names itself by."},
    {"gallery", RunGallery, "spi gallery -o DIR [--force|--skip-existing] INPUT...",
     "Writes DIR/index.html, a page that shows the pictures of each archive or picture given, at thumbnail\n"
     "size with name, size and position (a click opens one whole), and lists the entries that are not\n"
     "pictures. Each picture becomes a PNG in DIR/NAME/, NAME the input's file name. The page works offline\n"
     "in any browser; index.html#filter=TEXT opens it showing only names that hold TEXT."},
    {"encode", RunEncode, "spi encode [--dither] [--force|--skip-existing] IN.png OUT.gra",
     "Writes a PNG as a GRA picture, upright. A palette PNG keeps its indices and palette; any other is\n"
     "quantised to 256 colours (with dithering when --dither is given). The width must be a multiple of\n"
     "4, and width x height a multiple of 32.",
     false},
    {"pack", RunPack, "spi pack [--force|--skip-existing] OUT.low FILE...",
     "Packs the files into a LOW archive, each entry named after its file. Names have at most 16\n"
     "characters with exactly one full stop, and none of \" * / : ; < > ? \\ |.",
     false},
};

void PrintUsage(FILE* out) {
  Print(out,
        "usage: spi [--plugins DIR] COMMAND [ARGS...]\n       spi --version\n\n"
        "Reads pictures and archives through image and archive plug-ins (modules of the Susie\n"
        "plug-in interface), loaded from DIR (default: the folder of this program).\n\ncommands:\n");
  for (const Command& c : kCommands) Print(out, "  %s\n", c.usage);
  Print(out,
        "\n'spi COMMAND --help' tells more. '--' ends a command's options.\n\n"
        "Every command that writes keeps a file that exists unless --force replaces it or\n"
        "--skip-existing skips it; it never writes over one of its inputs or outside the folder given.\n"
        "Ctrl-C stops any command and leaves no partial file; the exit status is then 130.\n");
}

}  // namespace

int RunPlugins(const PluginHost& host, const Arguments& args) {
  if (!args.empty()) return Print(stderr, "spi plugins: takes no arguments\n"), kExitUsage;
  if (host.modules().empty()) return Print(stderr, "spi: no plug-ins found\n"), kExitFailed;
  for (const auto& module : host.modules())
    Print(stdout, "%s\n  %s\n  %s\n  %s  %s%s\n", module->path().c_str(), module->Info(1).c_str(),
          module->Info(0).c_str(), module->pattern().c_str(), module->Info(3).c_str(),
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

int Run(const Arguments& given) {
  Arguments args = TakeVerbosity(given);
  std::string folder = DefaultPluginFolder();
  if (args.size() >= 2 && args[0] == "--plugins") {
    folder = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return PrintUsage(stderr), kExitUsage;
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") return PrintUsage(stdout), kExitOk;
  if (args[0] == "--version") return Print(stdout, "spi %s\n", SPI_VERSION), kExitOk;
  for (const Command& c : kCommands) {
    if (args[0] != c.name) continue;
    Arguments rest(args.begin() + 1, args.end());
    for (const std::string& a : rest) {
      if (a == "--") break;
      if (a == "--help" || a == "-h") return Print(stdout, "usage: %s\n\n%s\n", c.usage, c.help), kExitOk;
    }
    CatchSignals();
    PluginHost host(folder, c.needsPlugins);
    if (c.needsPlugins && host.modules().empty())
      return Print(stderr, "spi: no plug-ins in %s\n", folder.c_str()), kExitFailed;
    const int status = c.run(host, rest);
    // A run that Ctrl-C stopped never reports success, whatever it finished.
    return Interrupted() ? kExitInterrupted : status;
  }
  Print(stderr, "spi: unknown command '%s'\n", args[0].c_str());
  PrintUsage(stderr);
  return kExitUsage;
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
