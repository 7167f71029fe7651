// spi against hostile archives and careless commands, on every target:
// nothing lost, nothing written where it should not be, nothing partial left,
// and every refusal one line and a non-zero exit.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "authoring/gra_encoder.h"
#include "authoring/low_packer.h"
#include "authoring/low_writer.h"
#include "authoring/patterns.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/tools/png_read.h"
#include "tests/tools/run_command.h"

// POSIX leaves it to the program to declare this variable. InterruptedStatus copies the strings it
// points to, so that the spi it starts sees the caller's environment plus one variable more.
extern char** environ;

namespace spi::test {
namespace {

namespace fs = std::filesystem;
using authoring::LowWriter;
using authoring::Pattern;

// The tests here look at exit statuses, messages and folder contents and not at pixels, so a flat
// picture of a valid size is enough.
Bytes Picture(int width, int height) {
  return PatternPicture(width, height, Pattern::kFlat, 2);
}

// A function that returns a value cannot use ASSERT_, so a failed pack is recorded with EXPECT_
// and the caller carries on with whatever bytes there are. The pack error is then the first
// failure in the log and the one to read.
Bytes Archive(const std::vector<authoring::PackEntry>& entries) {
  auto packed = authoring::PackLow(entries);
  EXPECT_TRUE(packed.ok) << packed.error;
  return packed.bytes;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// gtest builds a new fixture object for each TEST_F, so both temporary folders start anew in each
// test and are shared by the targets inside it. Inputs live apart from outputs, which lets a test
// compare the whole listing of an output folder without its own input files getting in the way.
class SpiGuardTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a target that was not built
  // gives one clear message instead of a run of failed commands.
  void SetUp() override {
    for (const SpiProgram& p : programs_) ASSERT_TRUE(fs::exists(p.path)) << p.path;
  }
  // A fresh, empty folder for one case on one target.
  std::string Folder(const SpiProgram& p, const std::string& what) {
    // The path is made of the target's label and the case's name only. Asking twice for the same
    // pair gives the same folder with whatever the first use left in it, so cases that must start
    // empty need names of their own.
    const std::string folder = (fs::path(scratch_.path()) / p.label / what).string();
    fs::create_directories(folder);
    return folder;
  }
  // Gives back the full path, ready to be an argument. Using one name again within a test replaces
  // the earlier file.
  std::string Input(const std::string& name, const Bytes& bytes) {
    const std::string path = inputs_.File(name);
    WriteFileBytes(path, bytes);
    return path;
  }

  std::vector<SpiProgram> programs_ = AllSpiPrograms();
  TempFolder inputs_, scratch_;
};

// Every command's output goes through one writer, which refuses Windows
// device names in any case and with any extension, and leaves nothing.
TEST_F(SpiGuardTest, DeviceNamesAreNeverWritten) {
  const std::string picture = Input("title.gra", Picture(32, 16));
  // A.TXT stands between two device names, so its presence afterwards shows that a refused entry
  // does not stop the ones behind it. The names also cover upper case, lower case and two
  // different extensions.
  const std::string archive = Input("devices.low", Archive({{"COM1.TXT", {1}}, {"A.TXT", {2}}, {"conout$.x", {3}}}));
  // 768 bytes are 256 palette colours of 3 bytes, and 128 bytes are 32 x 4 pixels of one byte
  // each.
  WritePalettePng(inputs_.File("in.png"), 32, 4, Bytes(768, 7), Bytes(128, 1));
  for (const SpiProgram& p : programs_) {
    struct Case {
      const char* what;
      std::vector<std::string> args;  // "@" stands for the case's folder
      std::vector<std::string> left;  // what the folder holds afterwards
      // The two extract cases expect 2, one line for each refused entry and no summary line on
      // top; the commands with a single output expect 1.
      int failureLines;
    };
    // The entries of devices.low are not pictures, so --png still has to write them under their
    // own names, and both extract cases end with the same A.TXT.
    const Case cases[] = {
        {"convert", {"convert", picture, "@/CON.png"}, {}, 1},
        {"convert lower case", {"convert", picture, "@/nul.bmp"}, {}, 1},
        {"extract --png", {"extract", "--png", "-o", "@", archive}, {"A.TXT"}, 2},
        {"extract", {"extract", "-o", "@", archive}, {"A.TXT"}, 2},
        {"encode", {"encode", inputs_.File("in.png"), "@/Lpt1.gra"}, {}, 1},
        {"pack", {"pack", "@/aux.low", picture}, {}, 1},
    };
    for (const Case& c : cases) {
      const std::string folder = Folder(p, c.what);
      std::vector<std::string> args = c.args;
      // Only a leading @ is replaced: "@" becomes the folder itself and "@/CON.png" becomes the
      // folder followed by "/CON.png". The table can thus be written without knowing the target.
      for (std::string& a : args)
        if (a[0] == '@') a = folder + a.substr(1);
      auto r = p.Run(args);
      // This holds for the extract cases too: writing A.TXT does not make up for the two entries
      // that were refused.
      EXPECT_NE(r.status, 0) << p.label << ": " << c.what;
      EXPECT_EQ(r.errLines(), c.failureLines) << p.label << ": " << c.what << ": " << r.err;
      EXPECT_TRUE(Contains(r.err, "device")) << p.label << ": " << r.err;
      // Compares the full listing, so a temporary file left behind fails the test just as a
      // device-named file would.
      EXPECT_EQ(FolderEntries(folder), c.left) << p.label << ": " << c.what;
    }
  }
}

// Before anything is written, extract refuses a set of entries of which two
// would land on one file, naming both.
TEST_F(SpiGuardTest, ExtractRefusesOutputsThatWouldMeet) {
  // This has to be a real picture: with --png, A.GRA is to become A.PNG, which is the very name of
  // the other entry in the last case.
  const Bytes gra = Picture(32, 16);
  struct Case {
    const char* what;
    std::vector<authoring::PackEntry> entries;
    // Kept in one list and told apart by the leading dash when the command line is put together.
    std::vector<std::string> extra;  // options and NAMEs
    const char* first;
    const char* second;
  };
  // The names that differ only in case are refused on every target, also where the file system
  // would keep them apart, so an archive behaves the same everywhere. B.TXT in the first case
  // clashes with nothing and must still not be written, because the refusal covers the whole
  // command.
  const Case cases[] = {
      {"one name twice", {{"A.TXT", {1}}, {"B.TXT", {2}}, {"A.TXT", {3}}}, {}, "A.TXT", "A.TXT"},
      {"names that differ in case", {{"read.me", {1}}, {"READ.ME", {2}}}, {}, "read.me", "READ.ME"},
      {"--png beside a PNG entry", {{"A.GRA", gra}, {"A.PNG", {9}}}, {"--png"}, "A.GRA", "A.PNG"},
  };
  for (const SpiProgram& p : programs_)
    for (const Case& c : cases) {
      const std::string archive = Input("meet.low", Archive(c.entries));
      const std::string folder = Folder(p, c.what);
      std::vector<std::string> args = {"extract", "-o", folder};
      std::vector<std::string> names;
      // Options go before the archive and entry names after it, since the first plain argument of
      // extract is the archive. With {"--png"} the result is: extract -o FOLDER --png ARCHIVE.
      for (const std::string& e : c.extra) (e[0] == '-' ? args : names).push_back(e);
      args.push_back(archive);
      args.insert(args.end(), names.begin(), names.end());
      auto r = p.Run(args);
      EXPECT_NE(r.status, 0) << p.label << ": " << c.what;
      // One clash gives one line that carries both names, rather than a line for each entry.
      EXPECT_EQ(r.errLines(), 1) << p.label << ": " << c.what << ": " << r.err;
      EXPECT_TRUE(Contains(r.err, c.first) && Contains(r.err, c.second)) << p.label << ": " << r.err;
      EXPECT_TRUE(FolderEntries(folder).empty()) << p.label << ": " << c.what << ": nothing was written";
    }
}

// Extracting all of an archive with a repeated name is refused, but here a NAME picks one entry,
// so there is only one output and nothing to clash. The lower-case "x.y" finds "X.Y", and the
// bytes {1, 2} rather than {3} show that the first match was taken.
TEST_F(SpiGuardTest, ANameMatchingSeveralEntriesTakesTheFirst) {
  const std::string archive = Input("twice.low", Archive({{"X.Y", {1, 2}}, {"Q.Q", {5}}, {"X.Y", {3}}}));
  for (const SpiProgram& p : programs_) {
    const std::string folder = Folder(p, "first");
    auto r = p.Run({"extract", "-o", folder, archive, "x.y"});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"X.Y"}) << p.label;
    EXPECT_EQ(ReadFileBytes((fs::path(folder) / "X.Y").string()), (Bytes{1, 2})) << p.label;
  }
}

