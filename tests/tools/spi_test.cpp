// spi end to end, through the real modules: the native program and spi.exe
// of the 32-bit and 64-bit builds under Wine give the same results on the
// same inputs, and every failure is one line and a non-zero exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "authoring/gra_encoder.h"
#include "authoring/low_packer.h"
#include "authoring/patterns.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/tools/png_read.h"
#include "tests/tools/run_command.h"

namespace spi::test {
namespace {

namespace fs = std::filesystem;
using authoring::Pattern;

// A Wine server per prefix that outlives each spi.exe by a minute, so that
// the next one starts quickly. Test programs run in parallel share it, so
// none of them stops it.
class WineServers : public ::testing::Environment {
 public:
  void SetUp() override {
    // A program with an empty winePrefix runs natively and needs no server, so it is skipped.
    for (const SpiProgram& p : AllSpiPrograms()) {
      if (p.winePrefix.empty()) continue;
      // The text ends in a space because the command name is appended to it. The empty override
      // for mscoree and mshtml turns those two libraries off, so that creating a prefix does not
      // stop to offer Mono or Gecko.
      const std::string env = "env WINEPREFIX='" + p.winePrefix + "' WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ";
      // Only a prefix that does not exist yet is initialised. The exit status is ignored, so a
      // failure here shows up later, when the tests run spi.exe.
      if (!fs::exists(p.winePrefix)) std::system((env + "wineboot --init >/dev/null 2>&1").c_str());
      std::system((env + "wineserver -p60 >/dev/null 2>&1").c_str());
    }
  }
};
// Initialising this global registers the environment before RUN_ALL_TESTS starts. GoogleTest takes
// ownership of the object, so nothing here deletes it.
const auto* const kWineServers = ::testing::AddGlobalTestEnvironment(new WineServers);

Bytes Picture(int width, int height, Pattern pattern = Pattern::kScene) {
  // PngsAreUprightWithTheExactPaletteOnEveryTarget passes the same 5 to PatternPixels to rebuild
  // these pixels; change both together.
  return PatternPicture(width, height, pattern, 5);
}

// Built once and shared by the fixture, which packs it, and the tests, which compare against it.
// Order and count matter: the force test takes NOTES.TXT as entry 1, and the info test spells out
// "4 entries".
const std::vector<authoring::PackEntry>& ArchiveEntries() {
  static const std::vector<authoring::PackEntry> entries = {
      {"TITLE.GRA", Picture(64, 40)},
      {"NOTES.TXT", {'h', 'e', 'l', 'l', 'o', '\n'}},
      {"DATA.BIN", Bytes(3000, 0xAB)},
      {"lower.dat", {0, 1, 2, 3}},
  };
  return entries;
}

class SpiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so an unbuilt target gives
    // this message and not a string of failed runs.
    for (const SpiProgram& p : programs_) ASSERT_TRUE(fs::exists(p.path)) << p.path << ": build the " << p.label
                                                                            << " preset first (scripts/test.sh does)";
    WriteFileBytes(Input("title.gra"), Picture(320, 200));
    WriteFileBytes(Input("small.gra"), Picture(64, 40, Pattern::kStrokes));
    WriteFileBytes(Input("game.low"), authoring::PackLow(ArchiveEntries()).bytes);
  }

  std::string Input(const std::string& name) const { return inputs_.File(name); }
  // A fresh output folder for one program.
  std::string Output(const SpiProgram& p, const std::string& name = "") const {
    // Each label has its own folder, so one program's output is never an existing file to the
    // next. GoogleTest makes a new fixture for each test, which is why the folder starts empty;
    // further calls within one test return the same folder with whatever it holds by then.
    const std::string folder = outputs_.File(p.label);
    fs::create_directories(folder);
    return name.empty() ? folder : (fs::path(folder) / name).string();
  }

  // Tests that collect results push one per program in this order, so index i of a result belongs
  // to programs_[i].
  std::vector<SpiProgram> programs_ = AllSpiPrograms();
  TempFolder inputs_, outputs_;
};

