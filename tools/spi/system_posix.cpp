// spi's system contact natively: arguments, paths and names are the bytes
// the system gives (UTF-8 on Linux), and they reach the modules unchanged.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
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

bool WriteText(std::FILE* stream, const char* text, std::size_t size, int* error) {
  errno = 0;
  if (std::fwrite(text, 1, size, stream) == size) return true;
  *error = errno != 0 ? errno : EIO;
  return false;
}

bool FlushText(std::FILE* stream, int* error) {
  errno = 0;
  if (std::fflush(stream) == 0) return true;
  *error = errno != 0 ? errno : EIO;
  return false;
}

bool BrokenPipe(int error) { return error == EPIPE; }

std::string SystemErrorWords(int error) {
  switch (error) {
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "the file is larger than this system allows";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "the file system is read-only";
    case ENOENT: return "no such folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case EISDIR: return "is a folder";
    case ENAMETOOLONG: return "the name is too long";
    case EIO: return "input/output error";
    case EPIPE: return "the pipe was closed";
    default: return std::strerror(error);
  }
}

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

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

bool ProgramExpandsWildcards() { return false; }

bool SlashQuestionAsksForHelp() { return false; }

bool IdentityOf(const std::string& path, bool followLink, FileIdentity* identity) {
  struct stat s;
  if ((followLink ? stat(path.c_str(), &s) : lstat(path.c_str(), &s)) != 0) return false;
  identity->volume = static_cast<std::uint64_t>(s.st_dev);
  identity->index = static_cast<std::uint64_t>(s.st_ino);
  return true;
}

// ---- new files

NewFile::~NewFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool NewFile::Create(const std::string& path, bool* exists, int* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  *exists = fd < 0 && errno == EEXIST;
  if (fd < 0) return *error = errno, false;
  handle_ = fd;
  return true;
}

bool NewFile::Write(const void* data, std::size_t size, int* error) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // At most 1 GiB a call: some systems take no more in one write.
    const ssize_t n = write(static_cast<int>(handle_), at, size < (1u << 30) ? size : (1u << 30));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return *error = n < 0 ? errno : EIO, false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool NewFile::Close(int* error) {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (close(fd) != 0 && errno != EINTR) return *error = errno, false;
  return true;
}

namespace {

// How PlaceFile keeps an existing target, in the order it tries them: one
// rename that refuses an existing target; a hard link, which refuses one
// too, and the removal of the temporary name; and where the file system has
// neither (vfat), the target's name reserved by an exclusive create and the
// temporary renamed over that reservation. SPI_TEST_PLACE_FILE=link or
// =reserve starts further down, so that the tests reach each way.
enum class Way { kRenameNoReplace, kLink, kReserve };

Way FirstWay() {
  static const Way first = [] {
    const char* value = std::getenv("SPI_TEST_PLACE_FILE");
    if (value != nullptr && std::strcmp(value, "link") == 0) return Way::kLink;
    if (value != nullptr && std::strcmp(value, "reserve") == 0) return Way::kReserve;
    return Way::kRenameNoReplace;
  }();
  return first;
}

// The file system does not offer this way: try the next.
bool NotOffered(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM; }

}  // namespace

Placed PlaceFile(const std::string& temporary, const std::string& target, bool replace, int* error) {
  const char* from = temporary.c_str();
  const char* to = target.c_str();
  if (replace) {
    // rename(2) replaces the directory entry at `to`, a link included, in one step.
    if (std::rename(from, to) == 0) return Placed::kDone;
    return *error = errno, Placed::kFailed;
  }
  const Way first = FirstWay();
  if (first == Way::kRenameNoReplace) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return Placed::kDone;
    if (errno == EEXIST) return Placed::kExists;
    if (!NotOffered(errno)) return *error = errno, Placed::kFailed;
  }
  if (first != Way::kReserve) {
    if (link(from, to) == 0) {
      unlink(from);
      return Placed::kDone;
    }
    if (errno == EEXIST) return Placed::kExists;
    if (!NotOffered(errno)) return *error = errno, Placed::kFailed;
  }
  const int reserved = open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (reserved < 0) return errno == EEXIST ? Placed::kExists : (*error = errno, Placed::kFailed);
  close(reserved);
  if (std::rename(from, to) == 0) return Placed::kDone;
  *error = errno;
  unlink(to);  // the empty reservation is spi's own
  return Placed::kFailed;
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

bool RefusesEveryFile(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == EROFS ||
         error == ENOSPC || error == EDQUOT;
}

bool MakeFolders(const std::string& path, int* error) {
  // Each prefix that ends at a separator, then the whole path.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), 0777) == 0 || errno == EEXIST) continue;
    return *error = errno, false;
  }
  struct stat s;
  if (stat(path.c_str(), &s) != 0 || !S_ISDIR(s.st_mode)) return *error = ENOTDIR, false;
  return true;
}

// ---- names

std::string StoredName(const std::string& name) { return name; }

int CompareOutputNames(const std::string& a, const std::string& b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(FoldAscii(a[i])), y = static_cast<unsigned char>(FoldAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool NameForWideExports(const std::string& name, std::basic_string<WideChar>* wide) {
  return utf::ToUtf16(name, wide);
}

bool NameForAnsiExports(const std::string& name, std::string* ansi) {
  *ansi = name;
  return true;
}

bool NameFromAnsiExports(const char* name, std::size_t length, std::string* utf8) {
  utf8->assign(name, length);
  std::u16string check;
  return utf::ToUtf16(*utf8, &check);  // valid UTF-8, or not text this system can name
}

bool PrefersWideExports() { return false; }

// ---- signals and temporaries

namespace {

constexpr int kTemporarySlots = 4;            // spi writes one output at a time
constexpr std::size_t kTemporaryPath = 4096;  // PATH_MAX on Linux

struct TemporarySlot {
  volatile sig_atomic_t used;
  char path[kTemporaryPath];
};
TemporarySlot temporaries[kTemporarySlots];
volatile sig_atomic_t interruptions = 0;

void RemoveTemporaries() {
  for (TemporarySlot& slot : temporaries)
    if (slot.used) unlink(slot.path);
}

extern "C" void OnEndingSignal(int signal) {
  RemoveTemporaries();
  _exit(128 + signal);
}

extern "C" void OnInterrupt(int signal) {
  // The first Ctrl-C lets the command stop at its next step and clean up
  // after itself; a second one does not wait for that.
  if (interruptions++ > 0) OnEndingSignal(signal);
}

void Catch(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);  // no handler runs inside another
  sigaction(signal, &action, nullptr);
}

}  // namespace

void CatchSignals() {
  Catch(SIGINT, OnInterrupt);
  for (int signal : {SIGTERM, SIGHUP, SIGPIPE}) Catch(signal, OnEndingSignal);
}

bool Interrupted() { return interruptions != 0; }

void EndNow(int status) {
  RemoveTemporaries();
  _exit(status);
}

bool RegisterTemporary(const std::string& path, int* slot) {
  if (path.size() >= kTemporaryPath) return false;
  for (int i = 0; i < kTemporarySlots; ++i) {
    if (temporaries[i].used) continue;
    std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the path is whole before the slot counts
    temporaries[i].used = 1;
    *slot = i;
    return true;
  }
  return false;
}

void ForgetTemporary(int slot) {
  if (slot >= 0 && slot < kTemporarySlots) temporaries[slot].used = 0;
}

}  // namespace spi::tool
