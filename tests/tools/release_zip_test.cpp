// The release zip as a Windows user gets it (scripts/release.sh makes it,
// scripts/test.sh before any test): its layout, its text files, the DLLs its
// programs import, and each spi.exe run from the unpacked folder in a fresh
// Wine prefix, with no --plugins and nothing on the path, on the demo's files,
// giving what the native spi gives; and what the read-me promises that a
// program can check, its plug-in folder check run as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/binary_exports.h"
#include "tests/support/files.h"
#include "tests/tools/png_read.h"
#include "tests/tools/run_command.h"

namespace spi::test {
namespace {

namespace fs = std::filesystem;

const std::string kVersion = SPI_PROJECT_VERSION;
const std::string kTop = "ostrel-vanrik-" + kVersion;

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A text's lines without their CRLF or LF ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// A Windows path of a fresh prefix (C:\...) as the Linux path Wine keeps it at.
std::string InPrefix(const std::string& prefix, std::string windowsPath) {
  std::replace(windowsPath.begin(), windowsPath.end(), '\\', '/');
  return prefix + "/drive_c/" + windowsPath.substr(3);
}

// A Linux path as a Windows program sees it (Wine's drive Z:).
std::string OnDriveZ(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

// The zip unpacked into a fresh folder.
class ReleaseZip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(SPI_RELEASE_ZIP)) << SPI_RELEASE_ZIP << ": run scripts/release.sh first (scripts/test.sh does)";
    ASSERT_EQ(std::system(("unzip -q " + Quote(SPI_RELEASE_ZIP) + " -d " + Quote(unpacked_.path())).c_str()), 0);
  }
  std::string In(const std::string& name) const { return (fs::path(unpacked_.path()) / kTop / name).string(); }

  TempFolder unpacked_;
};

TEST_F(ReleaseZip, HoldsOneFolderOfBothBuildsAndTwoTextFiles) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(unpacked_.path()))
    found.push_back(fs::relative(entry.path(), unpacked_.path()).generic_string());
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected = {"", "/32bit", "/32bit/ostrel.spi", "/32bit/spi.exe", "/32bit/vanrik.spi",
                                       "/64bit", "/64bit/ostrel.sph", "/64bit/spi.exe", "/64bit/vanrik.sph",
                                       "/LICENSE.txt", "/readme.txt"};
  for (std::string& name : expected) name = kTop + name;
  EXPECT_EQ(found, expected);
}

TEST_F(ReleaseZip, TextFilesHaveCrlfLineEndsAndTheReadMeNamesEveryFileAndCommand) {
  for (const char* name : {"readme.txt", "LICENSE.txt"}) {
    const std::string text = Text(In(name));
    ASSERT_GE(text.size(), 2u) << name;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << name;
    std::size_t bare = 0;  // line feeds without a carriage return before them
    for (std::size_t i = 0; i < text.size(); ++i) bare += text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
    EXPECT_EQ(bare, 0u) << name;
  }
  std::string license = Text(In("LICENSE.txt"));
  license.erase(std::remove(license.begin(), license.end(), '\r'), license.end());
  EXPECT_EQ(license, Text(SPI_LICENSE_FILE));
  const std::string readme = Text(In("readme.txt"));
  EXPECT_EQ(readme.find("ostrel and vanrik " + kVersion + "\r\n"), 0u);
  // Each title is underlined to its length, the first (with the version) too.
  const std::vector<std::string> lines = Lines(readme);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], std::string(lines[0].size(), '='));
  auto underline = [](const std::string& line) {
    return !line.empty() && (line[0] == '=' || line[0] == '-') && line.find_first_not_of(line[0]) == std::string::npos;
  };
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (underline(lines[i])) {
      EXPECT_EQ(lines[i].size(), lines[i - 1].size()) << lines[i - 1];
    }
  }
  for (const char* words : {"32bit\\ostrel.spi", "32bit\\vanrik.spi", "32bit\\spi.exe", "64bit\\ostrel.sph",
                            "64bit\\vanrik.sph", "64bit\\spi.exe", "LICENSE.txt", "plug-in folder", "spi.exe info ",
                            "spi.exe convert ", "spi.exe list ", "spi.exe extract ", "spi.exe encode ", "spi.exe pack ",
                            "spi.exe plugins", "spi.exe --version", "--dither", "--png", "--force", "--json",
                            "--like", "--archives", "--as", "fc /b",
                            "spi.exe help COMMAND", "spi.exe info --json", "chcp 65001", "Get-Content -Encoding utf8", "(32 bit)",
                            "administrator"})
    EXPECT_NE(readme.find(words), std::string::npos) << words;
}

