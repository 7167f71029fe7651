// The contract between a plug-in and its host viewer: calling convention,
// argument widths, result codes, flag bits, the progress callback and the two
// records that cross the module boundary.
//
// A 32-bit module (.spi) takes and returns 32-bit values only. A 64-bit module
// (.sph, and the native build on a 64-bit system) takes lengths, offsets, the
// head-or-handle argument and the host's value at pointer width; flags stay
// 32-bit and results 32-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/win32.h"

#if defined(_WIN32) && defined(__i386__)
#define SPI_CALL __stdcall  // the callee removes its arguments
#else
#define SPI_CALL
#endif

#if defined(_WIN32)
#define SPI_EXPORT extern "C"  // the module's .def file names the exports
#else
#define SPI_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace spi {

using Length = std::intptr_t;      // a memory block's length, or a file offset or position
using HostValue = std::intptr_t;   // passed back unchanged to the progress callback
using HeadOrHandle = std::uintptr_t;  // IsSupported: a head buffer's address or a file handle
using Flags = std::uint32_t;
using Result = std::int32_t;

// A UTF-16 code unit, as the W exports take and give text: the system's
// WCHAR on Windows, char16_t in the native modules.
#if defined(_WIN32)
using WideChar = wchar_t;
static_assert(sizeof(wchar_t) == 2, "WCHAR is a UTF-16 code unit");
#else
using WideChar = char16_t;
#endif

// Result codes.
constexpr Result kSuccess = 0;
constexpr Result kNotImplemented = -1;
constexpr Result kAborted = 1;
constexpr Result kNotRecognised = 2;
constexpr Result kOutOfMemory = 4;
constexpr Result kMemoryError = 5;
constexpr Result kReadError = 6;
constexpr Result kOtherError = 8;

// Flag bits.
constexpr Flags kInputKindMask = 0x7;
constexpr Flags kInputMemory = 0x1;  // any other input kind is a file name
constexpr Flags kIgnoreCase = 0x80;  // GetFileInfo
constexpr Flags kOutputKindMask = 0x700;  // GetFile
constexpr Flags kOutputDisk = 0x000;
constexpr Flags kOutputMemory = 0x100;

// IsSupported's second argument is a file handle up to this value, else the
// address of the file's first kHeadSize bytes.
constexpr HeadOrHandle kLargestHandle = 0xFFFF;
constexpr std::int32_t kHeadSize = 2048;

// Called with a step number, a step count and the host's value; a nonzero
// result aborts the call with kAborted.
typedef int(SPI_CALL* ProgressCallback)(int step, int count, HostValue hostValue);

// Characters of a record's path and of its name, the NUL included.
constexpr std::size_t kRecordNameSize = 200;

#pragma pack(push, 1)

struct PictureInfo {
  std::int32_t left;
  std::int32_t top;
  std::int32_t width;
  std::int32_t height;
  std::uint16_t x_density;
  std::uint16_t y_density;
  std::int16_t colorDepth;
#if UINTPTR_MAX > 0xFFFFFFFFu
  std::uint8_t padding[2];  // 64-bit hosts align the handle
#endif
  HLOCAL hInfo;
};

#if UINTPTR_MAX > 0xFFFFFFFFu
using FileInfoNumber = std::uint64_t;
#else
using FileInfoNumber = std::uint32_t;
#endif

struct fileInfo {
  unsigned char method[8];
  FileInfoNumber position;
  FileInfoNumber compsize;
  FileInfoNumber filesize;
  FileInfoNumber timestamp;
  char path[kRecordNameSize];
  char filename[kRecordNameSize];
  std::uint32_t crc;
#if UINTPTR_MAX > 0xFFFFFFFFu
  std::uint8_t padding[4];
#endif
};

// The W exports' record: fileInfo with the path and the name as UTF-16.
struct fileInfoW {
  unsigned char method[8];
  FileInfoNumber position;
  FileInfoNumber compsize;
  FileInfoNumber filesize;
  FileInfoNumber timestamp;
  WideChar path[kRecordNameSize];
  WideChar filename[kRecordNameSize];
  std::uint32_t crc;
#if UINTPTR_MAX > 0xFFFFFFFFu
  std::uint8_t padding[4];
#endif
};

#pragma pack(pop)

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(PictureInfo) == 32 && offsetof(PictureInfo, hInfo) == 24, "64-bit PictureInfo");
static_assert(sizeof(fileInfo) == 448, "64-bit fileInfo");
static_assert(offsetof(fileInfo, position) == 8 && offsetof(fileInfo, compsize) == 16 &&
                  offsetof(fileInfo, filesize) == 24 && offsetof(fileInfo, timestamp) == 32 &&
                  offsetof(fileInfo, path) == 40 && offsetof(fileInfo, filename) == 240 &&
                  offsetof(fileInfo, crc) == 440,
              "64-bit fileInfo fields");
