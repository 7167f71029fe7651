// Runs spi as a user does, natively or under Wine, and collects what it says.
#pragma once

#include <string>
#include <vector>

namespace spi::test {

struct CommandResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out, err;
  int errLines() const;
};

// An spi program: the native one or spi.exe of a Windows build.
struct SpiProgram {
  std::string label;  // native, win32, win64
  std::string path;
  std::string winePrefix;  // empty natively

  // env: further VARIABLE=value settings for the program.
  CommandResult Run(const std::vector<std::string>& args, const std::string& workingFolder = "",
                    const std::vector<std::string>& env = {}) const;
  // The command line that Run would use, for starting it by other means.
  std::string CommandLine(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const;
  // The folder of the program's own plug-in fixtures (fake-plugin/, ansi-only/).
  std::string BuildFolder() const;
};

std::vector<SpiProgram> AllSpiPrograms();

// Now and then, on a busy machine, Wine cannot lay out a new process's
// address space (the page of its shared user data is taken) and ends it
// before the program starts, saying so on its "virtual" channel (and, on
// standard output, that the application could not be started). Such a
// start ran nothing of the program's: Run starts it again, and so do tests
// that start programs by other means, when its standard error says so.
bool WineDidNotStart(const std::string& err);

// Quotes a text for sh.
std::string Quote(const std::string& text);
// Runs a shell command line (in workingFolder, when given) with its input
// from /dev/null, and collects its status and output.
CommandResult RunShell(const std::string& line, const std::string& workingFolder = "");

}  // namespace spi::test
