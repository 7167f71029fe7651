// The write rule of spi, tried as a hostile archive author and a careless
// user would, on every target where the system allows it: an existing
// output is kept, an input is never overwritten, a name from any plug-in
// stays inside the output folder, no module is planted where spi loads
// them, and no temporary file survives a failure or a signal. Every case
// checks the exit status, the lines, the files left and that every input
// is unchanged.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "authoring/gra_encoder.h"
#include "authoring/low_packer.h"
#include "authoring/low_writer.h"
#include "authoring/patterns.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/tools/png_read.h"
#include "tests/tools/run_command.h"

extern char** environ;

namespace spi::test {
namespace {

namespace fs = std::filesystem;
using authoring::LowWriter;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes Picture(int width, int height) {
  return PatternPicture(width, height, authoring::Pattern::kScene, 3);
}

// A LOW archive of these names, each entry holding its name's bytes.
Bytes Archive(const std::vector<std::string>& names) {
  LowWriter archive;
  for (const std::string& name : names) archive.Add(name, Bytes(name.begin(), name.end()));
  return archive.Build();
}

// A file of the test plug-in, which reports these names as they are.
Bytes FakeArchive(const std::vector<std::string>& names) {
  std::string text = "FAKE\n";
  for (std::size_t i = 0; i < names.size(); ++i) text += names[i] + (i + 1 < names.size() ? "\n" : "");
  return Bytes(text.begin(), text.end());
}

bool IsWindows(const SpiProgram& p) { return !p.winePrefix.empty(); }

// Every file under a folder, by path relative to it, with its bytes.
std::map<std::string, Bytes> Tree(const std::string& folder) {
  std::map<std::string, Bytes> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); ++it)
    if (!it->is_directory()) files[fs::relative(it->path(), folder).string()] = ReadFileBytes(it->path().string());
  return files;
}

std::vector<std::string> Names(const std::map<std::string, Bytes>& tree) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : tree) names.push_back(name);
  return names;
}

class SpiWriteRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const SpiProgram& p : programs_) ASSERT_TRUE(fs::exists(p.path)) << p.path;
  }
  void TearDown() override {
    EXPECT_EQ(Tree(inputs_.path()), inputsBefore_) << "every input is left as it was";
  }
  // An input of the test; all of them are checked unchanged at the end.
  std::string Input(const std::string& name, const Bytes& bytes) {
    const std::string path = inputs_.File(name);
    fs::create_directories(fs::path(path).parent_path());
    WriteFileBytes(path, bytes);
    inputsBefore_[fs::relative(path, inputs_.path()).string()] = bytes;
    return path;
  }
  // A fresh, empty folder for one case on one target.
  std::string Folder(const SpiProgram& p, const std::string& what) {
    const std::string folder = (fs::path(scratch_.path()) / p.label / what).string();
    fs::create_directories(folder);
    return folder;
  }
  static std::string FakePlugins(const SpiProgram& p) { return (fs::path(p.BuildFolder()) / "fake-plugin").string(); }

  std::vector<SpiProgram> programs_ = AllSpiPrograms();
  TempFolder inputs_, scratch_;
  std::map<std::string, Bytes> inputsBefore_;
};

// ---- names from plug-ins