TEST_F(SpiTest, ConvertGivesIdenticalBitmapsOnEveryTarget) {
  std::vector<Bytes> bmps;
  for (const SpiProgram& p : programs_) {
    for (const char* name : {"title", "small"}) {
      auto r = p.Run({"convert", Input(std::string(name) + ".gra"), Output(p, std::string(name) + ".bmp")});
      ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    }
    // Only title.bmp is compared between targets; for small.bmp the exit status is the whole
    // check.
    bmps.push_back(ReadFileBytes(Output(p, "title.bmp")));
  }
  const Bytes& bmp = bmps.front();
  // 14 bytes of file header, then 40 of info header and 256 colours of 4 bytes (1064), then the
  // pixels: 65078 in all. A width of 320 is a multiple of 4, so rows have no padding. The check is
  // fatal because the lines below index into the bytes.
  ASSERT_EQ(bmp.size(), 14u + 1064u + 320u * 200u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // The low two bytes of the little-endian pixel offset: 0x36 | 0x04 << 8 is 1078.
  EXPECT_EQ(bmp[10] | bmp[11] << 8, 14 + 1064) << "pixels right after the BITMAPINFO block";
  for (std::size_t i = 1; i < bmps.size(); ++i) EXPECT_EQ(bmps[i], bmp) << programs_[i].label;
}

TEST_F(SpiTest, PngsAreUprightWithTheExactPaletteOnEveryTarget) {
  const auto pixels = authoring::PatternPixels(Pattern::kScene, 320, 200, 5);  // bottom row first
  Bytes upright;
  // Rows are copied last to first, since a PNG starts at the top: y = 199 takes the 320 bytes from
  // offset 63680. The end is written as pointer + 320 because indexing element 64000 would be out
  // of range.
  for (int y = 199; y >= 0; --y) upright.insert(upright.end(), &pixels[y * 320u], &pixels[y * 320u] + 320);
  Bytes palette;
  for (const auto& c : authoring::PatternPalette()) palette.insert(palette.end(), {c.r, c.g, c.b});
  for (const SpiProgram& p : programs_) {
    auto r = p.Run({"convert", Input("title.gra"), Output(p, "title.png")});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    PalettePng png = ReadPalettePng(Output(p, "title.png"));
    ASSERT_TRUE(png.ok) << p.label << ": " << png.error;
    EXPECT_EQ(png.width, 320u);
    EXPECT_EQ(png.height, 200u);
    EXPECT_EQ(png.palette, palette) << p.label;
    EXPECT_EQ(png.indices, upright) << p.label;
  }
}

TEST_F(SpiTest, ConvertManyNamesEachOutputAfterItsInput) {
  for (const SpiProgram& p : programs_) {
    auto r = p.Run({"convert", "-o", Output(p), "--format", "bmp", Input("title.gra"), Input("small.gra")});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    // The list is in name order, not argument order, and is compared whole, so a stray file fails
    // too.
    EXPECT_EQ(FolderEntries(Output(p)), (std::vector<std::string>{"small.bmp", "title.bmp"})) << p.label;
  }
}

TEST_F(SpiTest, InfoAndListSayTheSameOnEveryTarget) {
  std::vector<std::string> infos, lists;
  for (const SpiProgram& p : programs_) {
    auto info = p.Run({"info", Input("title.gra"), Input("game.low")});
    ASSERT_EQ(info.status, 0) << p.label << ": " << info.err;
    auto list = p.Run({"list", Input("game.low")});
    ASSERT_EQ(list.status, 0) << p.label << ": " << list.err;
    infos.push_back(info.out);
    lists.push_back(list.out);
  }
  EXPECT_NE(infos[0].find("picture, 320 x 200, 8 bits per pixel"), std::string::npos) << infos[0];
  std::uint64_t total = 0;
  for (const auto& e : ArchiveEntries()) total += e.bytes.size();
  const std::string holding = "archive, 4 entries holding " + std::to_string(total) + " bytes, file " +
                              std::to_string(fs::file_size(Input("game.low"))) + " bytes\n";
  EXPECT_NE(infos[0].find(holding), std::string::npos) << infos[0];
  std::string expected;
  // Data starts after 4 bytes and 20 for each entry, 4 + 20 * 4 = 84, and entries follow without
  // gaps. With a TITLE.GRA of n bytes, NOTES.TXT is at 84 + n and DATA.BIN, 6 bytes on, at 90 + n.
  std::uint64_t position = 4 + 20 * ArchiveEntries().size();
  for (const auto& e : ArchiveEntries()) {
    expected += std::to_string(position) + "\t" + std::to_string(e.bytes.size()) + "\t" + e.name + "\n";
    position += e.bytes.size();
  }
  EXPECT_EQ(lists[0], expected);
  for (std::size_t i = 1; i < programs_.size(); ++i) {
    EXPECT_EQ(lists[i], lists[0]) << programs_[i].label;
    // The whole text is compared, so the file names shown must also read the same on every target.
    EXPECT_EQ(infos[i], infos[0]) << programs_[i].label;
  }
}

TEST_F(SpiTest, ExtractWritesEveryEntryOrTheNamedOnes) {
  for (const SpiProgram& p : programs_) {
    const std::string all = Output(p, "all"), some = Output(p, "some");
    fs::create_directories(all);
    fs::create_directories(some);
    auto r = p.Run({"extract", "-o", all, Input("game.low")});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    for (const auto& e : ArchiveEntries())
      EXPECT_EQ(ReadFileBytes((fs::path(all) / e.name).string()), e.bytes) << p.label << ": " << e.name;
    // Names are given in the other case on purpose: they must match regardless of case, while the
    // files written keep the archive's spelling.
    r = p.Run({"extract", "-o", some, Input("game.low"), "notes.txt", "LOWER.DAT"});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    EXPECT_EQ(FolderEntries(some), (std::vector<std::string>{"NOTES.TXT", "lower.dat"})) << p.label;
  }
}

TEST_F(SpiTest, ExtractKeepsAnExistingFileUnlessForced) {
  for (const SpiProgram& p : programs_) {
    const std::string target = Output(p, "NOTES.TXT");
    WriteFileBytes(target, {'o', 'l', 'd'});
    auto r = p.Run({"extract", "-o", Output(p), Input("game.low"), "NOTES.TXT"});
    EXPECT_NE(r.status, 0) << p.label;
    EXPECT_EQ(r.errLines(), 1) << p.label << ": " << r.err;
    // The refused run must leave the old bytes whole, neither emptied nor partly replaced.
    EXPECT_EQ(ReadFileBytes(target), (Bytes{'o', 'l', 'd'})) << p.label;
    r = p.Run({"extract", "--force", "-o", Output(p), Input("game.low"), "NOTES.TXT"});
    EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
    EXPECT_EQ(ReadFileBytes(target), ArchiveEntries()[1].bytes) << p.label;
  }
}

TEST_F(SpiTest, EachFailureIsOneLineNamingTheFileAndLeavesNoOutput) {
  Bytes cut = Picture(64, 40);
  cut.resize(cut.size() / 2);
  WriteFileBytes(Input("cut.gra"), cut);
  struct Case {
    const char* what;
    std::vector<std::string> args;  // {} stands for the output file
    const char* file;
    const char* words;
  };
  const std::string missing = Input("missing.gra");
  const Case cases[] = {
      {"missing file", {"convert", missing, ""}, "missing.gra", "no such file"},
      {"an archive to convert", {"convert", Input("game.low"), ""}, "game.low", "not a picture"},
      {"a picture to list", {"list", Input("title.gra")}, "title.gra", "not an archive"},
      {"a truncated picture", {"convert", Input("cut.gra"), ""}, "cut.gra", "not recognised (code 2)"},
      {"a missing archive", {"extract", "-o", "", Input("none.low")}, "none.low", "no such file"},
  };
  for (const SpiProgram& p : programs_) {
    // A copy, because the arguments are filled in below with this program's folder; the table must
    // keep its blanks for the next program.
    for (Case c : cases) {
      const std::string folder = Output(p, c.what);
      fs::create_directories(folder);
      // An empty argument is the placeholder: extract gets the folder itself, the other commands a
      // path to out.png inside it.
      for (std::string& a : c.args)
        if (a.empty()) a = c.args[0] == "extract" ? folder : (fs::path(folder) / "out.png").string();
      auto r = p.Run(c.args);
      EXPECT_NE(r.status, 0) << p.label << ": " << c.what;
      EXPECT_EQ(r.errLines(), 1) << p.label << ": " << c.what << ": " << r.err;
      EXPECT_NE(r.err.find(c.file), std::string::npos) << p.label << ": " << r.err;
      EXPECT_NE(r.err.find(c.words), std::string::npos) << p.label << ": " << r.err;
      EXPECT_TRUE(FolderEntries(folder).empty()) << p.label << ": " << c.what << " left output";
    }
  }
}

TEST_F(SpiTest, EveryCommandHasHelp) {
  for (const SpiProgram& p : programs_)
    for (const char* command : {"info", "convert", "list", "extract", "plugins", "encode", "pack"}) {
      auto r = p.Run({command, "--help"});
      EXPECT_EQ(r.status, 0) << p.label << ": " << command;
      EXPECT_NE(r.out.find("usage: spi"), std::string::npos) << p.label << ": " << command;
    }
}

TEST_F(SpiTest, VersionIsTheProjectsOnEveryTarget) {
  for (const SpiProgram& p : programs_) {
    auto r = p.Run({"--version"});
    EXPECT_EQ(r.status, 0) << p.label;
    // SPI_PROJECT_VERSION has to be a string literal, as it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(r.out, "spi " SPI_PROJECT_VERSION "\n") << p.label;
    EXPECT_EQ(r.err, "") << p.label;
  }
}

}  // namespace
}  // namespace spi::test
