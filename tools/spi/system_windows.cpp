// spi's system contact on Windows: the UTF-16 command line, the console,
// UTF-16 paths, and names in the form each kind of export takes.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/utf16.h"
#include "platform/win32.h"
#include "tools/spi/system.h"

#include <shellapi.h>  // CommandLineToArgvW, which WIN32_LEAN_AND_MEAN leaves out

// The C run-time's own expansion of * and ? stays off: spi expands its file
// arguments itself, once, and never its entry names.
extern "C" {
int _dowildcard = 0;
}

namespace spi::tool {

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  utf::ToUtf16(text, &wide);
  return wide;
}

}  // namespace

bool ProgramArguments(int, char**, std::vector<std::string>* args, int* bad) {
  _setmode(_fileno(stdout), _O_BINARY);  // the same bytes on every system
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return *bad = 0, false;
  args->clear();
  bool ok = true;
  for (int i = 1; i < count && ok; ++i) {
    std::string text;
    ok = utf::ToUtf8(wide[i], utf::Length(wide[i]), &text);
    if (ok) args->push_back(text);
    else *bad = i;
  }
  LocalFree(wide);
  return ok;
}

void WriteText(std::FILE* stream, const std::string& text) {
  HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
    std::fflush(stream);
    const std::wstring wide = Wide(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);  // redirected: UTF-8
}

fs::path FsPath(const std::string& path) { return fs::path(Wide(path)); }

std::string Utf8Path(const fs::path& path) {
  const std::wstring& wide = path.native();
  std::string text;
  utf::ToUtf8(wide.data(), wide.size(), &text);
  return text;
}

std::string ProgramFolder() {
  wchar_t path[32768];
  const DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
  if (length == 0 || length >= sizeof path / sizeof path[0]) return ".";
  return Utf8Path(fs::path(std::wstring(path, length)).parent_path());
}

std::string DefaultPluginFolder() { return ProgramFolder(); }

std::string ReplaceFile(const std::string& from, const std::string& to) {
  // MoveFileExW replaces the entry at `to`, a link included, without following it.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) ? "" : "cannot be written";
}

bool ProgramExpandsWildcards() { return true; }

bool NameForWideExports(const std::string& name, std::wstring* wide) { return utf::ToUtf16(name, wide); }

bool NameForAnsiExports(const std::string& name, std::string* ansi) {
  std::wstring wide;
  if (!utf::ToUtf16(name, &wide)) return false;
  if (wide.empty()) return ansi->clear(), true;
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  ansi->assign(static_cast<std::size_t>(size), '\0');
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), ansi->data(), size,
                      nullptr, &lossy);
  if (lossy) return false;
  // A code page may map a character to one that reads back as another.
  const int back = MultiByteToWideChar(CP_ACP, 0, ansi->data(), size, nullptr, 0);
  std::wstring again(static_cast<std::size_t>(back > 0 ? back : 0), L'\0');
  if (back > 0) MultiByteToWideChar(CP_ACP, 0, ansi->data(), size, again.data(), back);
  return again == wide;
}

bool PrefersWideExports() { return true; }

}  // namespace spi::tool
