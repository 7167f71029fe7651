// Files, over POSIX descriptors: handles of our own that name them, and the
// Win32 calls on them with the behaviour the plug-ins and hosts rely on.
#define SPI_KERNEL32_BUILDING 1
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/internal.h"
#include "platform/utf16.h"

namespace spi::posix {

DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace spi::posix

using namespace spi::posix;

namespace {

thread_local DWORD lastErrorValue = NO_ERROR;

// Handle values are 4, 8, 12, ... like kernel handles, and stay below 0x10000.
constexpr unsigned kMaxHandles = 0xFFFF / 4 - 1;

// An open file: its descriptor, which file it is (device and inode, whatever
// the path said), and the access and sharing it was opened with.
struct OpenFile {
  int fd = -1;  // -1 when the slot is free
  dev_t device = 0;
  ino_t inode = 0;
  DWORD access = 0;
  DWORD share = 0;
};

struct HandleTable {
  std::vector<OpenFile> files;  // index i is handle 4 * (i + 1)
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

HANDLE ToHandle(std::size_t index) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(4 * (index + 1))); }

// The slot of a handle, or the table's size. Call under KernelLock().
std::size_t SlotOf(HANDLE handle) {
  const auto& files = Handles().files;
  const auto value = reinterpret_cast<ULONG_PTR>(handle);
  if (value == 0 || value % 4 != 0 || value / 4 - 1 >= files.size()) return files.size();
  return value / 4 - 1;
}

// The descriptor behind a handle, or -1.
int Descriptor(HANDLE handle) {
  std::lock_guard<std::mutex> guard(KernelLock());
  const std::size_t slot = SlotOf(handle);
  return slot < Handles().files.size() ? Handles().files[slot].fd : -1;
}

// A new handle for an open file. Call under KernelLock().
HANDLE AddHandle(const OpenFile& file) {
  auto& files = Handles().files;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i].fd < 0) {
      files[i] = file;
      return ToHandle(i);
    }
  if (files.size() >= kMaxHandles) return INVALID_HANDLE_VALUE;
  files.push_back(file);
  return ToHandle(files.size() - 1);
}

int RemoveHandle(HANDLE handle) {
  std::lock_guard<std::mutex> guard(KernelLock());
  const std::size_t slot = SlotOf(handle);
  if (slot >= Handles().files.size()) return -1;
  const int fd = Handles().files[slot].fd;
  Handles().files[slot] = OpenFile{};
  return fd;
}

