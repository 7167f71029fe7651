// spi's command line as users of other tools type it, natively and under
// Wine in both widths: help in every spelling, "did you mean" for a
// mistyped command or option (one line and the usage of the command meant,
// exit 2), an option's value after an equals sign, -V, and /? on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "authoring/gra_encoder.h"
#include "authoring/low_packer.h"
#include "authoring/patterns.h"
#include "tests/support/files.h"
#include "tests/tools/run_command.h"

namespace spi::test {
namespace {

namespace fs = std::filesystem;

// RunCases decides which side a program belongs to by its winePrefix: empty means native, anything
// else means Windows under Wine.
enum class Programs { kEvery, kNative, kWindows };

// What standard output must hold: exactly a text, a text and then
// anything, or a text somewhere.
struct Expected {
  // With kWhole an empty text demands empty output, but with kStart or kPart an empty text matches
  // whatever was printed. To demand silence, use kNothing.
  enum Kind { kWhole, kStart, kPart } kind;
  std::string text;
};
Expected Exactly(const std::string& text) { return {Expected::kWhole, text}; }
Expected StartsWith(const std::string& text) { return {Expected::kStart, text}; }
Expected Holds(const std::string& text) { return {Expected::kPart, text}; }
const Expected kNothing = Exactly("");

// Compares bytes and knows nothing of line ends, so the caller passes output through
// LinesEndingInLf first.
bool Matches(const std::string& got, const Expected& expected) {
  switch (expected.kind) {
    case Expected::kWhole: return got == expected.text;
    // compare clamps the length to what got holds, so output shorter than the expected text counts
    // as different instead of throwing.
    case Expected::kStart: return got.compare(0, expected.text.size(), expected.text) == 0;
    case Expected::kPart: return got.find(expected.text) != std::string::npos;
  }
  return false;
}

// One command line. In args and errLine, {plugins} stands for the
// program's plug-in folder. A usage error is one line, then the usage of
// usageOf ("" for the program's own), as `spi help` shows it.
struct Case {
  const char* what;
  // Paths here are relative to the working folder that RunCases fills, so title.gra, -dash.gra and
  // game.low can be named directly.
  std::vector<std::string> args;
  Programs programs;
  int status;
  Expected out;
  std::string errLine;  // stderr's first line, without its line end; "" for an empty stderr
  // Null and "" differ: null expects no usage after errLine, while "" expects the program's own
  // first usage line.
  const char* usageOf = nullptr;
  // Relative to the working folder and may lie in a subfolder, as out/title.bmp does. Null means
  // that nothing is checked.
  const char* made = nullptr;  // a file that the run makes in the working folder
};

// UsageOf takes the empty command as `spi help` without an operand and keeps only its first line.
constexpr const char* kProgramsOwn = "";

// What a program printed, with the CRLF line ends of spi.exe's text as LF.
CommandResult LinesEndingInLf(CommandResult r) {
  // Only the CR before an LF is erased, and the search goes on from the same place, where the LF
  // now stands. A doubled "\r\r\n" therefore becomes "\r\n", and the stray CR still shows up in
  // the comparison.
  for (std::string* text : {&r.out, &r.err})
    for (std::size_t at = text->find("\r\n"); at != std::string::npos; at = text->find("\r\n", at)) text->erase(at, 1);
  return r;
}

// GoogleTest builds a new fixture for each test, so the sample files are encoded once per test and
// the usage cache lives no longer than that test.
class SpiHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a program that was not built
    // is reported by its path and not as a row of failed cases.
    for (const SpiProgram& p : programs_) ASSERT_TRUE(fs::exists(p.path)) << p.path;
    // The size matters twice: 32 is a multiple of 4 and 32 x 16 = 512 a multiple of 32, as the
    // encoder demands, and the case with "--" expects "32 x 16" in the output.
    auto encoded = authoring::EncodeGra(32, 16, authoring::PatternPixels(authoring::Pattern::kScene, 32, 16, 3),
                                        authoring::PatternPalette());
    ASSERT_TRUE(encoded.ok) << encoded.error;
    picture_ = encoded.bytes;
    // The extract case looks for this name as files/NOTES.TXT, so the two must change together.
    auto packed = authoring::PackLow({{"NOTES.TXT", {'h', 'i', '\n'}}});
    ASSERT_TRUE(packed.ok) << packed.error;
    archive_ = packed.bytes;
  }