TEST_F(SpiWriteRuleTest, NoNameFromAPlugInLeavesTheOutputFolder) {
  struct Row {
    std::string name;
    bool refusedNatively, refusedOnWindows;
  };
  const Row rows[] = {
      {"../ESCAPED1.TXT", true, true},   {"..\\ESCAPED2.TXT", true, true}, {"/tmp/ESCAPED3.TXT", true, true},
      {"C:\\ESCAPED4.TXT", true, true},  {"\\\\server\\x", true, true},   {"a:b", true, true},
      {".", true, true},                 {"..", true, true},              {"", true, true},
      {"A\x1b[2JB.TXT", true, true},     {"T\tAB.TXT", true, true},       {"... ", false, true},
      {"LESS<THAN.TXT", false, true},    {"GOOD.TXT", false, false},
  };
  std::vector<std::string> names;
  for (const Row& row : rows) names.push_back(row.name);
  const std::string archive = Input("hostile.fak", FakeArchive(names));
  for (const SpiProgram& p : programs_) {
    const std::string top = Folder(p, "names");
    const std::string out = (fs::path(top) / "deep" / "out").string();
    fs::create_directories(out);
    auto r = p.Run({"--plugins", FakePlugins(p), "extract", "-o", out, archive});
    EXPECT_EQ(r.status, 1) << p.label << ": " << r.err;
    std::vector<std::string> written;
    int refused = 0;
    for (const Row& row : rows) {
      const bool refusedHere = IsWindows(p) ? row.refusedOnWindows : row.refusedNatively;
      refused += refusedHere;
      if (!refusedHere) written.push_back("deep/out/" + row.name);
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(r.errLines(), refused) << p.label << ": " << r.err;
    EXPECT_EQ(Names(Tree(top)), written) << p.label << ": nothing outside -o, and only the names that are safe";
    EXPECT_FALSE(fs::exists("/tmp/ESCAPED3.TXT")) << p.label;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << p.label << ": names are shown escaped";
    EXPECT_TRUE(Contains(r.err, "A\\x1b[2JB.TXT")) << p.label << ": " << r.err;
  }
}

TEST_F(SpiWriteRuleTest, NamesInTheAnsiCodePageBecomeUtf8) {
  // 0xE9 is e acute in code page 1252 and no UTF-8 at all.
  const std::string archive = Input("ansi.fak", FakeArchive({"\xE9.txt", "PLAIN.TXT"}));
  for (const SpiProgram& p : programs_) {
    const std::vector<std::string> env = {"LC_ALL=C.UTF-8", "LANG=C.UTF-8"};
    auto list = p.Run({"--plugins", FakePlugins(p), "list", "--json", archive}, "", env);
    const std::string out = Folder(p, "ansi");
    auto r = p.Run({"--plugins", FakePlugins(p), "extract", "-o", out, archive}, "", env);
    if (IsWindows(p)) {
      EXPECT_EQ(list.status, 0) << p.label << ": " << list.err;
      EXPECT_TRUE(Contains(list.out, "\"name\": \"\xC3\xA9.txt\"")) << p.label << ": " << list.out;
      EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
      EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"PLAIN.TXT", "\xC3\xA9.txt"})) << p.label;
      EXPECT_EQ(ReadFileBytes((fs::path(out) / "\xC3\xA9.txt").string()), (Bytes{0xE9, '.', 't', 'x', 't'}));
    } else {  // natively names must be UTF-8: this one is refused, shown by its byte
      EXPECT_EQ(r.status, 1) << p.label;
      EXPECT_EQ(r.errLines(), 1) << p.label << ": " << r.err;
      EXPECT_TRUE(Contains(r.err, "\\xe9.txt")) << p.label << ": " << r.err;
      EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"PLAIN.TXT"}) << p.label;
    }
  }
}