// An output that is one of the inputs, under its own name or another, is
// refused before anything is written; so are two inputs that would give one
// output.
TEST_F(SpiGuardTest, AnOutputIsNeverOneOfTheInputs) {
  WritePalettePng(inputs_.File("a.png"), 32, 4, Bytes(768, 7), Bytes(128, 1));
  // Kept in memory so that the file can be compared after the commands that tried to write over
  // it.
  const Bytes png = ReadFileBytes(inputs_.File("a.png"));
  const std::string text = Input("F.TXT", {'f'});
  const std::string picture = Input("p.gra", Picture(32, 16));
  // A hard link is a second name for the same file, with no link to resolve. Comparing path
  // strings, even after resolving symbolic links, would not notice it; the file's identity has to
  // be compared.
  ASSERT_EQ(link(inputs_.File("a.png").c_str(), inputs_.File("link.png").c_str()), 0);
  // The link ends in .bmp so that convert takes it as a normal output name for a BMP, while the
  // file behind it is the GRA being read.
  ASSERT_EQ(link(picture.c_str(), inputs_.File("p.bmp").c_str()), 0);
  fs::create_directories(inputs_.File("x"));
  fs::create_directories(inputs_.File("y"));
  // The same file name in two folders: with -o, both would become a.png in the one output folder.
  const std::string x = Input("x/a.gra", Picture(32, 16)), y = Input("y/a.gra", Picture(32, 8));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string named;  // what the line must name
  };
  // The case table is built inside the loop because the last case needs this target's own output
  // folder.
  for (const SpiProgram& p : programs_) {
    const std::string out = Folder(p, "two-inputs");
    const Case cases[] = {
        {"encode onto its input", {"encode", inputs_.File("a.png"), inputs_.File("a.png")}, "a.png"},
        {"encode onto a hard link of its input", {"encode", inputs_.File("a.png"), inputs_.File("link.png")},
         "link.png"},
        {"pack onto an input", {"pack", text, text}, "F.TXT"},
        {"convert onto a hard link of its input", {"convert", picture, inputs_.File("p.bmp")}, "p.bmp"},
        {"two inputs, one output", {"convert", "-o", out, x, y}, "a.png"},
    };
    for (const Case& c : cases) {
      auto r = p.Run(c.args);
      EXPECT_NE(r.status, 0) << p.label << ": " << c.what;
      EXPECT_EQ(r.errLines(), 1) << p.label << ": " << c.what << ": " << r.err;
      EXPECT_TRUE(Contains(r.err, c.named)) << p.label << ": " << r.err;
    }
    // Checked once after all the cases. link.png is the same file as a.png, so this comparison
    // also covers the attempt to write through the link.
    EXPECT_EQ(ReadFileBytes(inputs_.File("a.png")), png) << p.label;
    EXPECT_EQ(ReadFileBytes(text), (Bytes{'f'})) << p.label;
    EXPECT_TRUE(FolderEntries(out).empty()) << p.label;
  }
}

