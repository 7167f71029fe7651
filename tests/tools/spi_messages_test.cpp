// What spi says when a plug-in refuses, natively and as spi.exe of both
// builds: the cause it sees in the bytes, the kind of a foreign file, a
// plug-in folder of the other build's modules; and info's line, its JSON
// and standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "authoring/gra_encoder.h"
#include "authoring/low_writer.h"
#include "authoring/patterns.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/tools/run_command.h"

namespace spi::test {
namespace {

namespace fs = std::filesystem;
using authoring::LowWriter;

Bytes Picture(int width, int height) {
  return PatternPicture(width, height, authoring::Pattern::kStrokes, 7);
}

// The copy runs over the string's whole length, NULs included, so a header with zero bytes in it
// survives as long as the string was built with an explicit length.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Lines as they read, whatever ends them (spi.exe ends redirected lines
// with CR LF).
std::string Unix(std::string text) {
  // Only the CR goes and the LF stays, so each pass shortens the text and the loop ends. A CR
  // without an LF after it is kept, while "\r\r\n" takes two passes to become "\n".
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// SetUp writes every input anew for each test. The table in the test quotes sizes, entry counts
// and positions of these files, so a change to one of them here has to be matched there.
class SpiMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp leaves it at once and GoogleTest then skips the test body, so a
    // program that was not built shows up as its own path and not as a table full of mismatches.
    for (const SpiProgram& p : programs_) ASSERT_TRUE(fs::exists(p.path)) << p.path;
    picture_ = Picture(64, 40);
    Write("pic.gra", picture_);
    Write("pic.bin", picture_);  // a GRA under a name the plug-in does not take
    // One byte less than the whole picture, which is what "ends 1 byte early" in the table counts.
    Write("short.gra", Bytes(picture_.begin(), picture_.end() - 1));
    Bytes longer = picture_;
    // Five zero bytes behind a complete picture. The 5 comes back in the table, in the text "has 5
    // bytes after the picture's end" and in the file size it expects.
    longer.insert(longer.end(), 5, 0);
    Write("long.gra", longer);
    LowWriter game;
    game.Add("PIC.GRA", picture_).Add("A.TXT", Bytes{'a', '\n'}).Add("B.BIN", 3000);
    game_ = game.Build();
    Write("game.low", game_);
    // The same bytes as game.low, so the name alone makes the difference between the row that
    // succeeds and the one that is refused.
    Write("game.dat", game_);
    // The archive itself is built whole and only the picture inside it is cut, so the message has
    // to name the entry and give the entry's size, not the file's.
    Write("shortentry.low", LowWriter().Add("SHORT.GRA", Bytes(picture_.begin(), picture_.end() - 1)).Build());
    // The data sizes of game.low's three entries added up: the picture, the 2 bytes of A.TXT and
    // the 3000 of B.BIN. The info rows expect this sum next to the larger file size, so it must
    // follow any change to the entries.
    gameBytes_ = picture_.size() + 2 + 3000;
    // Entry 103 of 200: beyond the 102 entries that IsSupported sees.
    LowWriter badName;
    // 102 + 1 + 97 makes the 200 entries, with README as number 103, the position the message must
    // give. README is refused because it has no full stop.
    badName.AddNumbered(102, 3).Add("README", 3).AddNumbered(97, 3);
    Write("badname.low", badName.Build());
    // Three entries declared, the file ending inside the second's record.
    Bytes cut = LowWriter().Add("A.TXT", 3).Add("B.BIN", 4).Add("C.BIN", 5).Build();
    // 34 bytes are left: the 4 before the directory, the first record of 20 and 10 bytes of the
    // second. The whole directory would take 4 + 3 * 20 = 64, and the expected message quotes both
    // 64 and 34.
    cut.resize(4 + 20 + 10);
    Write("cut.low", cut);
    // The length of 16 is passed because the signature is followed by zero bytes: without it the
    // string would stop at the first NUL and lose the IHDR. The JPEG and its length of 10 work the
    // same way.
    Write("photo.png", Text(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(40, '\0')));
    Bytes bmp = Text("BM");
    bmp.resize(60, 0);
    // Offset 14 is the first byte after the BMP file header, where the size of the info header
    // stands in little-endian order. 40 is the size of a BITMAPINFOHEADER.
    bmp[14] = 40;
    Write("old.bmp", bmp);
    Write("anim.gif", Text("GIF89a" + std::string(30, '\0')));
    Write("shot.jpg", Text(std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10) + std::string(30, '\0')));
    Write("bundle.zip", Text(std::string("PK\x03\x04", 4) + std::string(40, '\0')));
    Write("empty.gra", {});
  }
  void Write(const std::string& name, const Bytes& bytes) { WriteFileBytes(inputs_.File(name), bytes); }
  std::string In(const std::string& name) const { return inputs_.File(name); }