TEST_F(SpiWriteRuleTest, SuperscriptPortNamesAreDevices) {
  for (const SpiProgram& p : programs_) {
    // The A plug-in's names are in the ANSI code page on Windows (0xB9 is
    // the superscript one in 1252) and UTF-8 natively.
    const std::string port = IsWindows(p) ? "COM\xB9.TXT" : "COM\xC2\xB9.TXT";
    const std::string archive = Input(p.label + "-ports.fak", FakeArchive({port, "OK.TXT"}));
    const std::string out = Folder(p, "ports");
    auto r = p.Run({"--plugins", FakePlugins(p), "extract", "-o", out, archive}, "", {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(r.status, 1) << p.label;
    EXPECT_TRUE(Contains(r.err, "device")) << p.label << ": " << r.err;
    std::vector<std::string> left = FolderEntries(out);
    EXPECT_EQ(std::count(left.begin(), left.end(), "OK.TXT"), 1) << p.label;
    EXPECT_EQ(std::count(left.begin(), left.end(), "COM\xC2\xB9.TXT"), 0) << p.label;
  }
  TempFolder folder;  // pack refuses such a name for a new entry
  WriteFileBytes(folder.File("COM\xC2\xB2.TXT"), {1});
  auto r = programs_[0].Run({"pack", folder.File("out.low"), folder.File("COM\xC2\xB2.TXT")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "device")) << r.err;
  EXPECT_FALSE(fs::exists(folder.File("out.low")));
}

// ---- an output is never an input

TEST_F(SpiWriteRuleTest, AnArchiveIsNeverReplacedByItsOwnEntry) {
  struct Row {
    std::string entry;  // an entry of SELF.LOW
    bool onWindowsOnly;  // natively the name is another file
  };
  const Row rows[] = {{"SELF.LOW", false}, {"self.low", true}, {"SELF.LOW ", true}};
  for (const SpiProgram& p : programs_)
    for (const Row& row : rows) {
      const std::string folder = Folder(p, "self-" + std::to_string(&row - rows));
      const Bytes archive = Archive({"A.TXT", row.entry, "B.TXT"});
      WriteFileBytes((fs::path(folder) / "SELF.LOW").string(), archive);
      auto r = p.Run({"extract", "--force", "SELF.LOW"}, folder);
      EXPECT_EQ(ReadFileBytes((fs::path(folder) / "SELF.LOW").string()), archive) << p.label << ": " << row.entry;
      if (row.onWindowsOnly && !IsWindows(p)) {
        EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
        continue;
      }
      EXPECT_EQ(r.status, 1) << p.label << ": " << row.entry;
      EXPECT_EQ(r.errLines(), 1) << p.label << ": " << r.err;
      EXPECT_TRUE(Contains(r.err, "SELF.LOW") && Contains(r.err, "reads")) << p.label << ": " << r.err;
      EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"SELF.LOW"}) << p.label << ": nothing written";
    }
  // A name that Windows trims to the archive's, through the test plug-in.
  for (const SpiProgram& p : programs_) {
    if (!IsWindows(p)) continue;
    const std::string folder = Folder(p, "self-trimmed");
    const Bytes archive = FakeArchive({"SELF.FAK.", "X.TXT"});
    WriteFileBytes((fs::path(folder) / "SELF.FAK").string(), archive);
    auto r = p.Run({"--plugins", FakePlugins(p), "extract", "--force", "SELF.FAK"}, folder);
    EXPECT_EQ(r.status, 1) << p.label;
    EXPECT_EQ(ReadFileBytes((fs::path(folder) / "SELF.FAK").string()), archive) << p.label;
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"SELF.FAK"}) << p.label;
  }
}

// On Windows "A.TXT " and "A.TXT" are one file: refused before anything is
// written, --force or not. Natively they are two files, both written.
TEST_F(SpiWriteRuleTest, NamesThatWindowsTrimsToOneAreOneOutput) {
  const std::vector<std::vector<std::string>> archives = {{"A.TXT", "A.TXT ", "C.TXT"}, {"B.", "C.TXT", "B. "}};
  for (const SpiProgram& p : programs_)
    for (std::size_t i = 0; i < archives.size(); ++i) {
      const std::string archive = Input("trim" + std::to_string(i) + ".low", Archive(archives[i]));
      const std::string out = Folder(p, "trim" + std::to_string(i));
      auto r = p.Run({"extract", "--force", "-o", out, archive});
      if (IsWindows(p)) {
        EXPECT_EQ(r.status, 1) << p.label;
        EXPECT_EQ(r.errLines(), 1) << p.label << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, "would both be written")) << p.label << ": " << r.err;
        EXPECT_TRUE(FolderEntries(out).empty()) << p.label;
      } else {
        EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
        EXPECT_EQ(FolderEntries(out).size(), 3u) << p.label;
      }
    }
}

// ---- no module planted where spi loads modules

// A folder holding a copy of the program and its modules, as a user's
// folder of the release does.
std::string CopyOfProgram(const SpiProgram& p, const std::string& folder) {
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(p.BuildFolder())) {
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (name == fs::path(p.path).filename().string() || extension == ".so" ||
                                    extension == ".spi" || extension == ".sph"))
      fs::copy_file(entry.path(), fs::path(folder) / name);
  }
  return (fs::path(folder) / fs::path(p.path).filename()).string();
}