// An entry whose data runs past the end of its archive is not extracted as
// zeros unless asked for; list, list --json and info say how short it is.
TEST_F(SpiGuardTest, EntriesShortOfTheirDataAreNamedAndNotSilentlyZeroFilled) {
  LowWriter cut;
  // CUT.BIN declares 100 bytes and brings 30, which leaves 70 missing. It comes last, so no other
  // entry's data follows that could be mistaken for its own.
  cut.Add("WHOLE.TXT", Bytes{1, 2, 3}).AddSized("CUT.BIN", 100, Bytes(30, 7));
  const std::string archive = Input("cut.low", cut.Build());
  LowWriter tiny;  // 24 bytes declaring an entry of 2 GiB
  // No data at all follows the declared size, so the whole of it, 2147483647 bytes, is missing.
  tiny.AddSized("BIG.BIN", INT32_MAX);
  const std::string big = Input("tiny.low", tiny.Build());
  for (const SpiProgram& p : programs_) {
    const std::string folder = Folder(p, "short");
    auto r = p.Run({"extract", "-o", folder, archive});
    // The short entry fails the command, yet the complete entry beside it is still written, as the
    // folder listing below shows.
    EXPECT_NE(r.status, 0) << p.label;
    EXPECT_EQ(r.errLines(), 1) << p.label << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, "CUT.BIN") && Contains(r.err, "70 of its 100 bytes")) << p.label << ": " << r.err;
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"WHOLE.TXT"}) << p.label;

    // Runs in the same folder, where WHOLE.TXT now exists. Naming CUT.BIN keeps that file out of
    // the command, which would otherwise meet an existing output.
    r = p.Run({"extract", "--zero-fill", "-o", folder, archive, "CUT.BIN"});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    // The 30 bytes that are there, followed by 70 zeros up to the declared 100.
    Bytes expected(30, 7);
    expected.resize(100, 0);
    EXPECT_EQ(ReadFileBytes((fs::path(folder) / "CUT.BIN").string()), expected) << p.label;

    r = p.Run({"list", archive});
    ASSERT_EQ(r.status, 0) << p.label;
    // The columns are position, size and name. The data of a two-entry archive starts at 44, and 3
    // bytes of WHOLE.TXT put CUT.BIN at 47. The size shown is the declared 100 and not the 30
    // bytes present.
    EXPECT_EQ(r.out, "44\t3\tWHOLE.TXT\n47\t100\tCUT.BIN\n") << p.label;
    // The warning goes to standard error and the status stays 0, so a script that reads the
    // listing gets the columns alone.
    EXPECT_EQ(r.errLines(), 1) << p.label << ": " << r.err;
    r = p.Run({"list", "--json", archive});
    // Matched as text, so the order of the keys and the spaces between them are part of what this
    // test fixes.
    EXPECT_TRUE(Contains(r.out, "\"name\": \"CUT.BIN\", \"position\": 47, \"size\": 100, \"missing\": 70")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"size\": 3, \"missing\": 0")) << r.out;
    r = p.Run({"info", archive});
    EXPECT_TRUE(Contains(r.out, "1 entry short of data")) << p.label << ": " << r.out;

    const std::string tinyFolder = Folder(p, "tiny");
    r = p.Run({"extract", "-o", tinyFolder, big});
    EXPECT_NE(r.status, 0) << p.label;
    // Two things are checked here: the figure is printed without overflowing at the 32-bit limit,
    // and the command gives up before it creates an output of that size.
    EXPECT_TRUE(Contains(r.err, "2147483647 of its 2147483647 bytes")) << p.label << ": " << r.err;
    EXPECT_TRUE(FolderEntries(tinyFolder).empty()) << p.label << ": no 2 GiB of zeros";
  }
}

