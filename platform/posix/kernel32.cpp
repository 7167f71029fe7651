// kernel32 over POSIX: the Win32 calls that the plug-ins and their hosts use,
// with the behaviour they rely on, plus the test controls of platform_control.h.
//
// One shared library serves every module and host of a process, as kernel32
// does on Windows, so a host can lock, size and free a block that a module
// allocated, and a test sees every call that a module makes.
#define SPI_KERNEL32_BUILDING 1
#include "platform/posix/platform_control.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Serves the Win32 file, local-memory and module calls from POSIX, and lets tests count the file
// and memory calls and make a chosen one fail. Most of those calls first pass through Count, then
// turn a handle into a descriptor or block through a table, do the work, and report failure
// through the last error. That value is per thread, while the injector, handle table and block map
// are shared by the process and guarded by one mutex. The mutex is not recursive, so Count,
// Descriptor, AddHandle and RemoveHandle, which take it themselves, must not be called with it
// held.
thread_local DWORD lastErrorValue = NO_ERROR;

std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

// ---- call counts and injected faults ----

// The trace is for sweeps over single calls; it stops growing past this.
constexpr std::size_t kTraceLimit = 1 << 20;

struct Injector {
  unsigned counts[kPlatformCallKinds] = {};
  // Call kinds in the order they were made, which PlatformCallAt reads back by index.
  std::vector<int> trace;
  bool armed = false;
  int call = kCallAny;
  // Matching calls still to come up to and including the one that is hit; meaningful only while
  // armed.
  unsigned remaining = 0;
  DWORD error = 0;
  int kind = kFaultFail;
  bool fired = false;
  // Blocks not asked to be zeroed are filled with a pattern, so code that relies on fresh memory
  // being zero shows itself.
  bool poison = true;
  // Largest single request LocalAlloc grants, in bytes; 0 means no limit. It does not bound the
  // total.
  SIZE_T allocationLimit = 0;
};

Injector& State() {
  static Injector injector;
  return injector;
}

// Counts a call and tells whether an armed fault hits it, and how.
bool Count(int call, int* kind, DWORD* error) {
  std::lock_guard<std::mutex> guard(Lock());
  Injector& s = State();
  // Every call is counted, hit or not, so the counts do not depend on whether a fault is armed.
  // The kind is used as an index unchecked and must lie in 0 to kPlatformCallKinds - 1; kCallAny
  // is only for arming and queries.
  ++s.counts[call];
  if (s.trace.size() < kTraceLimit) s.trace.push_back(call);
  if (!s.armed || (s.call != kCallAny && s.call != call)) return false;
  // Armed with nth = 3, the counter goes 3, 2, 1, 0 over matching calls and the third one is hit.
  // Calls of another kind returned above and do not use it up.
  if (--s.remaining != 0) return false;
  // A fault hits once; later calls run normally until PlatformInjectFault arms another. The
  // outputs are written only on a hit, so callers initialise theirs.
  s.armed = false;
  s.fired = true;
  *kind = s.kind;
  *error = s.error;
  return true;
}

bool Faulted(int call, DWORD* error) {
  int kind = kFaultFail;
  // Only a fault of kind kFaultFail makes the call fail. Another kind landing here is still used
  // up and marked as fired, but the call goes on as usual.
  return Count(call, &kind, error) && kind == kFaultFail;
}

// ---- file handles ----

// Handle values are 4, 8, 12, ... like kernel handles, and stay below 0x10000.
constexpr unsigned kMaxHandles = 0xFFFF / 4 - 1;

struct HandleTable {
  std::vector<int> fds;  // index i is handle 4 * (i + 1); -1 when free
};

// Created on first use, so a call made during another module's static initialisation finds the
// table ready.
HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// Index 0 becomes handle 4 and index 2 becomes 12. Starting at 4 keeps null from ever being a
// valid handle.
HANDLE ToHandle(std::size_t index) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(4 * (index + 1))); }

// The descriptor behind a handle, or -1.
int Descriptor(HANDLE handle) {
  ULONG_PTR value = reinterpret_cast<ULONG_PTR>(handle);
  // The multiple-of-4 test also turns away INVALID_HANDLE_VALUE, whose bits are all set.
  if (value == 0 || value % 4 != 0) return -1;
  std::size_t index = value / 4 - 1;
  std::lock_guard<std::mutex> guard(Lock());
  auto& fds = Handles().fds;
  // The lock ends with this return, so the read or write that follows does not hold up other
  // threads' calls.
  return index < fds.size() ? fds[index] : -1;
}

