// The one contact with the operating system.
//
// On Windows this is <windows.h> and the real kernel32. Everywhere else it
// declares the small set of Win32 calls that the plug-ins and their hosts use,
// implemented over POSIX by libspi_kernel32 (platform/posix). Nothing outside
// this header includes <windows.h>.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#else  // POSIX: our own kernel32

#include <cstddef>
#include <cstdint>

#if defined(SPI_KERNEL32_BUILDING)
#define SPI_KERNEL32_API extern "C" __attribute__((visibility("default")))
#else
#define SPI_KERNEL32_API extern "C"
#endif

typedef int BOOL;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uint32_t UINT;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::size_t SIZE_T;
typedef void* HANDLE;
typedef void* HLOCAL;
typedef void* HMODULE;
typedef const char* LPCSTR;
typedef char16_t WCHAR;  // UTF-16 code units, as on Windows
typedef const WCHAR* LPCWSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef void (*FARPROC)();

#define TRUE 1
#define FALSE 0

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(0xFFFFFFFFu))
#define INVALID_FILE_SIZE (static_cast<DWORD>(0xFFFFFFFFu))

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LMEM_DISCARDED 0x4000u
#define LMEM_LOCKCOUNT 0x00FFu
#define LMEM_INVALID_HANDLE 0x8000u

#define NO_ERROR 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_WRITE_FAULT 29u
#define ERROR_READ_FAULT 30u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_DISK_FULL 112u
#define ERROR_INVALID_NAME 123u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_DISCARDED 157u
#define ERROR_NOT_LOCKED 158u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u

// Files. Handles are small multiples of four below 0x10000, as on Windows,
// so that a host's handle and a buffer address can be told apart by value.
// Backslashes in names are taken as slashes. Share modes are enforced among
// the handles of this process, on the same file whatever the path says.
SPI_KERNEL32_API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, void* security,
                                    DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// The name as UTF-16, opened as its UTF-8 form; a name that is not valid
// UTF-16 (an unpaired surrogate) cannot be opened (ERROR_INVALID_NAME).
SPI_KERNEL32_API HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, void* security,
                                    DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
SPI_KERNEL32_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD got, void* overlapped);
SPI_KERNEL32_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, void* overlapped);
SPI_KERNEL32_API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
SPI_KERNEL32_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
SPI_KERNEL32_API BOOL CloseHandle(HANDLE object);
SPI_KERNEL32_API DWORD GetLastError();
SPI_KERNEL32_API void SetLastError(DWORD value);

// Local memory. A movable block knows its size and lock count; a block of
// zero bytes is discarded from birth and cannot be locked.
SPI_KERNEL32_API HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
SPI_KERNEL32_API LPVOID LocalLock(HLOCAL block);
SPI_KERNEL32_API BOOL LocalUnlock(HLOCAL block);
SPI_KERNEL32_API HLOCAL LocalFree(HLOCAL block);
SPI_KERNEL32_API SIZE_T LocalSize(HLOCAL block);
SPI_KERNEL32_API UINT LocalFlags(HLOCAL block);

// Modules, over dlopen, for hosts.
SPI_KERNEL32_API HMODULE LoadLibraryA(LPCSTR name);
SPI_KERNEL32_API HMODULE LoadLibraryW(LPCWSTR name);
SPI_KERNEL32_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
SPI_KERNEL32_API BOOL FreeLibrary(HMODULE module);

#endif  // _WIN32
