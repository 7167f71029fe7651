// spi as users of unzip, 7z and pngquant expect it, on every target: -o
// makes its folder, a cause that every output shares is one line, "-" is
// standard input and output, and a run on a terminal shows one status line
// that is drawn no more than ten times a second and ends with a summary.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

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

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Strokes rather than one flat colour: the tests here compare whole output files, so the picture
// should have some content to get wrong.
Bytes Picture(int width, int height) {
  return PatternPicture(width, height, authoring::Pattern::kStrokes, 3);
}

// Built from the range and not from a C string, so zero bytes are kept and binary output such as a
// PNG can be compared whole.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class SpiHabitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const SpiProgram& p : programs_) ASSERT_TRUE(fs::exists(p.path)) << p.path;
    WriteFileBytes(Input("pic.gra"), Picture(64, 40));
    // Three entries of different kinds: a picture, a short text and a block of 3000 bytes. The
    // figure 3 in the messages expected below comes from here, so adding an entry means changing
    // those too.
    LowWriter archive;
    archive.Add("PIC.GRA", Picture(32, 16)).Add("A.TXT", Bytes{'a', '\n'}).Add("B.BIN", 3000);
    WriteFileBytes(Input("game.low"), archive.Build());
  }
  // Only gives the path; SetUp and the tests write the file themselves.
  std::string Input(const std::string& name) const { return inputs_.File(name); }
  std::string Folder(const SpiProgram& p, const std::string& what) const {
    const std::string folder = (fs::path(scratch_.path()) / p.label / what).string();
    fs::create_directories(folder);
    return folder;
  }
  // Runs a shell line around the program's command line (for pipes).
  static CommandResult Shell(const std::string& line) {
    // The redirections are added at the end of the line, so in "cat x | spi list -" they belong to
    // spi and not to cat. Quoting is done twice: the file names for bash, then the whole line for
    // the sh that system() starts. Run alone cannot express a pipe, which is why this exists.
    TempFolder scratch;
    CommandResult result;
    const int raw = std::system(("bash -c " + Quote(line + " >" + Quote(scratch.File("out")) + " 2>" +
                                                    Quote(scratch.File("err"))))
                                    .c_str());
    // A pipeline's status is that of its last command, here spi. Anything but a normal exit
    // becomes -1, which no exit status can equal.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = Text(ReadFileBytes(scratch.File("out")));
    result.err = Text(ReadFileBytes(scratch.File("err")));
    return result;
  }

  std::vector<SpiProgram> programs_ = AllSpiPrograms();
  TempFolder inputs_, scratch_;
};

TEST_F(SpiHabitsTest, OutputFoldersAreMadeAndASharedCauseIsOneLine) {
  for (const SpiProgram& p : programs_) {
    const std::string top = Folder(p, "folders");
    // None of the three levels exists yet, so extract has to make the parents as well as the
    // folder itself.
    const std::string deep = (fs::path(top) / "made" / "for" / "it").string();
    auto r = p.Run({"extract", "-o", deep, Input("game.low")});
    EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
    // The names are expected in sorted order, not in the order of the archive, where PIC.GRA comes
    // first.
    EXPECT_EQ(FolderEntries(deep), (std::vector<std::string>{"A.TXT", "B.BIN", "PIC.GRA"})) << p.label;
    r = p.Run({"convert", "-o", (fs::path(top) / "pngs").string(), Input("pic.gra")});
    EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
    EXPECT_EQ(FolderEntries((fs::path(top) / "pngs").string()), std::vector<std::string>{"pic.png"}) << p.label;

    struct Case {
      const char* what;
      std::vector<std::string> args;
      const char* words;  // in the one line
    };
    // An ordinary file where a folder is wanted. It serves two cases: -o names it directly, and -o
    // names a folder below it, which no system can create.
    WriteFileBytes((fs::path(top) / "a-file").string(), {1});
    // The cases named "exists" depend on the two successful runs above, whose outputs are still in
    // place, so those runs must come first.
    const Case cases[] = {
        {"every output exists", {"extract", "-o", deep, Input("game.low")}, "3 entries kept: they exist"},
        {"-o names a file", {"extract", "-o", (fs::path(top) / "a-file").string(), Input("game.low")}, "not a folder"},
        {"a folder that cannot be made",
         {"extract", "-o", (fs::path(top) / "a-file" / "below").string(), Input("game.low")},
         "3 entries not written"},
        {"convert: every output exists", {"convert", "-o", (fs::path(top) / "pngs").string(), Input("pic.gra")},
         "exists"},
    };
    for (const Case& c : cases) {
      r = p.Run(c.args);
      EXPECT_EQ(r.status, 1) << p.label << ": " << c.what;
      // The three entries fail for one shared reason, and the user is to see one line with the
      // count instead of the same message three times.
      EXPECT_EQ(r.errLines(), 1) << p.label << ": " << c.what << ": " << r.err;
      EXPECT_TRUE(Contains(r.err, c.words)) << p.label << ": " << c.what << ": " << r.err;
    }
    // The listing of the top folder shows that the refused commands added nothing; a-file is still
    // there under its name.
    EXPECT_EQ(FolderEntries(top), (std::vector<std::string>{"a-file", "made", "pngs"})) << p.label;
  }
}