// Names from an archive cannot drive the terminal: control characters show
// as escapes in list, in failure lines and in progress labels; --json keeps
// JSON's escapes.
TEST_F(SpiGuardTest, ControlCharactersInEntryNamesAreShownAsEscapes) {
  // ESC [2J clears the screen on an ANSI terminal. The tab and the carriage return matter as well:
  // list separates its columns with tabs, and a raw carriage return would let later text overwrite
  // the line.
  const std::string archive = Input("ctrl.low", Archive({{"A\x1b[2J.TXT", {1}}, {"T\tB.\r", {2}}}));
  for (const SpiProgram& p : programs_) {
    auto r = p.Run({"list", archive});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    // In this C++ string \\x1b is four printed characters, a backslash and x1b, while a single \t
    // is a real column separator. The second entry starts at 45 because the first holds one byte.
    EXPECT_EQ(r.out, "44\t1\tA\\x1b[2J.TXT\n45\t1\tT\\tB.\\r\n") << p.label;
    r = p.Run({"list", "--json", archive});
    EXPECT_TRUE(Contains(r.out, "\"A\\u001b[2J.TXT\"")) << p.label << ": " << r.out;
    r = p.Run({"extract", "-o", inputs_.File("no-such-folder"), archive, "A\x1b[2J.TXT"});
    EXPECT_NE(r.status, 0) << p.label;
    // Both checks are needed: this one alone would pass on a message that left the name out, and
    // the next one alone would pass on a message that showed the name raw as well as escaped.
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << p.label << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, "A\\x1b[2J.TXT")) << p.label << ": " << r.err;
  }
}

