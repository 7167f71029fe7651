// spi and any name: files and folders whose names the ANSI code page (1252
// under the tests' locale) cannot hold, Japanese and Greek, on every target;
// and on Windows the wildcards spi.exe expands itself, a module with A
// exports only, and names on a console.
#include <gtest/gtest.h>

#include <filesystem>

#include "authoring/gra_encoder.h"
#include "authoring/low_packer.h"
#include "authoring/patterns.h"
#include "tests/support/files.h"
#include "tests/tools/run_command.h"

namespace spi::test {
namespace {

namespace fs = std::filesystem;
using authoring::Pattern;

const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
const std::string kGreek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1";  // Ελλάδα
const std::string kOutput = "\xE5\x87\xBA\xE5\x8A\x9B";  // 出力

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class SpiUnicodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const SpiProgram& p : programs_) ASSERT_TRUE(fs::exists(p.path)) << p.path;
    auto encoded = authoring::EncodeGra(32, 16, authoring::PatternPixels(Pattern::kScene, 32, 16, 9),
                                        authoring::PatternPalette());
    ASSERT_TRUE(encoded.ok);
    picture_ = encoded.bytes;
    archive_ = authoring::PackLow({{"A.TXT", {'a'}}, {"PIC.GRA", picture_}}).bytes;
    folder_ = (fs::path(root_.path()) / (kGreek + " " + kJapanese)).string();
    fs::create_directories(folder_);
    WriteFileBytes(In(kJapanese + ".gra"), picture_);
    WriteFileBytes(In(kGreek + ".low"), archive_);
    WriteFileBytes(root_.File("ascii.gra"), picture_);
    WriteFileBytes(root_.File("ascii.low"), archive_);
  }
  std::string In(const std::string& name) const { return (fs::path(folder_) / name).string(); }
  std::vector<SpiProgram> Windows() const { return {programs_[1], programs_[2]}; }

  std::vector<SpiProgram> programs_ = AllSpiPrograms();
  TempFolder root_;
  std::string folder_;
  Bytes picture_, archive_;
};

// Every command reads, shows and writes a non-ASCII name as it does its
// ASCII copy; on Windows through the modules' W exports.
TEST_F(SpiUnicodeTest, EveryCommandTakesShowsAndWritesAnyName) {
  for (const SpiProgram& p : programs_) {
    const std::string out = (fs::path(root_.path()) / (kOutput + "-" + p.label)).string();
    fs::create_directories(out);
    auto info = p.Run({"info", In(kJapanese + ".gra"), In(kGreek + ".low")});
    ASSERT_EQ(info.status, 0) << p.label << ": " << info.err;
    auto asciiInfo = p.Run({"info", root_.File("ascii.gra"), root_.File("ascii.low")});
    EXPECT_EQ(Replaced(Replaced(info.out, In(kJapanese + ".gra"), "G"), In(kGreek + ".low"), "L"),
              Replaced(Replaced(asciiInfo.out, root_.File("ascii.gra"), "G"), root_.File("ascii.low"), "L"))
        << p.label;
    EXPECT_TRUE(Contains(info.out, kJapanese + ".gra: picture, 32 x 16")) << p.label << ": " << info.out;

    const std::string bmp = (fs::path(out) / (kJapanese + ".bmp")).string();
    auto r = p.Run({"convert", In(kJapanese + ".gra"), bmp});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    r = p.Run({"convert", root_.File("ascii.gra"), (fs::path(out) / "ascii.bmp").string()});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    EXPECT_EQ(ReadFileBytes(bmp), ReadFileBytes((fs::path(out) / "ascii.bmp").string())) << p.label;

    auto list = p.Run({"list", In(kGreek + ".low")});
    ASSERT_EQ(list.status, 0) << p.label << ": " << list.err;
    EXPECT_EQ(list.out, p.Run({"list", root_.File("ascii.low")}).out) << p.label;

    const std::string entries = (fs::path(out) / kGreek).string();
    fs::create_directories(entries);
    r = p.Run({"extract", "--png", "-o", entries, In(kGreek + ".low")});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    EXPECT_EQ(FolderEntries(entries), (std::vector<std::string>{"A.TXT", "PIC.png"})) << p.label;
    EXPECT_EQ(ReadFileBytes((fs::path(entries) / "A.TXT").string()), (Bytes{'a'})) << p.label;
  }
}