TEST_F(SpiHabitsTest, StandardInputAndOutputGiveWhatTheFilesGive) {
  for (const SpiProgram& p : programs_) {
    const std::string out = Folder(p, "pipes");
    const std::string png = (fs::path(out) / "pic.png").string(), bmp = (fs::path(out) / "pic.bmp").string();
    // The runs on named files come first and supply the expected bytes for the pipe cases. ASSERT_
    // is used because without them there is nothing to compare with.
    ASSERT_EQ(p.Run({"convert", Input("pic.gra"), png}).status, 0) << p.label;
    ASSERT_EQ(p.Run({"convert", Input("pic.gra"), bmp}).status, 0) << p.label;
    ASSERT_EQ(p.Run({"extract", "-o", out, Input("game.low")}).status, 0) << p.label;
    // With no arguments this is just the way to start the program on this target, ready to be put
    // into a longer shell line with a pipe in front.
    const std::string spi = p.CommandLine({});
    struct Case {
      const char* what;
      std::string line;
      std::string expected;  // standard output
    };
    const std::string gra = Quote(Input("pic.gra")), low = Quote(Input("game.low"));
    // "convert -" alone and "convert IN -" must both give a PNG, since standard output has no
    // extension to choose a format by; --format is what selects BMP. A lone "-" after "-o -" is
    // the archive on standard input, and the word after it is the entry.
    const Case cases[] = {
        {"convert - -", "cat " + gra + " | " + spi + " convert - -", Text(ReadFileBytes(png))},
        {"convert -", "cat " + gra + " | " + spi + " convert -", Text(ReadFileBytes(png))},
        {"convert IN -", spi + " convert " + gra + " -", Text(ReadFileBytes(png))},
        {"convert --format bmp - -", "cat " + gra + " | " + spi + " convert --format bmp - -", Text(ReadFileBytes(bmp))},
        {"list -", "cat " + low + " | " + spi + " list -", p.Run({"list", Input("game.low")}).out},
        {"extract -o - NAME", spi + " extract -o - " + low + " b.bin",
         Text(ReadFileBytes((fs::path(out) / "B.BIN").string()))},
        {"extract -o - - NAME", "cat " + low + " | " + spi + " extract -o - - PIC.GRA",
         Text(ReadFileBytes((fs::path(out) / "PIC.GRA").string()))},
    };
    for (const Case& c : cases) {
      const CommandResult r = Shell(c.line);
      EXPECT_EQ(r.status, 0) << p.label << ": " << c.what << ": " << r.err;
      // Compared with EXPECT_TRUE because EXPECT_EQ would print both strings on failure, and these
      // are mostly binary files. The size is enough to tell empty or cut output from altered
      // output.
      EXPECT_TRUE(r.out == c.expected) << p.label << ": " << c.what << ": " << r.out.size() << " bytes";
    }
    // All entries of an archive from standard input, into a folder.
    const std::string fromPipe = (fs::path(out) / "from-pipe").string();
    // The folder does not exist beforehand, so this also covers -o making its folder when the
    // archive comes through a pipe.
    const CommandResult r = Shell("cat " + low + " | " + spi + " extract -o " + Quote(fromPipe) + " -");
    EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
    for (const char* name : {"A.TXT", "B.BIN", "PIC.GRA"})
      EXPECT_EQ(ReadFileBytes((fs::path(fromPipe) / name).string()), ReadFileBytes((fs::path(out) / name).string()))
          << p.label << ": " << name;
    // IN alone writes its PNG beside it.
    const std::string beside = (fs::path(out) / "beside.gra").string();
    // The copy is needed because the PNG lands next to its input; converting the original would
    // put a file into the folder that all targets share. The result must equal pic.png byte for
    // byte, so the output may not depend on the input's name.
    fs::copy_file(Input("pic.gra"), beside);
    EXPECT_EQ(p.Run({"convert", beside}).status, 0) << p.label;
    EXPECT_EQ(ReadFileBytes((fs::path(out) / "beside.png").string()), ReadFileBytes(png)) << p.label;
  }
}