// A PNG's declared size is checked against what a GRA can hold and what the
// file can carry before anything is allocated for it.
TEST_F(SpiGuardTest, EncodeRefusesADeclaredSizeBeforeAllocatingIt) {
  // The 8-byte PNG signature, then the header chunk's length of 13 and its type. That makes 16
  // bytes, so the width starts at offset 16 and the height at offset 20.
  Bytes huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG stores numbers with the high byte first. 100000 is 0x000186A0 and is appended as 00 01 86
  // A0. The shift has to be signed, because the loop ends when it reaches -8.
  auto big32 = [&huge](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) huge.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  big32(100000);
  big32(100000);
  // The nine bytes are bit depth 8, colour type 3, three zero bytes for compression, filter and
  // interlace, and four for the CRC.
  huge.insert(huge.end(), {8, 3, 0, 0, 0, 0, 0, 0, 0});  // 8-bit palette; a CRC that is not checked first
  huge.resize(370, 0);
  const std::string tooBig = Input("huge.png", huge);
  Bytes fits = huge;  // 32764 x 32000 fits a GRA, but not in 370 bytes
  // Overwrites width and height in place: 0x7FFC is 32764 and 0x7D00 is 32000. At a byte a pixel
  // that is about 1 GB, while deflate expands by little more than 1000 to 1, so 370 bytes could
  // yield some 380 KB at best.
  fits[16] = 0, fits[17] = 0, fits[18] = 0x7F, fits[19] = 0xFC;
  fits[20] = 0, fits[21] = 0, fits[22] = 0x7D, fits[23] = 0x00;
  const std::string tooDense = Input("dense.png", fits);
  for (const SpiProgram& p : programs_)
    for (const std::string& png : {tooBig, tooDense}) {
      // Both pictures use the same folder, which works because neither may leave anything in it.
      const std::string folder = Folder(p, "encode");
      auto r = p.Run({"encode", png, (fs::path(folder) / "out.gra").string()});
      // Exactly 1, not merely non-zero: the command line is in order and the file is at fault.
      // Status 2 is what the tests here expect when the arguments themselves are wrong.
      EXPECT_EQ(r.status, 1) << p.label << ": " << png;
      EXPECT_EQ(r.errLines(), 1) << p.label << ": " << r.err;
      EXPECT_TRUE(Contains(r.err, fs::path(png).filename().string())) << p.label << ": " << r.err;
      EXPECT_TRUE(FolderEntries(folder).empty()) << p.label;
    }
}

// The file is named relative to the working directory, because only a bare "-dash.gra" begins with
// a dash; the full path that Input returns would not be mistaken for an option. The info command
// is run both without and with "--" to show that the separator makes the difference.
TEST_F(SpiGuardTest, DoubleDashEndsOptions) {
  Input("-dash.gra", Picture(32, 16));
  for (const SpiProgram& p : programs_) {
    const std::string folder = Folder(p, "dash");
    auto r = p.Run({"convert", "-o", folder, "--", "-dash.gra"}, inputs_.path());
    EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"-dash.png"}) << p.label;
    r = p.Run({"info", "-dash.gra"}, inputs_.path());
    EXPECT_EQ(r.status, 2) << p.label << ": an option spi does not know";
    EXPECT_EQ(r.errLines(), 2) << p.label << ": one line and the usage line\n" << r.err;
    r = p.Run({"info", "--", "-dash.gra"}, inputs_.path());
    EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
  }
}

// ---- native only: links, backslashes, Ctrl-C, the sample maker ----

const SpiProgram& NativeSpi() {
  // A copy held for the whole run, so the reference handed out does not depend on the life of the
  // list it came from. The native program is the first in that list.
  static const SpiProgram native = AllSpiPrograms().front();
  return native;
}