  // The usage lines that `spi help COMMAND` (or `spi help`, for the
  // program's own first line) begins with.
  std::string UsageOf(const SpiProgram& p, const std::string& command) {
    // operator[] adds an empty string for a new key, and the reference lets the code below fill
    // the cache in place. Label and command both belong to the key because each program is held to
    // its own help text.
    std::string& usage = usages_[p.label + " " + command];
    if (usage.empty()) {
      const CommandResult help = LinesEndingInLf(command.empty() ? p.Run({"help"}) : p.Run({"help", command}));
      EXPECT_EQ(help.status, 0) << p.label << ": help " << command;
      // Both cuts keep the final LF. For "usage: a\n  b\n\nmore", the blank line is found at 12
      // and the first 13 characters stay, "usage: a\n  b\n". If the mark is missing, npos + 1
      // wraps to 0 and the usage comes out empty.
      usage = help.out.substr(0, command.empty() ? help.out.find('\n') + 1 : help.out.find("\n\n") + 1);
    }
    return usage;
  }

  static std::string WithPlugins(std::string text, const SpiProgram& p) {
    const std::string folder = p.BuildFolder();
    // The 9 below is the length of "{plugins}". The search resumes after the inserted folder, so
    // the loop ends even if the folder's own name held the placeholder.
    for (std::size_t at = text.find("{plugins}"); at != std::string::npos; at = text.find("{plugins}", at + folder.size()))
      text.replace(at, 9, folder);
    return text;
  }

  // Runs each case on each program it applies to. The checks are EXPECTs, so one failing case does
  // not hide those after it; the label tells which program and case failed.
  void RunCases(const std::vector<Case>& cases) {
    for (const SpiProgram& p : programs_) {
      const bool windows = !p.winePrefix.empty();
      for (const Case& c : cases) {
        if ((c.programs == Programs::kNative && windows) || (c.programs == Programs::kWindows && !windows)) continue;
        // The working folder: a picture, an archive, and a picture whose name begins with "-".
        TempFolder folder;
        // The folder is new for each program and case, so a file made by one run cannot satisfy
        // the made check of another or get in the way of its output.
        WriteFileBytes(folder.File("title.gra"), picture_);
        WriteFileBytes(folder.File("-dash.gra"), picture_);
        WriteFileBytes(folder.File("game.low"), archive_);
        // A copy, because the case is shared by programs whose plug-in folders differ.
        std::vector<std::string> args = c.args;
        for (std::string& a : args) a = WithPlugins(a, p);
        const std::string label = p.label + ": " + c.what;
        const CommandResult r = LinesEndingInLf(p.Run(args, folder.path()));
        EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
        EXPECT_TRUE(Matches(r.out, c.out)) << label << ": stdout\n" << r.out;
        // Standard error is compared whole, so any extra line fails the case. The placeholder is
        // filled in here too, since some messages repeat the argument that was typed.
        std::string err = c.errLine.empty() ? "" : WithPlugins(c.errLine, p) + "\n";
        // The expected usage comes from the same program's help, so rewording a usage text needs
        // no change in these tables.
        if (c.usageOf) err += UsageOf(p, c.usageOf);
        EXPECT_EQ(r.err, err) << label;
        // This must stay inside the loop body: the file is looked for while the temporary folder
        // still exists.
        if (c.made) {
          EXPECT_TRUE(FileExists(folder.File(c.made))) << label << ": " << c.made << " not made";
        }
      }
    }
  }

  std::vector<SpiProgram> programs_ = AllSpiPrograms();
  Bytes picture_, archive_;
  std::map<std::string, std::string> usages_;
};