TEST_F(SpiHabitsTest, QuietAndVerbose) {
  for (const SpiProgram& p : programs_) {
    const std::string out = Folder(p, "verbose");
    auto r = p.Run({"extract", "-v", "-o", out, Input("game.low")});
    EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
    // Three file lines and one summary line make 4.
    EXPECT_EQ(r.errLines(), 4) << p.label << ": a line per file and the summary: " << r.err;
    EXPECT_TRUE(Contains(r.err, "3 files written to")) << p.label << ": " << r.err;
    // The files of the first run are still there, so everything is skipped. That counts as
    // success, and standard error, which is not a terminal here, stays empty: the summary seen
    // above was due to -v.
    r = p.Run({"extract", "--skip-existing", "-o", out, Input("game.low")});
    EXPECT_EQ(r.status, 0) << p.label;
    EXPECT_EQ(r.err, "") << p.label << ": nothing but errors when standard error is no terminal";
    // Without --skip-existing the same files are now an error. The option stands before the
    // command word here, and it silences progress and summaries but not the reason for a failure.
    r = p.Run({"-q", "extract", "-o", out, Input("game.low")});
    EXPECT_EQ(r.status, 1) << p.label;
    EXPECT_EQ(r.errLines(), 1) << p.label << ": errors still show with -q: " << r.err;
  }
}

// Runs a command line on a pseudo-terminal and gives back all it showed
// and how long it took.
struct OnTerminal {
  // Standard output and standard error together, in the order in which they reached the terminal.
  std::string shown;
  // Stays -1 when the program was ended by a signal instead of exiting.
  int status = -1;
  double seconds = 0;
};

