// A desktop of the test's own, made the way a user installs the GRA loader:
// a loaders.cache written by gdk-pixbuf-query-loaders (the system's loaders
// and ours) and a file type database written by update-mime-database from the
// packages under DATA_HOME/mime/packages. Commands run in an environment that
// points GdkPixbuf's clients and the file type queries there, beside the
// system's own types (/usr/share: freedesktop.org's *.gra included).
//
// Under the sanitize build the loader carries the sanitizers' calls but the
// system's programs do not carry their run-time: those programs get it
// preloaded, so that a fault in the loader stops them with a report (their
// own leaks are not reported).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "tests/support/files.h"
#include "tests/tools/run_command.h"

namespace spi::test {

class DesktopSession {
 public:
  // loader: the .so; cache: the loaders.cache to write; dataHome: the folder
  // whose mime/packages hold the file type packages.
  DesktopSession(const std::string& loader, const std::string& cache, const std::string& dataHome);

  // What went wrong while making the cache or the database; "" when nothing.
  const std::string& problem() const { return problem_; }
  const std::string& cacheText() const { return cacheText_; }

  // Runs a command line in the session's environment. A system program (not
  // built with the sanitizers) gets their run-time preloaded.
  CommandResult Run(const std::string& line, const std::string& workingFolder = "") const;
  CommandResult RunSystemProgram(const std::string& line, const std::string& workingFolder = "") const;

 private:
  std::string Environment(bool systemProgram) const;

  std::string cache_, dataHome_;
  std::string problem_, cacheText_;
};

// Width and height from a PNG's header chunk; 0 x 0 when it has none.
std::pair<std::uint32_t, std::uint32_t> PngSize(const Bytes& png);

}  // namespace spi::test