TEST_F(SpiHelpTest, HelpInEverySpelling) {
  // Help that was asked for belongs on standard output with status 0 and an empty standard error.
  // A wrong command line gives 2, and a file that cannot be found gives 1, which is how the "/?"
  // cases tell an operand from a command.
  RunCases({
      {"help", {"help"}, Programs::kEvery, 0, StartsWith("usage: spi [--plugins DIR]"), ""},
      {"-h", {"-h"}, Programs::kEvery, 0, StartsWith("usage: spi [--plugins DIR]"), ""},
      {"--help", {"--help"}, Programs::kEvery, 0, StartsWith("usage: spi [--plugins DIR]"), ""},
      {"help after --plugins", {"--plugins", "{plugins}", "help"}, Programs::kEvery, 0,
       StartsWith("usage: spi [--plugins DIR]"), ""},
      {"help CMD", {"help", "convert"}, Programs::kEvery, 0, StartsWith("usage: spi convert "), ""},
      {"help CMD of a writing command tells of the write rule", {"help", "pack"}, Programs::kEvery, 0,
       StartsWith("usage: spi pack "), ""},
      {"--help CMD", {"--help", "extract"}, Programs::kEvery, 0, StartsWith("usage: spi extract "), ""},
      {"-h CMD", {"-h", "list"}, Programs::kEvery, 0, StartsWith("usage: spi list "), ""},
      {"CMD --help", {"encode", "--help"}, Programs::kEvery, 0, StartsWith("usage: spi encode "), ""},
      {"CMD -h among operands", {"info", "title.gra", "-h"}, Programs::kEvery, 0, StartsWith("usage: spi info "), ""},
      {"help help", {"help", "help"}, Programs::kEvery, 0, StartsWith("usage: spi help [COMMAND]\n"), ""},
      {"help of an unknown command", {"help", "conver"}, Programs::kEvery, 2, kNothing,
       "spi: unknown command 'conver'; did you mean convert?", "convert"},
      {"help of two commands", {"help", "info", "list"}, Programs::kEvery, 2, kNothing, "spi help: give one COMMAND",
       "help"},
      {"/? is help on Windows", {"/?"}, Programs::kWindows, 0, StartsWith("usage: spi [--plugins DIR]"), ""},
      {"CMD /? on Windows", {"convert", "/?"}, Programs::kWindows, 0, StartsWith("usage: spi convert "), ""},
      {"/? only as a whole argument: a pattern", {"info", "x/?"}, Programs::kWindows, 1, kNothing,
       "spi: x/?: no file matches this pattern"},
      {"/? natively is a path, not a command", {"/?"}, Programs::kNative, 2, kNothing,
       "spi: unknown command '/?' ('spi help' lists the commands)", kProgramsOwn},
      {"CMD /? natively is a file", {"info", "/?"}, Programs::kNative, 1, kNothing, "spi: /?: no such file"},
      {"-V", {"-V"}, Programs::kEvery, 0, Exactly("spi " SPI_PROJECT_VERSION "\n"), ""},
  });
  // The write rule is told of by every writing command's help, and by no other.
  for (const SpiProgram& p : programs_)
    for (const char* command : {"info", "convert", "list", "extract", "plugins", "encode", "pack"}) {
      const CommandResult r = p.Run({"help", command});
      // This is a substring search in a list of names. It works because info, list and plugins
      // occur nowhere in that text; a new command whose name is part of a listed one would be
      // taken for a writing command.
      const bool writes = std::string("convert extract encode pack").find(command) != std::string::npos;
      EXPECT_EQ(r.out.find("--skip-existing skips it") != std::string::npos, writes) << p.label << ": " << command;
    }
}

TEST_F(SpiHelpTest, AMistypedCommandOrOptionGetsTheNearestOne) {
  // The guesses reach two edits, a swap of neighbours counting as one. "extrt" lacks a and c, so
  // 2; "xetrcat" needs xe and ca swapped, so 2; "cnvrtr" lacks o and e and has an r too many, so 3
  // and no guess. LIST is matched to list, so case does not count as a difference.
  RunCases({
      {"a letter left out", {"conver", "title.gra"}, Programs::kEvery, 2, kNothing,
       "spi: unknown command 'conver'; did you mean convert?", "convert"},
      {"two left out", {"extrt", "game.low"}, Programs::kEvery, 2, kNothing,
       "spi: unknown command 'extrt'; did you mean extract?", "extract"},
      {"two letters swapped", {"extrcat"}, Programs::kEvery, 2, kNothing,
       "spi: unknown command 'extrcat'; did you mean extract?", "extract"},
      {"two swaps, each one edit", {"xetrcat"}, Programs::kEvery, 2, kNothing,
       "spi: unknown command 'xetrcat'; did you mean extract?", "extract"},
      {"capitals", {"LIST"}, Programs::kEvery, 2, kNothing, "spi: unknown command 'LIST'; did you mean list?", "list"},
      {"two added", {"converter", "x"}, Programs::kEvery, 2, kNothing,
       "spi: unknown command 'converter'; did you mean convert?", "convert"},
      {"three edits away: no guess", {"cnvrtr"}, Programs::kEvery, 2, kNothing,
       "spi: unknown command 'cnvrtr' ('spi help' lists the commands)", kProgramsOwn},
      {"nothing near", {"frobnicate"}, Programs::kEvery, 2, kNothing,
       "spi: unknown command 'frobnicate' ('spi help' lists the commands)", kProgramsOwn},
      {"a command's option", {"convert", "--forse", "title.gra", "out.png"}, Programs::kEvery, 2, kNothing,
       "spi convert: unknown option --forse; did you mean --force?", "convert"},
      {"one dash short", {"list", "-json", "game.low"}, Programs::kEvery, 2, kNothing,
       "spi list: unknown option -json; did you mean --json?", "list"},
      {"an option with its value", {"convert", "--fromat=bmp", "-o", "out", "title.gra"}, Programs::kEvery, 2,
       kNothing, "spi convert: unknown option --fromat=bmp; did you mean --format=bmp?", "convert"},
      {"an option every command takes", {"info", "--quite", "title.gra"}, Programs::kEvery, 2, kNothing,
       "spi info: unknown option --quite; did you mean --quiet?", "info"},
      {"one letter: every other is as near, no guess", {"info", "-x", "title.gra"}, Programs::kEvery, 2, kNothing,
       "spi info: unknown option -x", "info"},
      {"a value run into its option", {"extract", "-oout", "game.low"}, Programs::kEvery, 2, kNothing,
       "spi extract: unknown option -oout; did you mean -o out?", "extract"},
      {"the program's option", {"--verison"}, Programs::kEvery, 2, kNothing,
       "spi: unknown option --verison; did you mean --version?", kProgramsOwn},
      {"the program's option with its value", {"--plugin={plugins}", "plugins"}, Programs::kEvery, 2, kNothing,
       "spi: unknown option --plugin={plugins}; did you mean --plugins={plugins}?", kProgramsOwn},
  });
}

