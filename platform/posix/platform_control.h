// Test controls of the POSIX kernel32: call counts, injected failures and a
// census of live blocks and open handles. Only tests, benchmarks and fuzzers
// include this; the plug-ins never do.
#pragma once

#include "platform/win32.h"

enum PlatformCall : int {
  kCallCreateFileA,
  kCallReadFile,
  kCallWriteFile,
  kCallSetFilePointer,
  kCallGetFileSize,
  kCallCloseHandle,
  kCallLocalAlloc,
  kCallLocalLock,
  kCallLocalUnlock,
  kCallLocalFree,
  kCallCreateFileW,
  kPlatformCallKinds,
  kCallAny = -1,  // for faults and counts: every kind above together
};

enum PlatformFaultKind : int {
  // The call reports failure and sets the last-error value. Calls that release
  // (CloseHandle, LocalUnlock, LocalFree) still release: callers ignore their
  // results, and a leak there would only measure the injector.
  kFaultFail,
  // WriteFile only: it writes and reports one byte fewer than asked, and succeeds.
  kFaultShortWrite,
};

// Clears counts, faults and the allocation limit. The fill of new blocks
// stays as it was set.
SPI_KERNEL32_API void PlatformReset();

// Arms one fault: the nth call (1 for the next one) of `call`, counted from
// now, fails. With kCallAny the nth call of any kind fails. A new fault
// replaces the armed one.
SPI_KERNEL32_API void PlatformInjectFault(int call, unsigned nth, DWORD lastError, int kind);
// Whether the armed fault has fired since it was armed.
SPI_KERNEL32_API BOOL PlatformFaultFired();

// Calls made since the last reset, of one kind or (kCallAny) of all kinds.
SPI_KERNEL32_API unsigned PlatformCallCount(int call);
// The kind of the index-th call (0 for the first) since the last reset, or
// kCallAny past the end: what a failure sweep needs to know which call its
// k-th fault hits.
SPI_KERNEL32_API int PlatformCallAt(unsigned index);

// LocalAlloc refuses blocks above this many bytes (ERROR_NOT_ENOUGH_MEMORY),
// as a system short of memory would: fuzzers cap what a hostile size can
// make a module ask for. 0, the default, sets no limit.
SPI_KERNEL32_API void PlatformSetAllocationLimit(SIZE_T bytes);

// With poisoning on, new blocks (but those asked for zeroed) are filled with
// kPlatformPoisonByte, so that a byte that a module forgets to write shows
// up. Off by default: a host's new block is as the system leaves it, never
// written. Every test program turns it on in its own start-up
// (tests/support/test_main.cpp); hosts, benchmarks and fuzzers leave it off.
SPI_KERNEL32_API void PlatformSetPoison(BOOL on);
constexpr unsigned char kPlatformPoisonByte = 0xA5;

// The census. Blocks and handles are reported in no particular order.
SPI_KERNEL32_API unsigned PlatformLiveBlocks();
SPI_KERNEL32_API unsigned PlatformOpenHandles();
// The index-th live block: its handle, size and lock count; false past the end.
SPI_KERNEL32_API BOOL PlatformLiveBlock(unsigned index, HLOCAL* block, SIZE_T* size, unsigned* locks);