// The steps build on each other: a refused run must leave the link for the forced run that
// follows. Both outputs point at the same file, precious, so its bytes at the end tell whether any
// of the four commands wrote through a link.
TEST(SpiGuardNative, ALinkAtTheOutputIsAnExistingFileAndIsNeverFollowed) {
  TempFolder folder;
  WriteFileBytes(folder.File("title.gra"), Picture(32, 16));
  WriteFileBytes(folder.File("precious"), {'k', 'e', 'e', 'p'});
  WriteFileBytes(folder.File("game.low"), Archive({{"A.TXT", {'n', 'e', 'w'}}}));
  fs::create_directories(folder.File("out"));
  fs::create_symlink(folder.File("precious"), folder.File("out/A.TXT"));
  fs::create_symlink(folder.File("precious"), folder.File("out/title.png"));

  auto r = NativeSpi().Run({"extract", "-o", folder.File("out"), folder.File("game.low")});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.err, "exists")) << r.err;
  // is_symlink looks at the link itself, whereas exists or a read would follow it and could not
  // tell a kept link from a replaced one.
  EXPECT_TRUE(fs::is_symlink(folder.File("out/A.TXT"))) << "kept without --force";
  r = NativeSpi().Run({"extract", "--force", "-o", folder.File("out"), folder.File("game.low")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::is_symlink(folder.File("out/A.TXT"))) << "the link itself replaced";
  EXPECT_EQ(ReadFileBytes(folder.File("out/A.TXT")), (Bytes{'n', 'e', 'w'}));
  r = NativeSpi().Run({"convert", folder.File("title.gra"), folder.File("out/title.png")});
  EXPECT_EQ(r.status, 1) << "kept without --force";
  EXPECT_TRUE(fs::is_symlink(folder.File("out/title.png")));
  r = NativeSpi().Run({"convert", "--force", folder.File("title.gra"), folder.File("out/title.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::is_symlink(folder.File("out/title.png")));
  // Checked after all four runs. Opening either output by name and truncating it would have
  // changed this file.
  EXPECT_EQ(ReadFileBytes(folder.File("precious")), (Bytes{'k', 'e', 'e', 'p'})) << "never written through";
  EXPECT_EQ(FolderEntries(folder.File("out")), (std::vector<std::string>{"A.TXT", "title.png"})) << "no temporaries";
}

// On POSIX systems a backslash is an ordinary character in a file name, so the system would accept
// a\b as one folder; the refusal has to come from spi itself. It counts as a wrong argument, hence
// status 2, and the listing at the end shows that no folder was made under any name.
TEST(SpiGuardNative, ABackslashInTheOutputFolderIsRefused) {
  TempFolder folder;
  WriteFileBytes(folder.File("game.low"), Archive({{"A.TXT", {1}}}));
  WriteFileBytes(folder.File("title.gra"), Picture(32, 16));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"extract", "-o", folder.File("a\\b"), folder.File("game.low")},
        std::vector<std::string>{"convert", "-o", folder.File("a\\b"), folder.File("title.gra")}}) {
    auto r = NativeSpi().Run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.errLines(), 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "backslash")) << r.err;
  }
  EXPECT_EQ(FolderEntries(folder.path()), (std::vector<std::string>{"game.low", "title.gra"}));
}