// Windows lets a file be opened again only when the new access is shared by
// every handle open on it and every open handle's access is shared by the
// new one. Enforced within this process. Call under KernelLock().
bool SharingAllows(const struct stat& st, DWORD access, DWORD share) {
  for (const OpenFile& open : Handles().files) {
    if (open.fd < 0 || open.device != st.st_dev || open.inode != st.st_ino) continue;
    if ((access & GENERIC_READ) && !(open.share & FILE_SHARE_READ)) return false;
    if ((access & GENERIC_WRITE) && !(open.share & FILE_SHARE_WRITE)) return false;
    if ((open.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
    if ((open.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
  }
  return true;
}

// A missing file is ERROR_FILE_NOT_FOUND, a missing folder on the way to it
// ERROR_PATH_NOT_FOUND, as Windows tells them apart.
DWORD MissingError(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  std::string folder = path.substr(0, slash);
  return (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

int OpenFlags(DWORD access, DWORD disposition, bool* ok) {
  int flags = O_CLOEXEC;
  bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  *ok = true;
  switch (disposition) {
    case CREATE_NEW: return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
    case OPEN_EXISTING: return flags;
    case OPEN_ALWAYS: return flags | O_CREAT;
    case TRUNCATE_EXISTING: return flags | O_TRUNC;
    default: *ok = false; return flags;
  }
}

}  // namespace

namespace {

// CreateFileA's and CreateFileW's work, on a name of bytes (UTF-8 on Linux).
HANDLE OpenUtf8(const char* name, DWORD access, DWORD share, DWORD disposition) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  bool known = false;
  int flags = OpenFlags(access, disposition, &known);
  if (!known) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The sharing check, the open (which may cut the file) and the new handle
  // are one step for every other thread of the process.
  std::lock_guard<std::mutex> guard(KernelLock());
  struct stat before;
  bool existed = stat(path.c_str(), &before) == 0;
  if (existed && S_ISDIR(before.st_mode)) {  // Windows opens no folder as a file
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && !SharingAllows(before, access, share)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  OpenFile file;
  file.fd = open(path.c_str(), flags, 0666);
  struct stat opened;
  if (file.fd < 0 || fstat(file.fd, &opened) != 0) {
    SetLastError(errno == ENOENT ? MissingError(path) : ErrorFromErrno(errno));
    if (file.fd >= 0) close(file.fd);
    return INVALID_HANDLE_VALUE;
  }
  file.device = opened.st_dev;
  file.inode = opened.st_ino;
  file.access = access;
  file.share = share;
  HANDLE handle = AddHandle(file);
  if (handle == INVALID_HANDLE_VALUE) {
    close(file.fd);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  // Creating dispositions report an existing file through the last error.
  bool creates = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  SetLastError(creates && existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return handle;
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void*, DWORD disposition, DWORD, HANDLE) {
  if (FailsByFault(kCallCreateFileA)) return INVALID_HANDLE_VALUE;
  return OpenUtf8(name, access, share, disposition);
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void*, DWORD disposition, DWORD, HANDLE) {
  if (FailsByFault(kCallCreateFileW)) return INVALID_HANDLE_VALUE;
  std::string utf8;
  if (name != nullptr && !spi::utf::ToUtf8(name, spi::utf::Length(name), &utf8)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return OpenUtf8(name == nullptr ? nullptr : utf8.c_str(), access, share, disposition);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD got, void*) {
  if (got) *got = 0;
  if (FailsByFault(kCallReadFile)) return FALSE;
  int fd = Descriptor(file);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  DWORD total = 0;
  while (total < count) {
    ssize_t n = read(fd, out + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(ErrorFromErrno(errno));
      if (got) *got = total;
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with what there was
    total += static_cast<DWORD>(n);
  }
  if (got) *got = total;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, void*) {
  if (written) *written = 0;
  const FaultHit fault = CountCall(kCallWriteFile);
  if (fault.Fails()) {
    SetLastError(fault.error);
    return FALSE;
  }
  if (fault.hit && fault.kind == kFaultShortWrite && count > 0) --count;
  int fd = Descriptor(file);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const auto* in = static_cast<const unsigned char*>(buffer);
  DWORD total = 0;
  while (total < count) {
    ssize_t n = write(fd, in + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetLastError(n < 0 ? ErrorFromErrno(errno) : ERROR_WRITE_FAULT);
      if (written) *written = total;
      return FALSE;
    }
    total += static_cast<DWORD>(n);
  }
  if (written) *written = total;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  if (FailsByFault(kCallSetFilePointer)) return INVALID_SET_FILE_POINTER;
  int fd = Descriptor(file);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high part the distance is a signed 32-bit number.
  long long move = distanceHigh ? (static_cast<long long>(*distanceHigh) << 32) | static_cast<DWORD>(distance)
                                : static_cast<long long>(distance);
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  off_t base = whence == SEEK_SET ? 0 : lseek(fd, 0, whence);
  if (base < 0 || base + move < 0) {  // Windows refuses a position before the start
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  off_t now = lseek(fd, static_cast<off_t>(base + move), SEEK_SET);
  if (now < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<unsigned long long>(now) >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(now);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  if (FailsByFault(kCallGetFileSize)) return INVALID_FILE_SIZE;
  int fd = Descriptor(file);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  unsigned long long size = static_cast<unsigned long long>(st.st_size);
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(size);
}

BOOL CloseHandle(HANDLE object) {
  const FaultHit fault = CountCall(kCallCloseHandle);  // a failing close still closes
  int fd = RemoveHandle(object);
  if (fd >= 0) close(fd);
  if (fault.Fails()) {
    SetLastError(fault.error);
    return FALSE;
  }
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD GetLastError() { return lastErrorValue; }
void SetLastError(DWORD value) { lastErrorValue = value; }

unsigned PlatformOpenHandles() {
  std::lock_guard<std::mutex> guard(KernelLock());
  unsigned open = 0;
  for (const OpenFile& file : Handles().files) open += file.fd >= 0;
  return open;
}