TEST_F(ReleaseZip, ProgramsAndModulesAreOfTheirFoldersWidthAndImportSystemLibrariesOnly) {
  // DLLs that every Windows has; anything of the toolchain's (its C++
  // runtime, threads, zlib, libpng) would be missing on a user's machine.
  const std::vector<std::string> system = {"kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll",
                                           "user32.dll", "advapi32.dll", "shell32.dll", "windowscodecs.dll"};
  struct File {
    const char* name;
    int bits;
  };
  for (File f : {File{"32bit/spi.exe", 32}, File{"32bit/ostrel.spi", 32}, File{"32bit/vanrik.spi", 32},
                 File{"64bit/spi.exe", 64}, File{"64bit/ostrel.sph", 64}, File{"64bit/vanrik.sph", 64}}) {
    BinaryTables tables = ReadBinaryTables(In(f.name));
    ASSERT_TRUE(tables.ok) << f.name << ": " << tables.error;
    EXPECT_EQ(tables.bits, f.bits) << f.name;
    EXPECT_FALSE(tables.imports.empty()) << f.name;
    for (std::string dll : tables.imports) {
      std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::tolower(c); });
      EXPECT_NE(std::find(system.begin(), system.end(), dll), system.end()) << f.name << " imports " << dll;
    }
  }
}

// The unpacked programs run in a new prefix that has never seen this
// project: one for each run of the suite, with one server for its programs.
class ReleaseZipInWine : public ReleaseZip {
 protected:
  static void SetUpTestSuite() {
    prefixFolder_ = new TempFolder;
    booted_ = std::system((Wine() + "wineboot --init >/dev/null 2>&1").c_str()) == 0;
    std::system((Wine() + "wineserver -p30").c_str());
  }
  static void TearDownTestSuite() {
    std::system((Wine() + "wineserver -k").c_str());  // this suite's own prefix
    delete prefixFolder_;
  }
  void SetUp() override {
    ReleaseZip::SetUp();
    ASSERT_TRUE(booted_) << "wineboot failed in " << Prefix();
  }
  static std::string Prefix() { return prefixFolder_->File("prefix"); }
  static std::string Wine() {
    return "env -u WINEPATH WINEPREFIX=" + Quote(Prefix()) + " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ";
  }
  // A program that Wine finds by itself: spi.exe in the working folder, as
  // cmd.exe finds it, or cmd.
  static SpiProgram Program(const std::string& name) { return SpiProgram{name, name, Prefix()}; }

  static inline TempFolder* prefixFolder_ = nullptr;
  static inline bool booted_ = false;
};