TEST_F(SpiWriteRuleTest, NoModuleFileIsWrittenIntoThePlugInFolder) {
  const std::vector<std::string> modules = {"EVIL.SPH", "EVIL.SPI", "evil.dll", "EVIL.EXE", "EVIL.SO"};
  std::vector<std::string> names = modules;
  names.push_back("OK.TXT");
  const std::string archive = Input("plant.low", Archive(names));
  for (const SpiProgram& p : programs_) {
    const std::string bin = Folder(p, "bin");
    SpiProgram copy = p;
    copy.path = CopyOfProgram(p, bin);
    const std::string pluginsBefore = copy.Run({"plugins"}).out;
    ASSERT_NE(pluginsBefore, "") << p.label;
    const std::vector<std::string> binBefore = FolderEntries(bin);

    struct Case {
      const char* what;
      std::vector<std::string> args;
      std::string folder;  // where the outputs land
      bool planted;        // that folder is the one modules come from
    };
    const std::string elsewhere = Folder(p, "elsewhere"), named = Folder(p, "named");
    CopyOfProgram(p, named);
    const std::vector<std::string> namedBefore = FolderEntries(named);
    const Case cases[] = {
        {"into its own folder", {"extract", "--force", archive}, bin, true},
        {"into --plugins DIR", {"--plugins", named, "extract", "-o", named, archive}, named, true},
        {"anywhere else", {"extract", "-o", elsewhere, archive}, elsewhere, false},
    };
    for (const Case& c : cases) {
      auto r = copy.Run(c.args, bin);
      EXPECT_EQ(r.status, c.planted ? 1 : 0) << p.label << ": " << c.what << ": " << r.err;
      EXPECT_EQ(r.errLines(), c.planted ? static_cast<int>(modules.size()) : 0) << p.label << ": " << r.err;
      std::vector<std::string> expected = c.planted ? std::vector<std::string>{"OK.TXT"} : names;
      const std::vector<std::string>& before = c.folder == bin ? binBefore : c.folder == named ? namedBefore : names;
      if (c.folder != elsewhere) expected.insert(expected.end(), before.begin(), before.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(FolderEntries(c.folder), expected) << p.label << ": " << c.what;
    }
    EXPECT_EQ(copy.Run({"plugins"}).out, pluginsBefore) << p.label << ": the next run loads nothing new";
  }
}

// ---- existing outputs

TEST_F(SpiWriteRuleTest, AnExistingOutputIsKeptUnlessForcedOrSkipped) {
  const std::string picture = Input("pic.gra", Picture(32, 16));
  const std::string archive = Input("game.low", Archive({"NOTES.TXT"}));
  const std::string text = Input("NEW.TXT", {'n', 'e', 'w'});
  WritePalettePng(inputs_.File("in.png"), 32, 4, Bytes(768, 7), Bytes(128, 1));
  inputsBefore_["in.png"] = ReadFileBytes(inputs_.File("in.png"));
  const Bytes keep = {'k', 'e', 'e', 'p'};
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "@" is the case's folder
    const char* output;             // in the case's folder, there before the run
  };
  const Case cases[] = {
      {"convert IN OUT", {"convert", picture, "@/pic.png"}, "pic.png"},
      {"convert -o", {"convert", "-o", "@", picture}, "pic.png"},
      {"convert to BMP", {"convert", picture, "@/pic.bmp"}, "pic.bmp"},
      {"extract", {"extract", "-o", "@", archive}, "NOTES.TXT"},
      {"encode", {"encode", inputs_.File("in.png"), "@/keep.gra"}, "keep.gra"},
      {"pack", {"pack", "@/NOTES.TXT", text}, "NOTES.TXT"},
  };
  for (const SpiProgram& p : programs_)
    for (const Case& c : cases)
      for (const char* mode : {"", "--skip-existing", "--force"}) {
        const std::string folder = Folder(p, std::string(c.what) + mode);
        const std::string output = (fs::path(folder) / c.output).string();
        WriteFileBytes(output, keep);
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
          if (a[0] == '@') a = folder + a.substr(1);
        if (*mode) args.insert(args.begin() + 1, mode);
        auto r = p.Run(args);
        const std::string label = p.label + ": " + c.what + " " + mode;
        const bool forced = std::string(mode) == "--force";
        EXPECT_EQ(r.status, *mode ? 0 : 1) << label << ": " << r.err;
        EXPECT_EQ(r.errLines(), *mode ? 0 : 1) << label << ": " << r.err;
        if (!*mode) {
          EXPECT_TRUE(Contains(r.err, c.output) && Contains(r.err, "exists")) << label << ": " << r.err;
        }
        EXPECT_EQ(ReadFileBytes(output) == keep, !forced) << label;
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{c.output}) << label << ": no temporary left";
      }
}

TEST_F(SpiWriteRuleTest, ForceAndSkipExistingExcludeEachOther) {
  const std::string picture = Input("pic.gra", Picture(32, 16));
  for (const SpiProgram& p : programs_) {
    auto r = p.Run({"convert", "--force", "--skip-existing", picture, Folder(p, "both") + "/x.png"});
    EXPECT_EQ(r.status, 2) << p.label;
    EXPECT_EQ(r.errLines(), 1) << p.label << ": " << r.err;
  }
}