// spi.exe expands * and ? in its file arguments itself, once, in name order;
// a pattern that matches nothing is an error naming it; entry names are
// never matched against files.
TEST_F(SpiUnicodeTest, SpiExeExpandsWildcardsItself) {
  TempFolder folder;
  for (const char* name : {"b.gra", "A.gra", "c.GRA"}) WriteFileBytes(folder.File(name), picture_);
  WriteFileBytes(folder.File(kJapanese + ".gra"), picture_);
  WriteFileBytes(folder.File("x.txt"), {1});
  WriteFileBytes(folder.File("game.low"), archive_);
  for (const SpiProgram& p : Windows()) {
    auto r = p.Run({"info", "*.gra"}, folder.path());
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    EXPECT_EQ(r.out,
              "A.gra: picture, 32 x 16, 8 bits per pixel\nb.gra: picture, 32 x 16, 8 bits per pixel\n"
              "c.GRA: picture, 32 x 16, 8 bits per pixel\n" +
                  kJapanese + ".gra: picture, 32 x 16, 8 bits per pixel\n")
        << p.label;
    const std::string out = folder.File("out-" + p.label);
    fs::create_directories(out);
    r = p.Run({"convert", "-o", "out-" + p.label, "?.gra", kJapanese.substr(0, 3) + "*"}, folder.path());
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"A.png", "b.png", "c.png", kJapanese + ".png"}))
        << p.label << ": ?.gra takes c.GRA too, without regard to case";
    r = p.Run({"info", "*.xyz"}, folder.path());
    EXPECT_NE(r.status, 0) << p.label;
    EXPECT_EQ(r.errLines(), 1) << p.label << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, "*.xyz")) << p.label << ": " << r.err;
    // An entry pattern is matched against the archive's names, never the
    // folder's files (x.txt).
    r = p.Run({"extract", "-o", "out-" + p.label, "game.low", "*.txt"}, folder.path());
    EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
    EXPECT_EQ(ReadFileBytes((fs::path(out) / "A.TXT").string()), (Bytes{'a'})) << p.label;
    EXPECT_FALSE(FileExists((fs::path(out) / "x.txt").string())) << p.label;
  }
}

// A module without W exports is called through its A exports, and a name
// that the ANSI code page cannot hold is refused with one line: no mangled
// name ever reaches it.
TEST_F(SpiUnicodeTest, AModuleWithAExportsOnlyIsNeverGivenAMangledName) {
  for (const SpiProgram& p : Windows()) {
    const std::string modules = (fs::path(p.path).parent_path() / "ansi-only").string();
    ASSERT_TRUE(fs::exists(modules)) << modules;
    auto r = p.Run({"--plugins", modules, "info", root_.File("ascii.gra")});
    EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
    const std::string out = root_.File("ansi-" + p.label);
    fs::create_directories(out);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", In(kJapanese + ".gra")},
          std::vector<std::string>{"convert", In(kJapanese + ".gra"), (fs::path(out) / "x.png").string()}}) {
      std::vector<std::string> all = {"--plugins", modules};
      all.insert(all.end(), args.begin(), args.end());
      r = p.Run(all);
      EXPECT_EQ(r.status, 1) << p.label << ": " << args[0];
      EXPECT_EQ(r.errLines(), 1) << p.label << ": " << r.err;
      EXPECT_TRUE(Contains(r.err, kJapanese + ".gra") && Contains(r.err, "cannot reach")) << p.label << ": " << r.err;
    }
    EXPECT_TRUE(FolderEntries(out).empty()) << p.label;
  }
}

// On a console spi.exe writes UTF-16, which the console shows as the names
// were typed (Wine under a pseudo-terminal gives the program a console).
TEST_F(SpiUnicodeTest, NamesPrintCorrectlyOnAConsole) {
  for (const SpiProgram& p : Windows()) {
    const std::string line = p.CommandLine({"info", kJapanese + ".gra"});
    auto r = SpiProgram{"console", "/usr/bin/script", ""}.Run({"-qec", line, "/dev/null"}, folder_);
    EXPECT_EQ(r.status, 0) << p.label << ": " << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, kJapanese + ".gra: picture, 32 x 16")) << p.label << ": " << r.out;
  }
}

}  // namespace
}  // namespace spi::test