// Each spi.exe, started from its own folder, with the demo's sample files.
TEST_F(ReleaseZipInWine, EachSpiExeWorksFromItsFolderInAFreshPrefix) {
  TempFolder work;
  const std::string samples = work.File("samples");
  ASSERT_EQ(std::system((Quote(SPI_MAKE_SAMPLES) + " " + Quote(samples) + " >/dev/null").c_str()), 0);
  const std::string gra = (fs::path(samples) / "sample.gra").string(), low = (fs::path(samples) / "sample.low").string();
  const std::string wine = Wine();

  // What the native spi says and writes for the same files.
  const SpiProgram native{"native", SPI_NATIVE_SPI, ""};
  const std::string expected = work.File("native");
  fs::create_directories(fs::path(expected) / "extracted");
  const auto info = native.Run({"info", gra, low}), list = native.Run({"list", low});
  ASSERT_EQ(info.status, 0) << info.err;
  ASSERT_EQ(list.status, 0) << list.err;
  ASSERT_EQ(native.Run({"convert", gra, expected + "/sample.bmp"}).status, 0);
  ASSERT_EQ(native.Run({"convert", gra, expected + "/sample.png"}).status, 0);
  ASSERT_EQ(native.Run({"extract", "-o", expected + "/extracted", low}).status, 0);
  const PalettePng png = ReadPalettePng(expected + "/sample.png");
  ASSERT_TRUE(png.ok) << png.error;
  std::vector<std::string> names;  // the entries in archive order
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(line.rfind('\t') + 1));
  ASSERT_FALSE(names.empty());

  for (const char* bits : {"32bit", "64bit"}) {
    const SpiProgram exe = Program("spi.exe");
    const std::string folder = In(bits), out = work.File(bits);
    fs::create_directories(fs::path(out) / "extracted");
    auto run = [&](const std::vector<std::string>& args) {
      CommandResult r = exe.Run(args, folder);
      EXPECT_EQ(r.status, 0) << bits << " " << args[0] << ": " << r.err;
      return r;
    };
    EXPECT_EQ(run({"--version"}).out, "spi " + kVersion + "\n") << bits;
    const auto plugins = run({"plugins"}).out;
    EXPECT_NE(plugins.find(std::string("ostrel.sp") + (bits[0] == '3' ? "i" : "h")), std::string::npos) << plugins;
    EXPECT_NE(plugins.find(std::string("vanrik.sp") + (bits[0] == '3' ? "i" : "h")), std::string::npos) << plugins;
    EXPECT_EQ(run({"info", gra, low}).out, info.out) << bits;
    EXPECT_EQ(run({"list", low}).out, list.out) << bits;
    run({"convert", gra, out + "/sample.bmp"});
    EXPECT_EQ(ReadFileBytes(out + "/sample.bmp"), ReadFileBytes(expected + "/sample.bmp")) << bits;
    run({"convert", gra, out + "/sample.png"});
    const PalettePng made = ReadPalettePng(out + "/sample.png");
    ASSERT_TRUE(made.ok) << bits << ": " << made.error;
    EXPECT_EQ(made.palette, png.palette) << bits;
    EXPECT_EQ(made.indices, png.indices) << bits;
    run({"extract", "-o", out + "/extracted", low});
    EXPECT_EQ(FolderEntries(out + "/extracted"), FolderEntries(expected + "/extracted")) << bits;
    for (const std::string& name : names)
      EXPECT_EQ(ReadFileBytes(out + "/extracted/" + name), ReadFileBytes(expected + "/extracted/" + name)) << bits << " " << name;
    // And back: the PNG it wrote encodes to the sample picture, the entries
    // it extracted pack to the sample archive, byte for byte.
    run({"encode", out + "/sample.png", out + "/again.gra"});
    EXPECT_EQ(ReadFileBytes(out + "/again.gra"), ReadFileBytes(gra)) << bits;
    std::vector<std::string> pack = {"pack", out + "/again.low"};
    for (const std::string& name : names) pack.push_back(out + "/extracted/" + name);
    run(pack);
    EXPECT_EQ(ReadFileBytes(out + "/again.low"), ReadFileBytes(low)) << bits;
    // Through cmd.exe, which leaves wildcards to the program.
    std::string pattern = "Z:" + samples + "/*.gra";
    std::replace(pattern.begin(), pattern.end(), '/', '\\');
    std::string target = "Z:" + out + "/wild";
    std::replace(target.begin(), target.end(), '/', '\\');
    fs::create_directories(out + "/wild");
    const std::string line = "cd " + Quote(folder) + " && " + wine + "wine cmd /c spi.exe convert -o " + Quote(target) +
                             " " + Quote(pattern) + " >/dev/null 2>&1 </dev/null";
    EXPECT_EQ(std::system(line.c_str()), 0) << bits;
    EXPECT_EQ(ReadPalettePng(out + "/wild/sample.png").indices, png.indices) << bits << ": *.gra through cmd.exe";
    // Any name, and the line about it in UTF-8 when redirected; the suffix,
    // in any case, is what the plug-ins go by.
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // outside the ANSI code page
    for (const std::string& name : {japanese + ".gra", std::string("SAMPLE.GRA"), std::string("sample.pic")})
      fs::copy_file(gra, out + "/" + name);
    EXPECT_NE(run({"info", out + "/" + japanese + ".gra"}).out.find(japanese + ".gra: picture, "), std::string::npos)
        << bits;
    run({"info", out + "/SAMPLE.GRA"});
    const CommandResult otherSuffix = exe.Run({"info", out + "/sample.pic"}, folder);
    EXPECT_EQ(otherSuffix.status, 1) << bits << ": " << otherSuffix.out;
    EXPECT_EQ(otherSuffix.errLines(), 1) << bits << ": " << otherSuffix.err;
  }
}