// ---- what spi prints

TEST_F(SpiWriteRuleTest, OutputThatCannotBeWrittenFailsTheRun) {
  LowWriter big;  // a listing far larger than a pipe holds
  big.AddNumbered(6000, 1);
  const std::string archive = Input("big.low", big.Build());
  const std::string picture = Input("pic.gra", Picture(32, 16));
  for (const SpiProgram& p : programs_) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", archive},
                                                 std::vector<std::string>{"list", "--json", archive},
                                                 std::vector<std::string>{"info", picture}}) {
      TempFolder scratch;
      const int raw = std::system((p.CommandLine(args) + " >/dev/full 2>" + Quote(scratch.File("err"))).c_str());
      const Bytes err = ReadFileBytes(scratch.File("err"));
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << p.label << ": " << args[0] << ": " << raw;
      const std::string text(err.begin(), err.end());
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << p.label << ": " << text;
      EXPECT_TRUE(Contains(text, "standard output")) << p.label << ": " << text;
    }
    // A reader that goes away ends the run quietly, with 141 as SIGPIPE gives.
    TempFolder scratch;
    const std::string line = "set +o pipefail; " + p.CommandLine({"list", archive}) + " 2>" + Quote(scratch.File("err")) +
                             " | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}";
    const int raw = std::system(("bash -c " + Quote(line)).c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 141) << p.label << ": " << raw;
    EXPECT_TRUE(ReadFileBytes(scratch.File("err")).empty()) << p.label;
  }
}

TEST_F(SpiWriteRuleTest, PathsWithControlCharactersAreShownEscaped) {
  const std::string name = "\x1b]0;pwned\x07.gra";
  for (const SpiProgram& p : programs_) {
    auto r = p.Run({"info", inputs_.File(name)});
    EXPECT_EQ(r.status, 1) << p.label;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << p.label;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << p.label;
    EXPECT_TRUE(Contains(r.err, "\\x1b]0;pwned\\x07.gra")) << p.label << ": " << r.err;
  }
  Input(name, Picture(32, 16));  // natively such a file can exist: its line on stdout is escaped too
  auto r = programs_[0].Run({"info", inputs_.File(name)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "\\x1b]0;pwned\\x07.gra: picture")) << r.out;
}

// ---- pack and encode check before they read

TEST_F(SpiWriteRuleTest, PackRefusesNamesThatCannotBeEntriesOrWouldBeOne) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // made in the case's input folder
    int lines;
    bool underWine;  // a name Wine can open as a file at all
  };
  const Case cases[] = {
      {"one name in two folders", {"a/X.TXT", "b/X.TXT"}, 1, true},
      {"names that differ in case", {"x.txt", "Y.TXT", "X.TXT"}, 1, true},
      {"device names", {"CON.TXT", "nul.x", "COM1.X", "Lpt9.a"}, 4, false},
      {"control characters", {"A\x01.TXT"}, 1, false},
      {"a trailing space or full stop", {"X. ", "Y."}, 2, false},
  };
  for (const SpiProgram& p : programs_)
    for (const Case& c : cases) {
      if (IsWindows(p) && !c.underWine) continue;
      const std::string folder = Folder(p, c.what);
      std::vector<std::string> args = {"pack", (fs::path(folder) / "out.low").string()};
      for (const std::string& file : c.files)
        args.push_back(Input(p.label + "/" + c.what + "/" + file, {1, 2, 3}));
      auto r = p.Run(args);
      EXPECT_EQ(r.status, 1) << p.label << ": " << c.what;
      EXPECT_EQ(r.errLines(), c.lines) << p.label << ": " << c.what << ": " << r.err;
      EXPECT_TRUE(FolderEntries(folder).empty()) << p.label << ": " << c.what;
    }
}

// Child resource use, for the memory of a run.
struct Finished {
  int status = -1;
  long peakKilobytes = 0;
};

// A child's peak memory starts at its parent's (the exec that starts it
// records the peak of the memory it leaves): the test's own peak is reset to
// what it holds now, so that the child's figure is its own.
void ResetPeakMemory() {
  if (std::FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", file);
    std::fclose(file);
  }
}

