// spi's system contact natively: arguments, paths and names are the bytes
// the system gives (UTF-8 on Linux), and they reach the modules unchanged.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/ascii.h"
#include "platform/utf16.h"
#include "tools/spi/plugin_host.h"
#include "tools/spi/system.h"

namespace spi::tool {

namespace fs = std::filesystem;

bool ProgramArguments(int argc, char** argv, std::vector<std::string>* args, int*) {
  args->assign(argv + 1, argv + argc);
  return true;
}

void WriteText(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

fs::path FsPath(const std::string& path) { return fs::path(path); }
std::string Utf8Path(const fs::path& path) { return path.string(); }

std::string ProgramFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

namespace {

// Where `cmake --install` puts the modules, seen from the program's folder
// (the install rules of the top-level CMakeLists.txt).
constexpr char kInstalledModuleFolder[] = "../lib/ostrel-vanrik";

bool IsModuleName(const std::string& name) {
  const std::size_t suffix = std::strlen(ModuleSuffix());
  return name.size() > suffix && EqualIgnoringAsciiCase(name.c_str() + (name.size() - suffix), ModuleSuffix());
}

bool HoldsModule(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file(error) && IsModuleName(entry.path().filename().string())) return true;
  return false;
}

}  // namespace

std::string DefaultPluginFolder() {
  const fs::path own = ProgramFolder();
  if (HoldsModule(own)) return own.string();
  std::error_code error;
  const fs::path installed = (own / kInstalledModuleFolder).lexically_normal();
  return fs::is_directory(installed, error) ? installed.string() : own.string();
}

std::string ReplaceFile(const std::string& from, const std::string& to) {
  // rename(2) replaces the directory entry at `to`, a link included, in one step.
  return std::rename(from.c_str(), to.c_str()) == 0 ? "" : "cannot be written";
}

bool ProgramExpandsWildcards() { return false; }

bool NameForWideExports(const std::string& name, std::basic_string<WideChar>* wide) {
  return utf::ToUtf16(name, wide);
}

bool NameForAnsiExports(const std::string& name, std::string* ansi) {
  *ansi = name;
  return true;
}

bool PrefersWideExports() { return false; }

}  // namespace spi::tool