// The read-me's check of a viewer's plug-in folder, as written: from the
// folder that its "cd /d" line names, its spi.exe line through cmd.exe, on
// a folder of the path it gives that holds the modules of that kind. The
// spi.exe of the other kind finds none there.
TEST_F(ReleaseZipInWine, TheReadMesPluginFolderChecksRunAsWritten) {
  struct Example {
    std::string bits, line, folder;
  };
  std::vector<Example> examples;
  std::string bits;
  const std::string command = "  spi.exe --plugins \"";
  for (const std::string& line : Lines(Text(In("readme.txt")))) {
    if (StartsWith(line, "  cd /d ")) bits = line.substr(line.rfind('\\') + 1);
    if (!StartsWith(line, command)) continue;
    const std::size_t end = line.find('"', command.size());
    ASSERT_NE(end, std::string::npos) << line;
    ASSERT_EQ(line.substr(end), "\" plugins") << line;
    examples.push_back({bits, line.substr(2), line.substr(command.size(), end - command.size())});
  }
  ASSERT_EQ(examples.size(), 2u);
  EXPECT_EQ(examples[0].bits, "32bit");
  EXPECT_EQ(examples[1].bits, "64bit");
  TempFolder work;
  for (const Example& e : examples) {
    const std::string suffix = e.bits == "32bit" ? ".spi" : ".sph", other = e.bits == "32bit" ? "64bit" : "32bit";
    const std::string modules = InPrefix(Prefix(), e.folder);
    fs::create_directories(modules);
    for (const char* name : {"ostrel", "vanrik"})
      fs::copy_file(In(e.bits + "/" + name + suffix), modules + "/" + name + suffix);
    const std::string batch = work.File("check-" + e.bits + ".bat");
    const std::string script = "@echo off\r\n" + e.line + "\r\n";
    WriteFileBytes(batch, Bytes(script.begin(), script.end()));
    const CommandResult r = Program("cmd").Run({"/c", OnDriveZ(batch)}, In(e.bits));
    EXPECT_EQ(r.status, 0) << e.line << ": " << r.err;
    for (const char* name : {"ostrel", "vanrik"})
      EXPECT_NE(r.out.find(e.folder + "\\" + name + suffix), std::string::npos) << e.line << ": " << r.out;
    const CommandResult wrongKind = Program("spi.exe").Run({"--plugins", e.folder, "plugins"}, In(other));
    EXPECT_NE(wrongKind.status, 0) << other << ": " << wrongKind.out;
    EXPECT_EQ(wrongKind.out, "") << other;
  }
}