// Runs spi natively with its steps slowed down, interrupts it after a while
// and gives back its exit status.
int InterruptedStatus(const std::vector<std::string>& args, int afterMilliseconds) {
  std::vector<std::string> env = {"SPI_SLOW_PROGRESS_MS=200"};
  for (char** e = environ; *e; ++e) env.push_back(*e);
  // The pointers refer into the strings, so each vector of strings has to be complete before its
  // pointers are taken: a later push_back could move the strings and leave the pointers dangling.
  // Both arrays must end with a null pointer.
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {NativeSpi().path};
  all.insert(all.end(), args.begin(), args.end());
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, all[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  // The wait has to be long enough for spi to have begun its work and shorter than the slowed run
  // as a whole; otherwise the signal comes before the handler is set, or after the end.
  std::this_thread::sleep_for(std::chrono::milliseconds(afterMilliseconds));
  // Sent before waitpid, so the process id still belongs to this child. Even if it has already
  // ended, it stays as a zombie until it is waited for, and the signal reaches nobody else.
  kill(pid, SIGINT);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SpiGuardNative, CtrlCStopsPackAndEncodeWith130AndNoOutput) {
  TempFolder folder;
  std::vector<std::string> pack = {"pack", folder.File("out/all.low")};
  // Eight inputs give pack enough slowed steps for the interrupt to land among them: 500 ms is two
  // and a half steps of 200 ms.
  for (int i = 0; i < 8; ++i) {
    WriteFileBytes(folder.File("F" + std::to_string(i) + ".TXT"), {1, 2, 3});
    pack.push_back(folder.File("F" + std::to_string(i) + ".TXT"));
  }
  WritePalettePng(folder.File("in.png"), 32, 4, Bytes(768, 7), Bytes(128, 1));
  // The outputs get a folder of their own, so that it can be required to be empty while the inputs
  // stay beside it.
  fs::create_directories(folder.File("out"));
  EXPECT_EQ(InterruptedStatus(pack, 500), 130);
  EXPECT_EQ(InterruptedStatus({"encode", folder.File("in.png"), folder.File("out/in.gra")}, 300), 130);
  EXPECT_TRUE(FolderEntries(folder.File("out")).empty()) << "no output, partial or whole";
}

// spi.exe on a console (Wine under a pseudo-terminal): Ctrl-C typed while a
// picture decodes stops it with status 130 and no output.
TEST(SpiGuardWindows, CtrlCOnAConsoleStopsSpiExeWith130) {
  TempFolder folder;
  WriteFileBytes(folder.File("big.gra"), Picture(256, 256));
  // The list starts with the native program, so these two are the Windows ones, each with its own
  // Wine prefix.
  for (const SpiProgram& p : {AllSpiPrograms()[1], AllSpiPrograms()[2]}) {
    // WINEDEBUG=-all keeps Wine's own messages out of the text examined below, and the empty
    // override of mscoree and mshtml stops Wine from offering to install Mono or Gecko in a new
    // prefix. The file names are relative because the child changes into the folder first.
    std::vector<std::string> args = {"env", "-u", "WINEPATH", "WINEPREFIX=" + p.winePrefix, "WINEDEBUG=-all",
                                     "WINEDLLOVERRIDES=mscoree,mshtml=", "SPI_SLOW_PROGRESS_MS=300", "wine", p.path,
                                     "convert", "big.gra", "big.png"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int terminal = -1;
    // The child gets a new session with the pseudo-terminal as its controlling terminal and as its
    // standard input, output and error. Sending a signal instead would not test the path a typed
    // Ctrl-C takes through the console.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    // The child may leave only through exec or _exit. Returning or calling exit would run the rest
    // of the test program, or its cleanup, a second time in the copied process.
    if (pid == 0) {
      if (chdir(folder.path().c_str()) != 0) _exit(127);
      execvp("env", argv.data());
      _exit(127);
    }
    // Ctrl-C once the progress bar shows the decode under way (each of its
    // 17 slowed calls takes 0.3 s). The Wine server keeps the terminal open
    // after spi.exe ends: read until the program is gone, not until the end
    // of the terminal's output.
    std::string shown;
    int status = 0;
    bool typed = false;
    const auto start = std::chrono::steady_clock::now();
    for (bool done = false; !done;) {
      // Typed once, when the file's label shows up in the output. After 60 seconds it is typed
      // regardless, so a run that shows no progress is still interrupted.
      if (!typed && (Contains(shown, "big.gra  ") || std::chrono::steady_clock::now() - start > std::chrono::seconds(60))) {
        ASSERT_EQ(write(terminal, "\x03", 1), 1);
        typed = true;
      }
      // The process is looked at before the terminal is read, so the pass that finds it gone still
      // collects its last output. The word "interrupted" expected below may arrive only then.
      done = waitpid(pid, &status, WNOHANG) == pid;
      pollfd ready{terminal, POLLIN, 0};
      // Reads for as long as output keeps coming; a quiet 100 ms returns to the outer loop, which
      // looks again at the label and the process. After the end 50 ms of silence is enough.
      while (poll(&ready, 1, done ? 50 : 100) > 0) {
        char buffer[512];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        // On Linux, reading the terminal fails once no process holds its other end, while poll
        // still reports it as ready. Without this break the loop would spin.
        if (n <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(n));
      }
    }
    close(terminal);
    ASSERT_TRUE(WIFEXITED(status)) << p.label;
    EXPECT_EQ(WEXITSTATUS(status), 130) << p.label << ": " << shown;
    EXPECT_TRUE(Contains(shown, "interrupted")) << p.label << ": " << shown;
    // big.png must not exist, nor any temporary file. The listing has to be clean again for the
    // second target, which works in the same folder.
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"big.gra"}) << p.label;
  }
}

TEST(SpiGuardNative, TheSampleMakerHasHelpRatherThanAFolderOfThatName) {
  TempFolder folder;
  // make_samples is looked for beside the native spi, where the build puts both.
  const std::string makeSamples = (fs::path(NativeSpi().path).parent_path() / "make_samples").string();
  SpiProgram samples{"make_samples", makeSamples, ""};
  // Runs inside the empty folder, so that if "--help" were taken as the name of a folder to make,
  // it would appear there and the last check would find it.
  auto r = samples.Run({"--help"}, folder.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Contains(r.out, "usage: make_samples")) << r.out;
  EXPECT_TRUE(FolderEntries(folder.path()).empty());
}

}  // namespace
}  // namespace spi::test
