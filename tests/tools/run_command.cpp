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

namespace {

std::string Quote(const std::string& text) { return ShellQuote(text); }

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

std::string SpiProgram::CommandLine(const std::vector<std::string>& args) const {
  std::string line;
  if (!winePrefix.empty())
    line = "env -u WINEPATH WINEPREFIX=" + Quote(winePrefix) + " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine ";
  line += Quote(path);
  for (const std::string& a : args) line += " " + Quote(a);
  return line;
}

CommandResult SpiProgram::Run(const std::vector<std::string>& args, const std::string& workingFolder) const {
  return RunShell(CommandLine(args), workingFolder);
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandResult RunShell(const std::string& command, const std::string& workingFolder) {
  TempFolder scratch;
  const std::string out = scratch.File("out"), err = scratch.File("err");
  std::string line = "{ " + command + "; } >" + Quote(out) + " 2>" + Quote(err) + " </dev/null";
  if (!workingFolder.empty()) line = "cd " + Quote(workingFolder) + " && " + line;
  CommandResult result;
  int raw = std::system(line.c_str());
  result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = Slurp(out);
  result.err = Slurp(err);
  return result;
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