HANDLE AddHandle(int fd) {
  std::lock_guard<std::mutex> guard(Lock());
  auto& fds = Handles().fds;
  // The lowest free slot is taken first, so a closed handle's value soon names another file, and a
  // stale copy of it may then reach that file.
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i] < 0) {
      fds[i] = fd;
      return ToHandle(i);
    }
  // The limit is 65535 / 4 - 1 = 16382 slots, so the highest handle is 4 * 16382 = 65528. The
  // descriptor still belongs to the caller, which must close it on this failure.
  if (fds.size() >= kMaxHandles) return INVALID_HANDLE_VALUE;
  fds.push_back(fd);
  return ToHandle(fds.size() - 1);
}

int RemoveHandle(HANDLE handle) {
  ULONG_PTR value = reinterpret_cast<ULONG_PTR>(handle);
  if (value == 0 || value % 4 != 0) return -1;
  std::size_t index = value / 4 - 1;
  std::lock_guard<std::mutex> guard(Lock());
  auto& fds = Handles().fds;
  if (index >= fds.size()) return -1;
  int fd = fds[index];
  // Fetching the descriptor and freeing the slot happen under one lock, so of two threads closing
  // the same handle only one gets the descriptor; the other gets -1.
  fds[index] = -1;
  return fd;
}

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

