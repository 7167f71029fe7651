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

struct HandleTable {
  std::vector<int> fds;  // index i is handle 4 * (i + 1); -1 when free
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

HANDLE ToHandle(std::size_t index) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(4 * (index + 1))); }

// The descriptor behind a handle, or -1.
int Descriptor(HANDLE handle) {
  ULONG_PTR value = reinterpret_cast<ULONG_PTR>(handle);
  if (value == 0 || value % 4 != 0) return -1;
  std::size_t index = value / 4 - 1;
  std::lock_guard<std::mutex> guard(KernelLock());
  auto& fds = Handles().fds;
  return index < fds.size() ? fds[index] : -1;
}

HANDLE AddHandle(int fd) {
  std::lock_guard<std::mutex> guard(KernelLock());
  auto& fds = Handles().fds;
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i] < 0) {
      fds[i] = fd;
      return ToHandle(i);
    }
  if (fds.size() >= kMaxHandles) return INVALID_HANDLE_VALUE;
  fds.push_back(fd);
  return ToHandle(fds.size() - 1);
}

int RemoveHandle(HANDLE handle) {
  ULONG_PTR value = reinterpret_cast<ULONG_PTR>(handle);
  if (value == 0 || value % 4 != 0) return -1;
  std::size_t index = value / 4 - 1;
  std::lock_guard<std::mutex> guard(KernelLock());
  auto& fds = Handles().fds;
  if (index >= fds.size()) return -1;
  int fd = fds[index];
  fds[index] = -1;
  return fd;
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

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
  if (FailsByFault(kCallCreateFileA)) return INVALID_HANDLE_VALUE;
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
  struct stat before;
  bool existed = stat(path.c_str(), &before) == 0;
  if (existed && S_ISDIR(before.st_mode)) {  // Windows opens no folder as a file
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    SetLastError(errno == ENOENT ? MissingError(path) : ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = AddHandle(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    close(fd);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  // Creating dispositions report an existing file through the last error.
  bool creates = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  SetLastError(creates && existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return handle;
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
  for (int fd : Handles().fds) open += fd >= 0;
  return open;
}