static_assert(sizeof(fileInfoW) == 848, "64-bit fileInfoW");
static_assert(offsetof(fileInfoW, position) == 8 && offsetof(fileInfoW, compsize) == 16 &&
                  offsetof(fileInfoW, filesize) == 24 && offsetof(fileInfoW, timestamp) == 32 &&
                  offsetof(fileInfoW, path) == 40 && offsetof(fileInfoW, filename) == 440 &&
                  offsetof(fileInfoW, crc) == 840,
              "64-bit fileInfoW fields");
#else
static_assert(sizeof(fileInfoW) == 828, "32-bit fileInfoW");
static_assert(offsetof(fileInfoW, position) == 8 && offsetof(fileInfoW, compsize) == 12 &&
                  offsetof(fileInfoW, filesize) == 16 && offsetof(fileInfoW, timestamp) == 20 &&
                  offsetof(fileInfoW, path) == 24 && offsetof(fileInfoW, filename) == 424 &&
                  offsetof(fileInfoW, crc) == 824,
              "32-bit fileInfoW fields");
static_assert(sizeof(PictureInfo) == 26 && offsetof(PictureInfo, hInfo) == 22, "32-bit PictureInfo");
static_assert(sizeof(fileInfo) == 428, "32-bit fileInfo");
static_assert(offsetof(fileInfo, position) == 8 && offsetof(fileInfo, compsize) == 12 &&
                  offsetof(fileInfo, filesize) == 16 && offsetof(fileInfo, timestamp) == 20 &&
                  offsetof(fileInfo, path) == 24 && offsetof(fileInfo, filename) == 224 &&
                  offsetof(fileInfo, crc) == 424,
              "32-bit fileInfo fields");
#endif
static_assert(offsetof(PictureInfo, width) == 8 && offsetof(PictureInfo, height) == 12 &&
                  offsetof(PictureInfo, x_density) == 16 && offsetof(PictureInfo, y_density) == 18 &&
                  offsetof(PictureInfo, colorDepth) == 20,
              "PictureInfo fields");

// The exports, as a host calls them. A module defines each with SPI_EXPORT
// and SPI_CALL and checks its definition against these.
using GetPluginInfoFn = int(SPI_CALL*)(int index, char* buffer, int bufferLength);
using IsSupportedFn = int(SPI_CALL*)(const char* fileName, HeadOrHandle head);
using GetPictureInfoFn = Result(SPI_CALL*)(const char* input, Length lengthOrOffset, Flags flag, PictureInfo* info);
using GetPictureFn = Result(SPI_CALL*)(const char* input, Length lengthOrOffset, Flags flag, HLOCAL* infoSlot,
                                       HLOCAL* pixelSlot, ProgressCallback progress, HostValue hostValue);
using GetPreviewFn = GetPictureFn;
using GetArchiveInfoFn = Result(SPI_CALL*)(const char* input, Length lengthOrOffset, Flags flag, HLOCAL* listSlot);
using GetFileInfoFn = Result(SPI_CALL*)(const char* input, Length lengthOrOffset, const char* entryName, Flags flag,
                                        fileInfo* info);
using GetFileFn = Result(SPI_CALL*)(const char* input, Length lengthOrOffset, char* destination, Flags flag,
                                    ProgressCallback progress, HostValue hostValue);

// The W twins: the same arguments, with UTF-16 text; with memory input the
// first argument is still the data's address.
using GetPluginInfoWFn = int(SPI_CALL*)(int index, WideChar* buffer, int bufferLength);
using IsSupportedWFn = int(SPI_CALL*)(const WideChar* fileName, HeadOrHandle head);
using GetPictureInfoWFn = Result(SPI_CALL*)(const WideChar* input, Length lengthOrOffset, Flags flag,
                                            PictureInfo* info);
using GetPictureWFn = Result(SPI_CALL*)(const WideChar* input, Length lengthOrOffset, Flags flag, HLOCAL* infoSlot,
                                        HLOCAL* pixelSlot, ProgressCallback progress, HostValue hostValue);
using GetPreviewWFn = GetPictureWFn;
using GetArchiveInfoWFn = Result(SPI_CALL*)(const WideChar* input, Length lengthOrOffset, Flags flag,
                                            HLOCAL* listSlot);
using GetFileInfoWFn = Result(SPI_CALL*)(const WideChar* input, Length lengthOrOffset, const WideChar* entryName,
                                         Flags flag, fileInfoW* info);
using GetFileWFn = Result(SPI_CALL*)(const WideChar* input, Length lengthOrOffset, WideChar* destination, Flags flag,
                                     ProgressCallback progress, HostValue hostValue);

}  // namespace spi