// Starts native spi with these arguments and further environment settings;
// -1 when it cannot be started.
pid_t SpawnNative(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                  const posix_spawn_file_actions_t* actions) {
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<std::string> all = {AllSpiPrograms().front().path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : all) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawn(&pid, all[0].c_str(), actions, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

Finished RunNative(const std::vector<std::string>& args) {
  ResetPeakMemory();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Finished finished;
  if (const pid_t pid = SpawnNative(args, {}, &actions); pid > 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) finished.status = WEXITSTATUS(status);
    finished.peakKilobytes = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  return finished;
}

TEST_F(SpiWriteRuleTest, EncodeAndPackRefuseAHugeInputWithoutReadingIt) {
  // 3 GiB of zeros that take no disk: sparse files, apart from the inputs
  // that are read back whole at the end.
  TempFolder sparse;
  const std::string zeros = sparse.File("zeros.png"), big = sparse.File("BIG.BIN");
  for (const std::string& path : {zeros, big}) {
    WriteFileBytes(path, {});
    fs::resize_file(path, std::uint64_t{3} << 30);
  }
  for (const SpiProgram& p : programs_) {
    const std::string out = Folder(p, "huge");
    auto r = p.Run({"encode", zeros, (fs::path(out) / "x.gra").string()});
    EXPECT_EQ(r.status, 1) << p.label;
    EXPECT_TRUE(Contains(r.err, "not a PNG")) << p.label << ": " << r.err;
    r = p.Run({"pack", (fs::path(out) / "x.low").string(), big});
    EXPECT_EQ(r.status, 1) << p.label;
    EXPECT_TRUE(Contains(r.err, "2^31")) << p.label << ": " << r.err;
    EXPECT_TRUE(FolderEntries(out).empty()) << p.label;
  }
  // Natively, the memory of each run shows that nothing was read whole.
  TempFolder out;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"encode", zeros, out.File("x.gra")},
                                               std::vector<std::string>{"pack", out.File("x.low"), big}}) {
    const Finished finished = RunNative(args);
    EXPECT_EQ(finished.status, 1) << args[0];
    EXPECT_LT(finished.peakKilobytes, 256 * 1024) << args[0] << ": far below the input's 3 GiB";
  }
  EXPECT_EQ(fs::file_size(zeros), std::uint64_t{3} << 30);
  EXPECT_EQ(fs::file_size(big), std::uint64_t{3} << 30);
}

// Natively, the peak memory of a run: pack holds no input whole, extract
// writes an entry from the module's own block, convert writes the PNG from
// the bitmap where it lies. A second copy of the large item would show.
TEST_F(SpiWriteRuleTest, LargeItemsAreHeldOnceAtMost) {
  constexpr std::size_t kEntry = 64u << 20;
  constexpr long kAllowance = 32 * 1024;  // the program itself, its libraries, a sanitizer's own
  TempFolder folder;
  const int width = 8192, height = 4096;  // a bitmap of 32 MiB
  // The fixtures are made in a child of their own, so that what making them
  // took is no part of this process's memory, which the runs start from.
  const pid_t maker = fork();
  if (maker == 0) {
    Bytes bytes(kEntry);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    WriteFileBytes(folder.File("BIG.BIN"), bytes);
    auto encoded = authoring::EncodeGra(width, height,
                                        authoring::PatternPixels(authoring::Pattern::kFlat, width, height, 1),
                                        authoring::PatternPalette());
    WriteFileBytes(folder.File("wide.gra"), encoded.bytes);
    _exit(encoded.ok ? 0 : 1);
  }
  int made = 0;
  ASSERT_EQ(waitpid(maker, &made, 0), maker);
  ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0);
  fs::create_directories(folder.File("out"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    long mostKilobytes;
  };
  const Case cases[] = {
      {"pack", {"pack", folder.File("big.low"), folder.File("BIG.BIN")}, kAllowance},
      {"extract", {"extract", "-o", folder.File("out"), folder.File("big.low")}, kEntry / 1024 + kAllowance},
      {"convert", {"convert", folder.File("wide.gra"), folder.File("out/wide.png")}, (32 << 10) + kAllowance},
  };
  for (const Case& c : cases) {
    const Finished finished = RunNative(c.args);
    EXPECT_EQ(finished.status, 0) << c.what;
    EXPECT_LT(finished.peakKilobytes, c.mostKilobytes) << c.what;
  }
  EXPECT_EQ(fs::file_size(folder.File("out/BIG.BIN")), kEntry);
}

