/*
 * Prepares a private GdkPixbuf and file type setup with the system's own tools, then runs command
 * lines against it by putting an env prefix before them. The constructor's commands already use
 * that prefix, so cache_ and dataHome_ must be set before its body runs. Failures are collected as
 * text in problem_ rather than thrown, so a caller checks problem() before relying on the session.
 */
#include "tests/desktop/desktop_session.h"

#include "tests/support/files.h"

namespace spi::test {

DesktopSession::DesktopSession(const std::string& loader, const std::string& cache, const std::string& dataHome)
    : cache_(cache), dataHome_(dataHome) {
  const CommandResult listed = RunSystemProgram(Quote(SPI_PIXBUF_QUERY_LOADERS) + " " +
                                                Quote(SPI_PIXBUF_MODULE_DIR) + "/*.so " + Quote(loader) +
                                                " >" + Quote(cache));
  if (listed.status != 0) problem_ += "gdk-pixbuf-query-loaders failed: " + listed.err;
  const Bytes text = ReadFileBytes(cache);
  cacheText_.assign(text.begin(), text.end());
  const CommandResult database = RunSystemProgram("update-mime-database " + Quote(dataHome + "/mime"));
  if (database.status != 0) problem_ += "update-mime-database failed: " + database.err;
}

// The result ends in a space, ready for a command. In a pipeline env reaches only the first
// program.
std::string DesktopSession::Environment(bool systemProgram) const {
  std::string env = "env GDK_PIXBUF_MODULE_FILE=" + Quote(cache_) + " XDG_DATA_HOME=" + Quote(dataHome_) +
                    " XDG_DATA_DIRS=/usr/share XDG_CURRENT_DESKTOP=GNOME";
  // Leak checking is switched off by adding to the caller's ASAN_OPTIONS: a=1 becomes
  // a=1:detect_leaks=0, and an unset variable gives detect_leaks=0 alone.
  const std::string runtime = SPI_SANITIZER_RUNTIME;
  // What the system's programs leak is theirs; the loader's leaks show in
  // the tests' own client, which stays checked.
  if (systemProgram && !runtime.empty())
    env += " LD_PRELOAD=" + Quote(runtime) + " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"";
  return env + " ";
}

CommandResult DesktopSession::Run(const std::string& line, const std::string& workingFolder) const {
  return RunShell(Environment(false) + line, workingFolder);
}

CommandResult DesktopSession::RunSystemProgram(const std::string& line, const std::string& workingFolder) const {
  return RunShell(Environment(true) + line, workingFolder);
}

// Both numbers are big-endian, so 00 00 01 40 is 320. Height ends at byte 23, hence the minimum of
// 24 bytes.
std::pair<std::uint32_t, std::uint32_t> PngSize(const Bytes& png) {
  constexpr std::size_t kWidthAt = 16, kHeightAt = 20;  // signature, chunk length and type before them
  if (png.size() < kHeightAt + 4) return {0, 0};
  auto be32 = [&](std::size_t at) {
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 | png[at + 3];
  };
  return {be32(kWidthAt), be32(kHeightAt)};
}

}  // namespace spi::test