OnTerminal RunOnTerminal(const std::string& line) {
  OnTerminal result;
  int terminal = -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // The shell handles the redirections in the line. If exec fails, _exit ends the child at once,
    // so the copied test program does not go on running.
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  for (bool done = false; !done;) {
    // Asked before reading, so that once the program is seen to have ended there is one more pass
    // for what it wrote last. Waiting for the end of the terminal's output instead could hang
    // while another process still holds the terminal.
    done = waitpid(pid, &status, WNOHANG) == pid;
    pollfd ready{terminal, POLLIN, 0};
    while (poll(&ready, 1, done ? 50 : 20) > 0) {
      char buffer[4096];
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      // A failed read means that the other end is closed, and poll would go on reporting it as
      // ready. Leaving the inner loop lets the outer one check the process again.
      if (n <= 0) break;
      result.shown.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(terminal);
  // Includes the short wait for the last output, so the time is slightly longer than the program's
  // own run and the redraw limit derived from it slightly looser.
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST_F(SpiHabitsTest, OneStatusLineOnATerminalAtMostTenTimesASecond) {
  LowWriter big;
  // With 2000 entries, a status line drawn once per entry would exceed the limit below by far,
  // unless the run took minutes.
  big.AddNumbered(2000, 64);
  WriteFileBytes(Input("big.low"), big.Build());
  for (const SpiProgram& p : programs_) {
    const std::string out = Folder(p, "terminal");
    // Wine keeps the terminal while its server lives: stdout goes to a file,
    // and only the status line and the summary reach the terminal.
    const OnTerminal run = RunOnTerminal(p.CommandLine({"extract", "-o", out, Input("big.low")}) + " </dev/null");
    EXPECT_EQ(run.status, 0) << p.label << ": " << run.shown;
    // Each redraw goes back to the start of the line with a carriage return, so counting those
    // counts redraws. A terminal normally also turns a newline into a carriage return and a
    // newline, which is part of what the extra 8 leaves room for. A run of 1.5 s may show 15 + 8 =
    // 23.
    const std::size_t redraws = static_cast<std::size_t>(std::count(run.shown.begin(), run.shown.end(), '\r'));
    EXPECT_LE(redraws, static_cast<std::size_t>(10 * run.seconds) + 8)
        << p.label << ": " << redraws << " redraws in " << run.seconds << " s";
    EXPECT_TRUE(Contains(run.shown, "/2000] F")) << p.label << ": one line for the run, item of items";
    EXPECT_TRUE(Contains(run.shown, "2000 files written to")) << p.label << ": the summary: " << run.shown.substr(0, 400);
    EXPECT_EQ(FolderEntries(out).size(), 2000u) << p.label;
    // -q: nothing at all on a terminal.
    const OnTerminal quiet =
        RunOnTerminal(p.CommandLine({"-q", "extract", "--force", "-o", out, Input("big.low")}) + " </dev/null");
    EXPECT_EQ(quiet.status, 0) << p.label;
    EXPECT_FALSE(Contains(quiet.shown, "written")) << p.label << ": " << quiet.shown.substr(0, 400);
    EXPECT_FALSE(Contains(quiet.shown, "/2000]")) << p.label;
  }
}

// The README's session runs as written, line by line, in an empty folder,
// with spi and make_samples on the PATH as an install puts them.
TEST(SpiReadme, TheSessionRunsAsWrittenInAnEmptyFolder) {
  const Bytes readme = ReadFileBytes(SPI_README);
  const std::string text(readme.begin(), readme.end());
  // The session, then the round trip in the folder that the session left.
  std::vector<std::string> lines;
  // For each title the text is searched from the beginning, then the first sh block after it is
  // taken. Changing either title in the README makes the ASSERT_ below fail.
  for (const char* block : {"A session to try", "The round trip of a modder"}) {
    const std::size_t session = text.find(block);
    ASSERT_NE(session, std::string::npos) << block;
    // The 6 is the length of the opening fence with its newline, so start is the first character
    // of the first command; end is the closing fence.
    const std::size_t start = text.find("```sh\n", session) + 6, end = text.find("```", start);
    for (std::size_t at = start; at < end;) {
      const std::size_t next = text.find('\n', at);
      // An empty line has next equal to at and is left out; the other lines are kept whole,
      // without their newline.
      if (next > at) lines.push_back(text.substr(at, next - at));
      at = next + 1;
    }
  }
  // Guards against passing for want of anything to run, should the blocks shrink or be cut
  // wrongly.
  ASSERT_GE(lines.size(), 10u);
  TempFolder folder;
  const std::string path = fs::path(AllSpiPrograms().front().path).parent_path().string();
  for (const std::string& line : lines) {
    // Each line gets a bash of its own, so the folder and the PATH are set again each time. Files
    // carry over from line to line, but a variable or a cd in the README would not. The new folder
    // goes in front of the old PATH, so these programs are found before any installed ones.
    const std::string command = "cd " + Quote(folder.path()) + " && export PATH=" + Quote(path) + ":\"$PATH\" && " + line;
    TempFolder scratch;
    const int raw = std::system(("bash -c " + Quote(command) + " >" + Quote(scratch.File("out")) + " 2>&1").c_str());
    // A failing line does not stop the loop, so later lines that need its files may fail after it;
    // the first failure reported is the one to look at.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << line << ":\n" << Text(ReadFileBytes(scratch.File("out")));
  }
  // Exit statuses alone would not show that the session produced anything, so one of its results
  // is looked for by name.
  EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "gallery" / "index.html"));
}

}  // namespace
}  // namespace spi::test
