// spi's system contact on Windows: the UTF-16 command line, the console,
// UTF-16 paths, file identities, names in the form each kind of export takes,
// and the console's control events.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// The code of the last failed call; errno's meaning where the C run-time
// failed without one (a write to a closed pipe, a full disk).
int LastError() {
  const DWORD code = GetLastError();
  if (code != 0) return static_cast<int>(code);
  if (errno == EPIPE) return ERROR_BROKEN_PIPE;
  if (errno == ENOSPC) return ERROR_DISK_FULL;
  return ERROR_WRITE_FAULT;
}

}  // namespace

bool ProgramArguments(int, char**, std::vector<std::string>* args, int* bad) {
  _setmode(_fileno(stdout), _O_BINARY);  // the same bytes on every system
  _setmode(_fileno(stdin), _O_BINARY);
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

bool WriteText(std::FILE* stream, const char* text, std::size_t size, int* error) {
  HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
    if (std::fflush(stream) != 0) return *error = LastError(), false;
    const std::wstring wide = Wide(std::string(text, size));
    DWORD written = 0;
    if (!WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) ||
        written != wide.size())
      return *error = LastError(), false;
    return true;
  }
  SetLastError(0);
  errno = 0;
  if (std::fwrite(text, 1, size, stream) == size) return true;  // redirected: UTF-8
  *error = LastError();
  return false;
}

bool FlushText(std::FILE* stream, int* error) {
  SetLastError(0);
  errno = 0;
  if (std::fflush(stream) == 0) return true;
  *error = LastError();
  return false;
}

bool BrokenPipe(int error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

std::string SystemErrorWords(int error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "the disk is full";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_WRITE_PROTECT: return "the disk is write-protected";
    case ERROR_PATH_NOT_FOUND: return "no such folder";
    case ERROR_FILENAME_EXCED_RANGE: return "the name is too long";
    case ERROR_INVALID_NAME: return "Windows does not take this name";
    case ERROR_SHARING_VIOLATION: return "another program has it open";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return "the pipe was closed";
    default: return "Windows error " + std::to_string(error);
  }
}

bool ErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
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

bool ProgramExpandsWildcards() { return true; }

bool SlashQuestionAsksForHelp() { return true; }

bool IdentityOf(const std::string& path, bool followLink, FileIdentity* identity) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!known) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// ---- new files

NewFile::~NewFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool NewFile::Create(const std::string& path, bool* exists, int* error) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    *exists = *error == ERROR_FILE_EXISTS || *error == ERROR_ALREADY_EXISTS;
    return false;
  }
  *exists = false;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

bool NewFile::Write(const void* data, std::size_t size, int* error) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const DWORD part = size < (1u << 30) ? static_cast<DWORD>(size) : (1u << 30);
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), at, part, &written, nullptr) || written == 0)
      return *error = static_cast<int>(GetLastError()), false;
    at += written;
    size -= written;
  }
  return true;
}

bool NewFile::Close(int* error) {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  if (!CloseHandle(file)) return *error = static_cast<int>(GetLastError()), false;
  return true;
}

Placed PlaceFile(const std::string& temporary, const std::string& target, bool replace, int* error) {
  // MoveFileExW without MOVEFILE_REPLACE_EXISTING refuses an existing target
  // in the same call that renames; with it, the entry at target (a link
  // included) is replaced, never followed.
  if (MoveFileExW(Wide(temporary).c_str(), Wide(target).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
    return Placed::kDone;
  *error = static_cast<int>(GetLastError());
  return *error == ERROR_ALREADY_EXISTS || *error == ERROR_FILE_EXISTS ? Placed::kExists : Placed::kFailed;
}

void RemoveFile(const std::string& path) { DeleteFileW(Wide(path).c_str()); }

bool RefusesEveryFile(int error) {
  return error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
         error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_DIRECTORY;
}

bool MakeFolders(const std::string& path, int* error) {
  const std::wstring wide = Wide(path);
  // Each prefix that ends at a separator, then the whole path; a drive
  // ("C:") or the start of a UNC path is there already, and refuses.
  DWORD refused = 0;  // why the last prefix that is not there could not be made
  for (std::size_t at = 1; at <= wide.size(); ++at) {
    if (at < wide.size() && wide[at] != L'/' && wide[at] != L'\\') continue;
    if (CreateDirectoryW(wide.substr(0, at).c_str(), nullptr)) continue;
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) refused = code;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return *error = static_cast<int>(refused != 0 ? refused : GetLastError()), false;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return *error = ERROR_DIRECTORY, false;
  return true;
}

// ---- names

std::string StoredName(const std::string& name) {
  std::size_t end = name.size();
  while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
  return name.substr(0, end);
}

int CompareOutputNames(const std::string& a, const std::string& b) {
  const std::wstring x = Wide(StoredName(a)), y = Wide(StoredName(b));
  switch (CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE)) {
    case CSTR_LESS_THAN: return -1;
    case CSTR_GREATER_THAN: return 1;
    default: return 0;
  }
}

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
  std::string back;
  return NameFromAnsiExports(ansi->data(), ansi->size(), &back) && back == name;
}

bool NameFromAnsiExports(const char* name, std::size_t length, std::string* utf8) {
  utf8->clear();
  if (length == 0) return true;
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, static_cast<int>(length), nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, static_cast<int>(length), wide.data(), units);
  return utf::ToUtf8(wide.data(), wide.size(), utf8);
}

bool PrefersWideExports() { return true; }

// ---- the console's control events, and temporaries

namespace {

constexpr int kTemporarySlots = 4;            // spi writes one output at a time
constexpr std::size_t kTemporaryPath = 32768;  // the longest path Windows takes

struct TemporarySlot {
  volatile LONG used;
  wchar_t path[kTemporaryPath];
};
TemporarySlot temporaries[kTemporarySlots];
volatile LONG interruptions = 0;

void RemoveTemporaries() {
  // Opened with FILE_SHARE_DELETE: removed now, or as the process ends if
  // the main thread still has it open.
  for (TemporarySlot& slot : temporaries)
    if (slot.used) DeleteFileW(slot.path);
}

// Runs on a thread of its own that Windows starts for each event.
BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // The first lets the command stop at its next step and clean up after
      // itself; a second one does not wait for that.
      if (InterlockedIncrement(&interruptions) > 1) {
        RemoveTemporaries();
        ExitProcess(130);
      }
      return TRUE;
    default:  // the console closes, the user logs off, the system shuts down
      RemoveTemporaries();
      return FALSE;  // Windows then ends the process
  }
}

}  // namespace

void CatchSignals() { SetConsoleCtrlHandler(OnControl, TRUE); }

bool Interrupted() { return interruptions != 0; }

void EndNow(int status) {
  RemoveTemporaries();
  ExitProcess(static_cast<UINT>(status));
}

bool RegisterTemporary(const std::string& path, int* slot) {
  const std::wstring wide = Wide(path);
  if (wide.size() >= kTemporaryPath) return false;
  for (int i = 0; i < kTemporarySlots; ++i) {
    if (temporaries[i].used) continue;
    std::memcpy(temporaries[i].path, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    InterlockedExchange(&temporaries[i].used, 1);  // a full barrier: the path is whole before the slot counts
    *slot = i;
    return true;
  }
  return false;
}

void ForgetTemporary(int slot) {
  if (slot >= 0 && slot < kTemporarySlots) InterlockedExchange(&temporaries[slot].used, 0);
}

}  // namespace spi::tool
