// spi: a command-line host for image and archive plug-ins of the Susie
// interface. It loads the modules as a viewer does and uses nothing but their
// exports, so it reads whatever the plug-ins read.
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

// cmd.exe hands wildcards over as they are; the C runtime expands them
// before main, so that "spi convert -o out *.gra" works as in a Unix shell.
extern "C" {
int _dowildcard = -1;
}
#endif

#include "tools/spi/commands.h"
#include "tools/spi/progress.h"

namespace spi::tool {
namespace {

// One row of the command table. Main compares name exactly and calls run with the arguments that
// follow the command's name.
struct Command {
  const char* name;
  int (*run)(const PluginHost&, const Arguments&);
  const char* usage;
  const char* help;
  // True unless a row says otherwise. A row with false runs with a host built from an empty folder
  // name, and Main does not demand a loaded module for it.
  bool needsPlugins = true;
};

// The order here is the order of the usage listing. The second line of convert's usage starts with
// seven spaces, the width of "usage: ", so that both forms line up in its help.
const Command kCommands[] = {
    {"info", RunInfo, "spi info FILE...",
     "For each picture: width, height and depth. For each archive: the number of entries and the sum of\n"
     "their sizes."},
    {"convert", RunConvert, "spi convert IN OUT\n       spi convert -o DIR [--format png|bmp] FILE...",
     "Decodes pictures. OUT ending in .bmp gets the bitmap exactly as the plug-in delivered it, behind a\n"
     "14-byte file header; OUT ending in .png gets an upright 8-bit palette PNG with the exact palette.\n"
     "With -o, each FILE becomes DIR/NAME.png (or .bmp with --format bmp)."},
    {"list", RunList, "spi list [--json] ARCHIVE",
     "One line per entry: position and size in decimal, then the name, separated by tabs. With --json, a\n"
     "JSON array of objects with name, position and size."},
    {"extract", RunExtract, "spi extract [-o DIR] [--force] [--png] ARCHIVE [NAME...]",
     "Extracts every entry, or the NAMEs given (compared without regard to case), into DIR (default: the\n"
     "current folder). An existing file is kept unless --force is given. With --png, entries that an\n"
     "image plug-in recognises are written as PNG pictures named after the entry with .png."},
    {"plugins", RunPlugins, "spi plugins", "Lists the plug-ins found, with the strings each names itself by."},
    {"encode", RunEncode, "spi encode [--dither] IN.png OUT.gra",
     "Writes a PNG as a GRA picture, upright. A palette PNG keeps its indices and palette; any other is\n"
     "quantised to 256 colours (with dithering when --dither is given). The width must be a multiple of\n"
     "4, and width x height a multiple of 32.",
     false},
    {"pack", RunPack, "spi pack OUT.low FILE...",
     "Packs the files into a LOW archive, each entry named after its file. Names have at most 16\n"
     "characters with exactly one full stop, and none of \" * / : ; < > ? \\ |.",
     false},
};

// The stream is a parameter because help that was asked for goes to stdout, while the same text
// after a usage error goes to stderr.
void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: spi [--plugins DIR] COMMAND [ARGS...]\n       spi --version\n\n"
               "Reads pictures and archives through image and archive plug-ins (modules of the Susie\n"
               "plug-in interface), loaded from DIR (default: the folder of this program).\n\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %s\n", c.usage);
  std::fprintf(out, "\n'spi COMMAND --help' tells more. Ctrl-C stops a long decode or extraction.\n");
}

}  // namespace

int RunPlugins(const PluginHost& host, const Arguments& args) {
  // The comma operator prints the message and then yields the exit code, so that message and code
  // stay in one return. The other commands use the same form.
  if (!args.empty()) return std::fprintf(stderr, "spi plugins: takes no arguments\n"), kExitUsage;
  if (host.modules().empty()) return std::fprintf(stderr, "spi: no plug-ins found\n"), kExitFailed;
  for (const auto& module : host.modules())
    std::printf("%s\n  %s\n  %s\n  %s  %s\n", module->path().c_str(), module->Info(1).c_str(),
                module->Info(0).c_str(), module->pattern().c_str(), module->Info(3).c_str());
  return kExitOk;
}

// Settles the global options and finds the command. The exit code is the command's own once it
// runs.
int Main(int argc, char** argv) {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);  // the same bytes on every system
#endif
  Arguments args(argv + 1, argv + argc);
  // The default is set before TakeOption gets the variable. That call comes before any look at
  // args[0], so that "--plugins DIR" may stand in front of the command.
  std::string folder = ProgramFolder();
  TakeOption(&args, "--plugins", &folder);
  if (args.empty()) return PrintUsage(stderr), kExitUsage;
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") return PrintUsage(stdout), kExitOk;
  if (args[0] == "--version") return std::printf("spi %s\n", SPI_VERSION), kExitOk;
  for (const Command& c : kCommands) {
    if (args[0] != c.name) continue;
    Arguments rest(args.begin() + 1, args.end());
    // Help is answered before any module is loaded, so it works with a folder that holds no
    // plug-ins.
    if (WantsHelp(rest)) return std::printf("usage: %s\n\n%s\n", c.usage, c.help), kExitOk;
    // Must come before the command runs, since the commands' loops ask Interrupted() between
    // files.
    CatchInterrupts();
    PluginHost host(c.needsPlugins ? folder : std::string());
    // Counts only modules that loaded and named themselves as image or archive plug-ins, so a
    // folder with nothing but other modules ends here too.
    if (c.needsPlugins && host.modules().empty())
      return std::fprintf(stderr, "spi: no plug-ins in %s\n", folder.c_str()), kExitFailed;
    return c.run(host, rest);
  }
  // Reached only when no row of the table has this name.
  std::fprintf(stderr, "spi: unknown command '%s'\n", args[0].c_str());
  PrintUsage(stderr);
  return kExitUsage;
}

}  // namespace spi::tool

int main(int argc, char** argv) { return spi::tool::Main(argc, argv); }