// A missing file is ERROR_FILE_NOT_FOUND, a missing folder on the way to it
// ERROR_PATH_NOT_FOUND, as Windows tells them apart.
DWORD MissingError(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  // With no slash the folder is the current one, and with the only slash in front it is the root;
  // both are taken to exist.
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  std::string folder = path.substr(0, slash);
  // For "a/b/c.gra" the folder tested is "a/b". A plain file standing in the folder's place also
  // counts as a missing path.
  return (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

int OpenFlags(DWORD access, DWORD disposition, bool* ok) {
  // Close-on-exec keeps these descriptors out of programs the process starts.
  int flags = O_CLOEXEC;
  bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  // Access with neither generic bit set opens for reading, since POSIX has no mode for opening
  // without access.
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

// ---- local memory ----

struct Block {
  SIZE_T size;
  unsigned locks;
  bool moveable;
  unsigned char* data;
};

std::unordered_map<HLOCAL, Block>& Blocks() {
  static std::unordered_map<HLOCAL, Block> blocks;
  return blocks;
}

// Looks a handle up; null when it names no live block. Call under Lock().
Block* FindBlock(HLOCAL handle) {
  // The pointer returned stays valid until the block is erased, which LocalFree may do on any
  // thread; hence the lock must be held for as long as it is used.
  auto& blocks = Blocks();
  auto it = blocks.find(handle);
  return it == blocks.end() ? nullptr : &it->second;
}

}  // namespace

// ---- files ----

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
  // The fault is tested before the arguments, so an injected failure touches no file and even a
  // call with a bad name is counted.
  DWORD error = 0;
  if (Faulted(kCallCreateFileA, &error)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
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
  // Taken before the open, because a creating open would make the file exist and the answer below
  // would always be yes.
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
  // From here the table owns the descriptor, and CloseHandle is what closes it.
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
  // Cleared first, so the caller sees 0 bytes on every early failure.
  if (got) *got = 0;
  DWORD error = 0;
  if (Faulted(kCallReadFile, &error)) {
    SetLastError(error);
    return FALSE;
  }
  int fd = Descriptor(file);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  DWORD total = 0;
  while (total < count) {
    ssize_t n = read(fd, out + total, count - total);
    // A signal that interrupts the read before any byte arrived is no failure; the read is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(ErrorFromErrno(errno));
      // Bytes read before the error are still reported, as the file position has moved past them.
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
  int kind = kFaultFail;
  DWORD error = 0;
  bool faulted = Count(kCallWriteFile, &kind, &error);
  if (faulted && kind == kFaultFail) {
    SetLastError(error);
    return FALSE;
  }
  // The short write drops the last byte yet succeeds: asked for 100, it writes 99, reports 99 and
  // returns TRUE, so only a caller that compares the counts notices. The test for 0 keeps the
  // unsigned count from wrapping.
  if (faulted && kind == kFaultShortWrite && count > 0) --count;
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
    // A write that takes nothing is treated as an error, as the loop could otherwise go round
    // forever.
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
  DWORD error = 0;
  if (Faulted(kCallSetFilePointer, &error)) {
    SetLastError(error);
    return INVALID_SET_FILE_POINTER;
  }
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
  // The base is worked out first so that the target can be tested for being negative before the
  // final seek is made.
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
  // The new position goes back in two halves: 4294967301 gives a high part of 1 and a return value
  // of 5.
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<unsigned long long>(now) >> 32);
  // The low half of a valid position can equal INVALID_SET_FILE_POINTER, so callers need the last
  // error to tell success from failure.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(now);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  DWORD error = 0;
  if (Faulted(kCallGetFileSize, &error)) {
    SetLastError(error);
    return INVALID_FILE_SIZE;
  }
  int fd = Descriptor(file);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  unsigned long long size = static_cast<unsigned long long>(st.st_size);
  // A file of 5368709120 bytes gives 1 here and returns 1073741824; a caller that passes no high
  // part gets the low half only.
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(size);
}

BOOL CloseHandle(HANDLE object) {
  DWORD error = 0;
  bool faulted = Faulted(kCallCloseHandle, &error);
  // The slot is freed before the descriptor is closed. The other way round, another thread's open
  // could be given the same descriptor number while the old handle still led to it.
  int fd = RemoveHandle(object);
  if (fd >= 0) close(fd);
  // The injected failure is reported only after the file is closed, so a test of this path leaks
  // no descriptor.
  if (faulted) {
    SetLastError(error);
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

// ---- local memory ----

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  DWORD error = 0;
  if (Faulted(kCallLocalAlloc, &error)) {
    SetLastError(error);
    return nullptr;
  }
  SIZE_T limit = 0;
  {
    std::lock_guard<std::mutex> guard(Lock());
    // The limit is copied out so that the lock is not held during malloc.
    limit = State().allocationLimit;
  }
  if (limit != 0 && bytes > limit) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool moveable = flags & LMEM_MOVEABLE;
  unsigned char* data = nullptr;
  // A movable block of 0 bytes gets a handle but no memory, and then counts as discarded. A fixed
  // one needs an address for its handle, so at least one byte is allocated.
  if (bytes > 0 || !moveable) {
    data = static_cast<unsigned char*>(std::malloc(bytes > 0 ? bytes : 1));
    if (data == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  std::lock_guard<std::mutex> guard(Lock());
  if (data != nullptr) {
    if (flags & LMEM_ZEROINIT) std::memset(data, 0, bytes);
    else if (State().poison) std::memset(data, 0xA5, bytes);
  }
  // A fixed block's handle is its address; a movable one gets a handle of its
  // own, so that using it as an address is caught.
  HLOCAL handle = moveable ? static_cast<HLOCAL>(new char) : static_cast<HLOCAL>(data);
  Blocks()[handle] = Block{bytes, 0, moveable, data};
  return handle;
}

LPVOID LocalLock(HLOCAL handle) {
  DWORD error = 0;
  if (Faulted(kCallLocalLock, &error)) {
    SetLastError(error);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(Lock());
  Block* block = FindBlock(handle);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Fixed blocks keep no lock count; locking one just returns its address.
  if (!block->moveable) return block->data;
  if (block->data == nullptr) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  // The count stops at LMEM_LOCKCOUNT, so it always fits the bits that LocalFlags reports it in.
  if (block->locks < LMEM_LOCKCOUNT) ++block->locks;
  return block->data;
}

BOOL LocalUnlock(HLOCAL handle) {
  DWORD error = 0;
  if (Faulted(kCallLocalUnlock, &error)) {
    std::lock_guard<std::mutex> guard(Lock());
    // The lock is given back even when the call is made to fail, so the block's count stays right
    // for later checks.
    if (Block* block = FindBlock(handle); block && block->locks > 0) --block->locks;
    SetLastError(error);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(Lock());
  Block* block = FindBlock(handle);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!block->moveable) return FALSE;
  if (block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --block->locks;
  if (block->locks == 0) {
    // FALSE with NO_ERROR means the last lock is gone. After two locks, the first unlock returns
    // TRUE and the second returns this.
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
}

HLOCAL LocalFree(HLOCAL handle) {
  DWORD error = 0;
  bool faulted = Faulted(kCallLocalFree, &error);
  std::lock_guard<std::mutex> guard(Lock());
  auto& blocks = Blocks();
  auto it = blocks.find(handle);
  if (it == blocks.end()) {
    // Freeing null succeeds quietly: null comes back, which is also the success value, and the
    // last error is left alone.
    if (handle != nullptr) SetLastError(ERROR_INVALID_HANDLE);
    return handle;
  }
  // Copied out because erasing the entry ends the life of the block record.
  bool moveable = it->second.moveable;
  std::free(it->second.data);
  blocks.erase(it);
  if (moveable) delete static_cast<char*>(handle);
  if (faulted) {
    // The memory is already gone although the handle comes back as on failure, so the caller must
    // not use or free it again.
    SetLastError(error);
    return handle;
  }
  return nullptr;
}

SIZE_T LocalSize(HLOCAL handle) {
  std::lock_guard<std::mutex> guard(Lock());
  Block* block = FindBlock(handle);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->size;
}

UINT LocalFlags(HLOCAL handle) {
  std::lock_guard<std::mutex> guard(Lock());
  Block* block = FindBlock(handle);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return LMEM_INVALID_HANDLE;
  }
  // A movable block of 0 bytes shows LMEM_DISCARDED; otherwise the result is just the lock count.
  return block->locks | (block->moveable && block->data == nullptr ? LMEM_DISCARDED : 0u);
}

// ---- modules ----

HMODULE LoadLibraryA(LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  // RTLD_NOW makes a plug-in with unresolved symbols fail here rather than at its first call.
  // RTLD_LOCAL keeps the equally named exports of several plug-ins apart.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  void* symbol = module ? dlsym(module, name) : nullptr;
  if (symbol == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  // Only the running program's own path can be asked for, which a null module stands for.
  if (module != nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ssize_t length = readlink("/proc/self/exe", buffer, size);
  if (length < 0) {
    SetLastError(ErrorFromErrno(errno));
    return 0;
  }
  // readlink neither terminates its result nor reports a cut, so a length equal to the size means
  // there is no room for the terminator. With size 8 and a longer path, 7 characters and the
  // terminator remain and 8 is returned.
  if (static_cast<DWORD>(length) >= size) {  // cut and terminated, as Windows does
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  buffer[length] = '\0';
  return static_cast<DWORD>(length);
}

// ---- test controls ----

void PlatformReset() {
  std::lock_guard<std::mutex> guard(Lock());
  // Clears counts, trace, fault and limit, and turns poisoning back on. Open handles and live
  // blocks are left as they are.
  State() = Injector{};
}

void PlatformInjectFault(int call, unsigned nth, DWORD lastError, int kind) {
  std::lock_guard<std::mutex> guard(Lock());
  Injector& s = State();
  // Counting starts at this call: nth = 1 hits the next matching call, and 0 disarms.
  s.armed = nth > 0;
  s.call = call;
  s.remaining = nth;
  s.error = lastError;
  s.kind = kind;
  s.fired = false;
}

BOOL PlatformFaultFired() {
  std::lock_guard<std::mutex> guard(Lock());
  return State().fired;
}

unsigned PlatformCallCount(int call) {
  std::lock_guard<std::mutex> guard(Lock());
  const Injector& s = State();
  if (call != kCallAny) return call >= 0 && call < kPlatformCallKinds ? s.counts[call] : 0;
  unsigned total = 0;
  for (unsigned c : s.counts) total += c;
  return total;
}

int PlatformCallAt(unsigned index) {
  std::lock_guard<std::mutex> guard(Lock());
  const auto& trace = State().trace;
  // Past the end of the trace the answer is kCallAny, which lets a caller walk the indexes until
  // it appears.
  return index < trace.size() ? trace[index] : kCallAny;
}

void PlatformSetAllocationLimit(SIZE_T bytes) {
  std::lock_guard<std::mutex> guard(Lock());
  State().allocationLimit = bytes;
}

void PlatformSetPoison(BOOL on) {
  std::lock_guard<std::mutex> guard(Lock());
  State().poison = on;
}

unsigned PlatformLiveBlocks() {
  std::lock_guard<std::mutex> guard(Lock());
  return static_cast<unsigned>(Blocks().size());
}

unsigned PlatformOpenHandles() {
  std::lock_guard<std::mutex> guard(Lock());
  unsigned open = 0;
  for (int fd : Handles().fds) open += fd >= 0;
  return open;
}

BOOL PlatformLiveBlock(unsigned index, HLOCAL* handle, SIZE_T* size, unsigned* locks) {
  std::lock_guard<std::mutex> guard(Lock());
  // The map has no fixed order and an allocation may rearrange it, so indexes are comparable only
  // while no block is added or freed. Counting up from 0 until FALSE lists them all.
  for (auto& [key, block] : Blocks()) {
    if (index-- != 0) continue;
    if (handle) *handle = key;
    if (size) *size = block.size;
    if (locks) *locks = block.locks;
    return TRUE;
  }
  return FALSE;
}