  // A plug-in folder that holds only the other build's module files: the
  // Windows builds' modules where they are built, named as they are.
  std::string OtherBuildsFolder(const SpiProgram& p) {
    // The label keeps the programs' folders apart. Call this once per program in a test: copy_file
    // without options throws when the target file already exists.
    const std::string folder = (fs::path(scratch_.path()) / (p.label + "-other")).string();
    fs::create_directories(folder);
    // Only the label "win32" gets the .sph modules. Any other label, the native program's
    // included, gets the .spi ones. The two texts chosen by label in the test must follow the same
    // split.
    const std::vector<std::string> names = p.label == "win32" ? std::vector<std::string>{"ostrel.sph", "vanrik.sph"}
                                                              : std::vector<std::string>{"ostrel.spi", "vanrik.spi"};
    // The modules are looked for in the folder of the path that the macro gives, and copy_file
    // throws if one of them is not there.
    const std::string from = fs::path(p.label == "win32" ? SPI_WIN64_SPI : SPI_WIN32_SPI).parent_path().string();
    for (const std::string& name : names) fs::copy_file(fs::path(from) / name, fs::path(folder) / name);
    return folder;
  }

  std::vector<SpiProgram> programs_ = AllSpiPrograms();
  // All programs read the same inputs_, while scratch_ takes what is made for each program, under
  // names that start with its label.
  TempFolder inputs_, scratch_;
  Bytes picture_, game_;
  std::size_t gameBytes_ = 0;
};

// One command line and all that it must produce. In the table, a row with status 1 expects an
// empty stdout, even where the command was to write there, and a row with status 0 expects an
// empty stderr.
struct Row {
  const char* what;
  std::vector<std::string> args;  // with "<name>" for an input file
  // A bare file name, without the angle brackets that args use.
  std::string stdinFile;          // piped to the program when not empty
  int status;
  // In ECMAScript "." does not match a line end, so ".*" cannot swallow a second line: each
  // expected line needs its own "\n" in the pattern. An empty pattern demands an empty stderr.
  std::string err;  // a pattern (ECMAScript) that all of stderr matches
  std::string out;  // all of stdout, exactly
};