// ---- failures and signals leave no temporary (natively)

TEST_F(SpiWriteRuleTest, AShortWriteLeavesNoTemporaryAndFails) {
  const std::string archive = Input("game.low", [] {
    LowWriter w;
    w.Add("SMALL.TXT", 100).Add("LARGE.BIN", 64 * 1024).Add("LAST.TXT", 10);
    return w.Build();
  }());
  const std::string picture = Input("pic.gra", Picture(320, 200));
  const std::string large = Input("LARGE.BIN", Bytes(64 * 1024, 9));
  const SpiProgram& native = programs_[0];
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "@" is the case's folder
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"extract", {"extract", "-o", "@", archive}, {"LAST.TXT", "SMALL.TXT"}},
      {"convert", {"convert", picture, "@/pic.bmp"}, {}},
      {"pack", {"pack", "@/out.low", large}, {}},
  };
  for (const Case& c : cases) {
    const std::string folder = Folder(native, c.what);
    std::string line = "trap '' XFSZ; ulimit -f 32; exec " + native.CommandLine({});
    for (std::string a : c.args) line += " " + Quote(a[0] == '@' ? folder + a.substr(1) : a);
    TempFolder scratch;
    const int raw = std::system(("bash -c " + Quote(line + " 2>" + Quote(scratch.File("err")))).c_str());
    const Bytes err = ReadFileBytes(scratch.File("err"));
    const std::string text(err.begin(), err.end());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << c.what << ": " << raw << ": " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.what << ": " << text;
    EXPECT_TRUE(Contains(text, "larger than this system allows")) << c.what << ": " << text;
    EXPECT_EQ(FolderEntries(folder), c.left) << c.what << ": no temporary left";
  }
}