// The read-me's examples, each line as written through cmd.exe with the
// unpacked spi.exe on the path, in a folder holding the files a user of the
// examples has (the demo's picture as title.gra, its archive as game.low, a
// PNG of the picture as picture.png, a text NOTES.TXT) and nothing else, on
// a C: drive where the folders the examples name do not yet exist. The
// table says what each example makes; an example the read-me gains that the
// table lacks fails, so the two stay together. Then the read-me's round trip
// of an archive runs as a session, and its fc /b finds no difference.
TEST_F(ReleaseZipInWine, TheReadMesExamplesRunAsWritten) {
  struct Example {
    std::string line;   // as the read-me gives it, without its indent
    std::string makes;  // a file the example writes: in the folder, or a C:\ path
    bool hasArchive;    // game.low is there before it (pack writes it)
    bool hasExtracted;  // C:\Games\out holds game.low's entries as extract --png leaves them
  };
  const std::vector<Example> table = {
      {"spi.exe info title.gra game.low", "", true, false},
      {"spi.exe convert title.gra title.png", "title.png", true, false},
      {"spi.exe convert title.gra title.bmp", "title.bmp", true, false},
      {"spi.exe convert -o C:\\Pictures\\out *.gra", "C:\\Pictures\\out\\title.png", true, false},
      {"spi.exe list game.low", "", true, false},
      {"spi.exe extract -o C:\\Games\\out game.low", "C:\\Games\\out\\SCRIPT.DAT", true, false},
      {"spi.exe extract -o C:\\Games\\out game.low TITLE.GRA \"*.TXT\"", "C:\\Games\\out\\README.TXT", true, false},
      {"spi.exe extract --archives -o C:\\Games\\out *.low", "C:\\Games\\out\\game\\TITLE.GRA", true, false},
      {"spi.exe extract --png -o C:\\Games\\out game.low", "C:\\Games\\out\\TITLE.png", true, false},
      {"spi.exe encode picture.png picture.gra", "picture.gra", true, false},
      {"spi.exe encode -o C:\\Games\\back *.png", "C:\\Games\\back\\picture.GRA", true, false},
      {"spi.exe pack game.low TITLE.GRA NOTES.TXT", "game.low", false, false},
      {"spi.exe pack --like game.low --png new.low C:\\Games\\out", "new.low", true, true},
      {"spi.exe plugins", "", true, false},
      {"spi.exe --version", "", true, false},
  };
  // The examples of the commands' section, in the read-me's order.
  std::vector<std::string> lines;
  bool inSection = false;
  for (const std::string& line : Lines(Text(In("readme.txt")))) {
    if (line == "Commands, with examples:") inSection = true;
    if (inSection && StartsWith(line, "  spi.exe ")) lines.push_back(line.substr(2));
    if (inSection && line == "  spi.exe --version") break;
  }
  ASSERT_EQ(lines.size(), table.size()) << "an example of the read-me is missing from this table, or one is gone";
  for (std::size_t i = 0; i < table.size(); ++i) ASSERT_EQ(lines[i], table[i].line);

  TempFolder samples;
  ASSERT_EQ(std::system((Quote(SPI_MAKE_SAMPLES) + " " + Quote(samples.path()) + " >/dev/null").c_str()), 0);
  const SpiProgram native{"native", SPI_NATIVE_SPI, ""};
  ASSERT_EQ(native.Run({"convert", samples.File("sample.gra"), samples.File("picture.png")}).status, 0);
  // A Windows path of the prefix's C: drive, or a name in the folder.
  auto where = [](const std::string& folder, const std::string& made) {
    return StartsWith(made, "C:\\") ? InPrefix(Prefix(), made) : folder + "/" + made;
  };
  auto runBatch = [this](const std::string& bits, const std::string& folder, const std::vector<std::string>& commands) {
    std::string script = "@echo off\r\nset PATH=" + OnDriveZ(In(bits)) + ";%PATH%\r\n";
    for (const std::string& c : commands) script += c + "\r\nif errorlevel 1 exit /b 1\r\n";
    const std::string batch = folder + "/../examples.bat";
    WriteFileBytes(batch, Bytes(script.begin(), script.end()));
    return Program("cmd").Run({"/c", OnDriveZ(batch)}, folder);
  };
  for (const char* bits : {"32bit", "64bit"}) {
    for (const Example& e : table) {
      for (const char* drive : {"C:\\Pictures", "C:\\Games"}) fs::remove_all(InPrefix(Prefix(), drive));
      TempFolder user;
      const std::string folder = user.File("files");
      fs::create_directories(folder);
      fs::copy_file(samples.File("sample.gra"), folder + "/title.gra");
      fs::copy_file(samples.File("picture.png"), folder + "/picture.png");
      WriteFileBytes(folder + "/NOTES.TXT", {'H', 'i', '.', '\r', '\n'});
      if (e.hasArchive) fs::copy_file(samples.File("sample.low"), folder + "/game.low");
      if (e.hasExtracted) {
        const std::string out = InPrefix(Prefix(), "C:\\Games\\out");
        fs::create_directories(out);
        ASSERT_EQ(native.Run({"extract", "--png", "-o", out, samples.File("sample.low")}).status, 0);
      }
      const CommandResult r = runBatch(bits, folder, {e.line});
      EXPECT_EQ(r.status, 0) << bits << ": " << e.line << ": " << r.err;
      EXPECT_EQ(r.err, "") << bits << ": " << e.line;
      if (!e.makes.empty()) {
        EXPECT_TRUE(fs::exists(where(folder, e.makes))) << bits << ": " << e.line << " makes " << e.makes;
      }
    }
    // The round trip, as a session.
    std::vector<std::string> session;
    bool inTrip = false;
    for (const std::string& line : Lines(Text(In("readme.txt")))) {
      if (line == "Editing an archive") inTrip = true;
      if (inTrip && (StartsWith(line, "  spi.exe ") || StartsWith(line, "  fc "))) session.push_back(line.substr(2));
      if (inTrip && StartsWith(line, "  fc ")) break;
    }
    ASSERT_EQ(session.size(), 3u) << "extract, pack --like and fc /b";
    TempFolder user;
    const std::string folder = user.File("files");
    fs::create_directories(folder);
    fs::copy_file(samples.File("sample.low"), folder + "/game.low");
    const CommandResult r = runBatch(bits, folder, session);
    EXPECT_EQ(r.status, 0) << bits << ": the round trip: " << r.out << r.err;
    EXPECT_EQ(ReadFileBytes(folder + "/new.low"), ReadFileBytes(folder + "/game.low")) << bits;
  }
}

}  // namespace
}  // namespace spi::test
