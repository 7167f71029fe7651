/*
 * Turns argument lists into one line for sh, runs it with std::system and reads the output back
 * from files in a temporary folder. SpiProgram::Run and RunShell both end in Collect. A non-empty
 * winePrefix sends the line through wine and lets Run repeat a start that failed in Wine itself.
 */
#include "tests/tools/run_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/files.h"

namespace spi::test {

namespace fs = std::filesystem;

// Within single quotes sh gives only the quote itself a meaning, so each one closes the text, adds
// an escaped quote and reopens: it's becomes 'it'\''s'. Empty text becomes '', which still counts
// as an argument.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int CommandResult::errLines() const {
  int lines = 0;
  for (char c : err) lines += c == '\n';
  return lines;
}

std::string SpiProgram::CommandLine(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
  std::string line = winePrefix.empty() ? "env " : "env -u WINEPATH ";
  // sh does not take a quoted NAME=value word as an assignment, so env has to be the command that
  // reads them.
  for (const std::string& e : env) line += Quote(e) + " ";
  if (!winePrefix.empty())
    line += "WINEPREFIX=" + Quote(winePrefix) + " WINEDEBUG=-all,err+virtual WINEDLLOVERRIDES=mscoree,mshtml= wine ";
  line += Quote(path);
  for (const std::string& a : args) line += " " + Quote(a);
  return line;
}

std::string SpiProgram::BuildFolder() const { return fs::path(path).parent_path().string(); }

namespace {

// Runs `command` with its output into files and its input from /dev/null.
CommandResult Collect(const std::string& command, const std::string& workingFolder) {
  TempFolder scratch;
  const std::string out = scratch.File("out"), err = scratch.File("err");
  std::string line = command + " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null";
  // When cd fails, the command never runs, its output files are not created and Slurp returns
  // empty texts.
  if (!workingFolder.empty()) line = "cd " + Quote(workingFolder) + " && " + line;
  CommandResult result;
  int raw = std::system(line.c_str());
  result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = Slurp(out);
  result.err = Slurp(err);
  return result;
}

constexpr int kWineStartTries = 4;

}  // namespace

bool WineDidNotStart(const std::string& err) { return err.find("err:virtual:virtual_alloc_first_teb") != std::string::npos; }

CommandResult SpiProgram::Run(const std::vector<std::string>& args, const std::string& workingFolder,
                              const std::vector<std::string>& env) const {
  CommandResult result = Collect(CommandLine(args, env), workingFolder);
  // tries counts the run already made, so 4 is the total, not the number of repeats.
  for (int tries = 1; !winePrefix.empty() && WineDidNotStart(result.err) && tries < kWineStartTries; ++tries)
    result = Collect(CommandLine(args, env), workingFolder);
  return result;
}

CommandResult RunShell(const std::string& command, const std::string& workingFolder) {
  // The braces put a whole list under Collect's redirections; without them, "a; b" would send only
  // b's output to the files.
  return Collect("{ " + command + "; }", workingFolder);
}

std::vector<SpiProgram> AllSpiPrograms() {
  const fs::path win32 = fs::path(SPI_WIN32_SPI).parent_path(), win64 = fs::path(SPI_WIN64_SPI).parent_path();
  return {
      {"native", SPI_NATIVE_SPI, ""},
      {"win32", SPI_WIN32_SPI, (win32 / "wineprefix").string()},
      {"win64", SPI_WIN64_SPI, (win64 / "wineprefix").string()},
  };
}

}  // namespace spi::test