// Starts native spi with its steps slowed and traced; the trace file shows
// where it stands ('p' a progress call, 'c' a step check).
class SlowRun {
 public:
  SlowRun(const std::vector<std::string>& args, int milliseconds)
      : pid_(SpawnNative(args,
                         {"SPI_SLOW_PROGRESS_MS=" + std::to_string(milliseconds), "SPI_TEST_TRACE=" + trace_.File("trace")},
                         nullptr)) {}
  std::string Trace() const {
    const Bytes bytes = ReadFileBytes(trace_.File("trace"));
    return std::string(bytes.begin(), bytes.end());
  }
  // Waits (up to 30 s) until the trace satisfies done.
  template <class Done>
  bool WaitFor(Done done) const {
    for (int i = 0; i < 3000; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
      if (done(Trace())) return true;
    return false;
  }
  void Signal(int signal) const { kill(pid_, signal); }
  int Status() {
    int status = 0;
    if (pid_ < 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~SlowRun() {
    if (pid_ > 0) kill(pid_, SIGKILL), Status();
  }

 private:
  TempFolder trace_;
  pid_t pid_ = -1;
};

TEST_F(SpiWriteRuleTest, ASignalAtAnyStepLeavesNoOutputAndNoTemporary) {
  const std::string archive = Input("game.low", Archive({"ONE.TXT"}));
  struct Case {
    int signal, status;
    char at;  // the step the signal comes in: a progress call, or the check before the rename
  };
  const Case cases[] = {{SIGTERM, 143, 'c'}, {SIGHUP, 129, 'c'}, {SIGINT, 130, 'c'},
                        {SIGTERM, 143, 'p'}, {SIGINT, 130, 'p'}, {SIGPIPE, 141, 'c'}};
  for (const Case& c : cases) {
    const std::string out = Folder(programs_[0], "signal" + std::to_string(&c - cases));
    SlowRun run({"extract", "-o", out, archive}, 300);
    ASSERT_TRUE(run.WaitFor([&](const std::string& trace) { return !trace.empty() && trace.back() == c.at; }))
        << "the run reaches step '" << c.at << "': " << run.Trace();
    run.Signal(c.signal);
    EXPECT_EQ(run.Status(), c.status) << "signal " << c.signal << " at '" << c.at << "'";
    EXPECT_TRUE(FolderEntries(out).empty()) << "signal " << c.signal << " at '" << c.at << "'";
  }
}

// Ctrl-C reaches the plug-in through the progress callback: the decode
// stops within a call or two, long before its end.
TEST_F(SpiWriteRuleTest, CtrlCStopsADecodeWithinAProgressCall) {
  const std::string picture = Input("big.gra", Picture(512, 512));
  const std::string out = Folder(programs_[0], "ctrl-c");
  SlowRun run({"convert", picture, (fs::path(out) / "big.png").string()}, 100);
  ASSERT_TRUE(run.WaitFor([](const std::string& trace) { return trace.size() >= 3; })) << run.Trace();
  const std::size_t before = run.Trace().size();
  run.Signal(SIGINT);
  EXPECT_EQ(run.Status(), 130);
  EXPECT_LE(run.Trace().size(), before + 2) << "progress calls after Ctrl-C: " << run.Trace();
  EXPECT_TRUE(FolderEntries(out).empty());
}

// ---- the check and the rename are one step

TEST_F(SpiWriteRuleTest, OfTwoRunsWritingOneNameExactlyOneWrites) {
  const std::string archive = Input("one.low", Archive({"RACE.TXT"}));
  auto spawn = [](const SpiProgram& p, const std::vector<std::string>& args, const std::string& err,
                  const std::string& way) {
    const std::string line = p.CommandLine(args, way.empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{"SPI_TEST_PLACE_FILE=" + way}) +
                             " >/dev/null 2>" + Quote(err);
    pid_t pid = 0;
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ);
    return pid;
  };
  for (const SpiProgram& p : programs_)
    for (const std::string way : {"", "link", "reserve"}) {
      if (IsWindows(p) && !way.empty()) continue;  // one way there: MoveFileExW
      const int rounds = IsWindows(p) ? 10 : 50;
      int restarts = 0;
      for (int round = 0; round < rounds; ++round) {
        const std::string out = Folder(p, "race" + way + std::to_string(round) + "-" + std::to_string(restarts));
        TempFolder errs;
        const pid_t a = spawn(p, {"extract", "-o", out, archive}, errs.File("a"), way);
        const pid_t b = spawn(p, {"extract", "-o", out, archive}, errs.File("b"), way);
        int sa = 0, sb = 0;
        waitpid(a, &sa, 0);
        waitpid(b, &sb, 0);
        const int ea = WEXITSTATUS(sa), eb = WEXITSTATUS(sb);
        const Bytes errA = ReadFileBytes(errs.File("a")), errB = ReadFileBytes(errs.File("b"));
        if ((WineDidNotStart({errA.begin(), errA.end()}) || WineDidNotStart({errB.begin(), errB.end()})) &&
            ++restarts < rounds) {
          --round;  // one of them never ran: race again
          continue;
        }
        EXPECT_TRUE((ea == 0 && eb == 1) || (ea == 1 && eb == 0)) << p.label << " " << way << ": " << ea << " " << eb;
        const Bytes& lost = ea == 0 ? errB : errA;
        EXPECT_TRUE(Contains(std::string(lost.begin(), lost.end()), "exists"))
            << p.label << " " << way << ": " << std::string(lost.begin(), lost.end());
        EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"RACE.TXT"}) << p.label << " " << way;
        if (HasFailure()) return;
      }
    }
}

// ---- links at the output (natively)

TEST_F(SpiWriteRuleTest, ALinkAtTheOutputIsNeverFollowed) {
  const std::string archive = Input("game.low", Archive({"DANGLE.TXT", "TOFOLDER.TXT"}));
  const std::string out = Folder(programs_[0], "links"), aside = Folder(programs_[0], "aside");
  fs::create_symlink(fs::path(aside) / "made-through-the-link", fs::path(out) / "DANGLE.TXT");
  fs::create_symlink(aside, fs::path(out) / "TOFOLDER.TXT");
  auto r = programs_[0].Run({"extract", "-o", out, archive});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::is_symlink(fs::path(out) / "DANGLE.TXT") && fs::is_symlink(fs::path(out) / "TOFOLDER.TXT"));
  EXPECT_TRUE(FolderEntries(aside).empty()) << "nothing written through a link";
  r = programs_[0].Run({"extract", "--force", "-o", out, archive});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* name : {"DANGLE.TXT", "TOFOLDER.TXT"}) {
    EXPECT_FALSE(fs::is_symlink(fs::path(out) / name)) << name << ": the link itself replaced";
    EXPECT_EQ(ReadFileBytes((fs::path(out) / name).string()), Bytes(name, name + std::strlen(name))) << name;
  }
  EXPECT_TRUE(FolderEntries(aside).empty()) << "nothing written through a link";
}

}  // namespace
}  // namespace spi::test