TEST_F(SpiHelpTest, AnOptionsValueFollowsItOrAnEqualsSign) {
  // The value begins after the first equals sign, so -o=a=b names the folder "a=b". An empty value
  // is treated like a missing one. The successful conversions and the extraction must print
  // nothing, so the file they make is their only evidence.
  RunCases({
      {"--format=bmp and -o=DIR", {"convert", "--format=bmp", "-o=out", "title.gra"}, Programs::kEvery, 0, kNothing,
       "", nullptr, "out/title.bmp"},
      {"-o=DIR of extract", {"extract", "-o=files", "game.low"}, Programs::kEvery, 0, kNothing, "", nullptr,
       "files/NOTES.TXT"},
      {"a value holding =", {"convert", "-o=a=b", "title.gra"}, Programs::kEvery, 0, kNothing, "", nullptr,
       "a=b/title.png"},
      {"--plugins=DIR", {"--plugins={plugins}", "plugins"}, Programs::kEvery, 0, Holds("vanrik"), ""},
      {"--format= without a value", {"convert", "--format=", "-o", "out", "title.gra"}, Programs::kEvery, 2,
       kNothing, "spi convert: --format needs a value", "convert"},
      {"-o at the end", {"convert", "title.gra", "-o"}, Programs::kEvery, 2, kNothing, "spi convert: -o needs a value",
       "convert"},
      {"--plugins= without a value", {"--plugins=", "plugins"}, Programs::kEvery, 2, kNothing,
       "spi: --plugins needs a value", kProgramsOwn},
      {"--plugins at the end", {"--plugins"}, Programs::kEvery, 2, kNothing, "spi: --plugins needs a value",
       kProgramsOwn},
      {"a flag given a value", {"convert", "--force=yes", "title.gra", "out.png"}, Programs::kEvery, 2, kNothing,
       "spi convert: --force takes no value", "convert"},
  });
}

TEST_F(SpiHelpTest, AnUnknownOptionSpeaksOfFilesOnlyWhenOneHasItsName) {
  // The first two cases differ only in whether the working folder holds the file: RunCases writes
  // -dash.gra there and never -nodash.gra. The third shows that following the hint works.
  RunCases({
      {"a file of that name", {"info", "-dash.gra"}, Programs::kEvery, 2, kNothing,
       "spi info: unknown option -dash.gra (a file of that name: put -- before it)", "info"},
      {"no file of that name", {"info", "-nodash.gra"}, Programs::kEvery, 2, kNothing,
       "spi info: unknown option -nodash.gra", "info"},
      {"the file after --", {"info", "--", "-dash.gra"}, Programs::kEvery, 0,
       StartsWith("-dash.gra: picture, 32 x 16"), ""},
  });
}

}  // namespace
}  // namespace spi::test