TEST_F(SpiMessagesTest, EachRefusalNamesItsCause) {
  // Taken from the bytes that SetUp wrote, so the expected messages follow the encoder when its
  // output changes length.
  const std::string size = std::to_string(picture_.size()), oneLess = std::to_string(picture_.size() - 1);
  const std::string gameSize = std::to_string(game_.size()), held = std::to_string(gameBytes_);
  for (const SpiProgram& p : programs_) {
    const std::string other = OtherBuildsFolder(p);
    const std::string gallery = (fs::path(scratch_.path()) / (p.label + "-gallery")).string();
    // This goes into a pattern, hence the escaped full stops and parentheses. The four backslashes
    // in the source are two in the pattern and match one in the message, as in 64bit\spi.exe.
    const std::string loader = p.label == "win32" ? "the 64-bit spi\\.exe \\(64bit\\\\spi\\.exe of the release zip\\)"
                                                  : "the 32-bit spi\\.exe \\(32bit\\\\spi\\.exe of the release zip\\)";
    const std::string held64 = p.label == "win32" ? "64-bit plug-ins \\(\\.sph\\)" : "32-bit plug-ins \\(\\.spi\\)";
    // The table is built anew for each program because some rows depend on its folders and label.
    // Only digits and escaped texts are spliced into err. Paths there are left to ".*", since
    // their characters could act as pattern syntax, while out is compared as plain text and can
    // hold the full path.
    const Row rows[] = {
        {"GRA short, info",
         {"info", "<short.gra>"},
         "",
         1,
         "spi: .*short\\.gra: not recognised \\(code 2\\): ends 1 byte early: the header gives " + size +
             " bytes, the file has " + oneLess + "\n",
         ""},
        {"GRA short, convert", {"convert", "<short.gra>", "-"}, "", 1, ".*short\\.gra: .*ends 1 byte early: .*\n", ""},
        {"GRA short, from standard input",
         {"info", "-"},
         "short.gra",
         1,
         "spi: standard input: not recognised \\(code 2\\): ends 1 byte early: the header gives " + size +
             " bytes, standard input has " + oneLess + "\n",
         ""},
        {"GRA with trailing bytes",
         {"convert", "<long.gra>", "-"},
         "",
         1,
         "spi: .*long\\.gra: not recognised \\(code 2\\): has 5 bytes after the picture's end \\(the header gives " +
             size + " bytes, the file has " + std::to_string(picture_.size() + 5) + "\\)\n",
         ""},
        {"GRA under another name",
         {"info", "<pic.bin>"},
         "",
         1,
         "spi: .*pic\\.bin: looks like a GRA picture, but the image plug-in takes only names like \\*\\.GRA: rename "
         "it\n",
         ""},
        {"GRA entry short, extract --png",
         {"extract", "--png", "-o", "-", "<shortentry.low>", "SHORT.GRA"},
         "",
         1,
         "spi: .*shortentry\\.low: SHORT\\.GRA: not recognised \\(code 2\\): ends 1 byte early: the header gives " +
             size + " bytes, the entry has " + oneLess + "\n",
         ""},
        {"GRA entry short and GRA file long, gallery",
         {"gallery", "-o", gallery, "<shortentry.low>", "<long.gra>"},
         "",
         1,
         "spi: shortentry\\.low: SHORT\\.GRA: not recognised \\(code 2\\): ends 1 byte early: .*the entry has " +
             oneLess +
             "\nspi: long\\.gra: not recognised \\(code 2\\): has 5 bytes after the picture's end .*\n",
         ""},
        {"LOW under another name",
         {"list", "<game.dat>"},
         "",
         1,
         "spi: .*game\\.dat: looks like a LOW archive, but the archive plug-in takes only names like \\*\\.LOW: "
         "rename it\n",
         ""},
        {"LOW bad name, list",
         {"list", "<badname.low>"},
         "",
         1,
         "spi: .*badname\\.low: not recognised \\(code 2\\): entry 103 has an invalid name: \"README\" has no full "
         "stop \\(a name has exactly one\\)\n",
         ""},
        {"LOW bad name, info", {"info", "<badname.low>"}, "", 1, ".*: entry 103 has an invalid name: .*\n", ""},
        {"LOW entry past the end",
         {"list", "<cut.low>"},
         "",
         1,
         "spi: .*cut\\.low: not recognised as an archive by any plug-in: entry 2 ends past the end of the file: a "
         "directory of 3 entries takes 64 bytes, the file has 34\n",
         ""},
        {"LOW entry past the end, extract",
         {"extract", "-o", "-", "-", "A.TXT"},
         "cut.low",
         1,
         "spi: standard input: .*entry 2 ends past the end of standard input: .*standard input has 34\n",
         ""},
        {"PNG to info",
         {"info", "<photo.png>"},
         "",
         1,
         "spi: .*photo\\.png: a PNG picture: spi encode makes a GRA from it\n",
         ""},
        {"PNG to convert", {"convert", "<photo.png>", "-"}, "", 1, ".*photo\\.png: a PNG picture: .*\n", ""},
        {"BMP to convert",
         {"convert", "<old.bmp>", "-"},
         "",
         1,
         "spi: .*old\\.bmp: a BMP picture: spi encode makes a GRA from a PNG of it\n",
         ""},
        {"GIF to info", {"info", "<anim.gif>"}, "", 1, ".*anim\\.gif: a GIF picture: .*\n", ""},
        {"JPEG to info", {"info", "<shot.jpg>"}, "", 1, ".*shot\\.jpg: a JPEG picture: .*\n", ""},
        {"ZIP to list",
         {"list", "<bundle.zip>"},
         "",
         1,
         "spi: .*bundle\\.zip: a ZIP archive: spi pack makes a LOW from the files it holds\n",
         ""},
        {"ZIP to extract from standard input",
         {"extract", "-"},
         "bundle.zip",
         1,
         "spi: standard input: a ZIP archive: .*\n",
         ""},
        {"empty file", {"info", "<empty.gra>"}, "", 1, "spi: .*empty\\.gra: an empty file\n", ""},
        {"the other build's folder",
         {"--plugins", other, "info", "<pic.gra>"},
         "",
         1,
         "spi: no plug-ins in .*: it holds " + held64 + " only, which this spi cannot load; " + loader +
             " loads them\n",
         ""},
        {"the other build's folder, after the command",
         {"info", "<pic.gra>", "--plugins=" + other},
         "",
         1,
         "spi: no plug-ins in .*: it holds " + held64 + " only.*\n",
         ""},
        {"--plugins after the command",
         {"info", "<pic.gra>", "--plugins", p.BuildFolder()},
         "",
         0,
         "",
         In("pic.gra") + ": picture, 64 x 40, 8 bits per pixel\n"},
        {"a missing plug-in folder",
         {"info", "--plugins", In("nowhere"), "<pic.gra>"},
         "",
         1,
         "spi: no plug-ins in .*nowhere: no such folder\n",
         ""},
        {"info of an archive",
         {"info", "<game.low>"},
         "",
         0,
         "",
         In("game.low") + ": archive, 3 entries holding " + held + " bytes, file " + gameSize + " bytes\n"},
        {"info --json",
         {"info", "--json", "<pic.gra>", "<game.low>"},
         "",
         0,
         "",
         "{\"file\": \"" + In("pic.gra") +
             "\", \"type\": \"picture\", \"width\": 64, \"height\": 40, \"depth\": 8, "
             "\"size\": " +
             size + "}\n{\"file\": \"" + In("game.low") +
             "\", \"type\": \"archive\", \"entries\": 3, "
             "\"bytes\": " +
             held + ", \"size\": " + gameSize + ", \"short\": 0}\n"},
        {"info of a picture from standard input",
         {"info", "-"},
         "pic.gra",
         0,
         "",
         "standard input: picture, 64 x 40, 8 bits per pixel\n"},
        {"info --json of an archive from standard input",
         {"info", "--json", "-"},
         "game.low",
         0,
         "",
         "{\"file\": \"-\", \"type\": \"archive\", \"entries\": 3, \"bytes\": " + held + ", \"size\": " + gameSize +
             ", \"short\": 0}\n"},
    };
    for (const Row& row : rows) {
      // A copy, since the row is const and its placeholders are replaced: "<short.gra>" has 11
      // characters, so the 9 from position 1 on give short.gra, which becomes its full path. A
      // bare "-" stays as it is.
      std::vector<std::string> args = row.args;
      for (std::string& a : args)
        if (a.size() > 2 && a.front() == '<' && a.back() == '>') a = In(a.substr(1, a.size() - 2));
      // With a stdinFile the command runs through a shell pipe. The status of a pipeline is that
      // of its last command, so it is still spi's status that is checked and not cat's.
      CommandResult r = row.stdinFile.empty()
                            ? p.Run(args)
                            : RunShell("cat " + Quote(In(row.stdinFile)) + " | " + p.CommandLine(args));
      // This must come before the comparisons: "." does not match a CR either, and stdout is
      // compared byte for byte.
      r.err = Unix(r.err);
      r.out = Unix(r.out);
      // EXPECT lets the remaining rows and programs run after a mismatch. The label and the row's
      // text in the message tell which one failed.
      EXPECT_EQ(r.status, row.status) << p.label << ": " << row.what << ": " << r.err;
      EXPECT_TRUE(std::regex_match(r.err, std::regex(row.err))) << p.label << ": " << row.what << ":\n" << r.err;
      EXPECT_EQ(r.out, row.out) << p.label << ": " << row.what;
    }
  }
}

}  // namespace
}  // namespace spi::test
