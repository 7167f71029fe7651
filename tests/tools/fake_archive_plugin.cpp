// A fixture for spi's tests: an archive plug-in with A exports only that
// reports whatever entry names its file holds, as any third-party plug-in
// may: names with folders in them, drives, streams, control characters,
// bytes of the ANSI code page. spi is a host for every plug-in, so the names
// a module reports must meet spi's own rules before they meet the disk.
//
// Its files (*.fak) are "FAKE\n" and then one entry name a line, each name
// any bytes but a newline and NUL. Entry i is at position i + 1, and its
// bytes are its name's.
#include <cstddef>
#include <cstdint>

#include "common/host_contract.h"
#include "platform/win32.h"

namespace {

using namespace spi;

constexpr char kMagic[] = "FAKE\n";
constexpr std::size_t kMagicSize = 5;
constexpr DWORD kLargestFile = 1u << 20;  // plenty for a test's names

void Copy(void* to, const void* from, std::size_t size) {
  auto* out = static_cast<volatile std::uint8_t*>(to);
  const auto* in = static_cast<const std::uint8_t*>(from);
  for (std::size_t i = 0; i < size; ++i) out[i] = in[i];
}

bool StartsWithMagic(const char* bytes, std::size_t size) {
  if (size < kMagicSize) return false;
  for (std::size_t i = 0; i < kMagicSize; ++i)
    if (bytes[i] != kMagic[i]) return false;
  return true;
}

// The file's bytes in a block of the process's: null when it cannot be read.
HLOCAL ReadWhole(const char* name, DWORD* size) {
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  *size = GetFileSize(file, nullptr);
  HLOCAL block = *size <= kLargestFile ? LocalAlloc(LMEM_MOVEABLE, *size + 1) : nullptr;
  void* bytes = block ? LocalLock(block) : nullptr;
  DWORD got = 0;
  if (block != nullptr && (bytes == nullptr || !ReadFile(file, bytes, *size, &got, nullptr) || got != *size)) {
    LocalFree(block);
    block = nullptr;
  }
  CloseHandle(file);
  return block;
}

// Calls each(index, name, length) for every entry; false when the file is
// not one of ours.
template <class Each>
bool ForEachEntry(const char* file, Each each) {
  DWORD size = 0;
  HLOCAL block = ReadWhole(file, &size);
  if (block == nullptr) return false;
  const char* bytes = static_cast<const char*>(LocalLock(block));
  const bool ours = StartsWithMagic(bytes, size);
  std::size_t index = 0;
  for (std::size_t at = kMagicSize; ours && at < size;) {
    std::size_t end = at;
    while (end < size && bytes[end] != '\n') ++end;
    each(index++, bytes + at, end - at);
    at = end + 1;
  }
  LocalFree(block);
  return ours;
}

int CopyInfo(const char* text, char* buffer, int length) {
  int n = 0;
  while (text[n] != '\0' && n < length - 1) buffer[n] = text[n], ++n;
  if (length > 0) buffer[n] = '\0';
  return n;
}

}  // namespace

SPI_EXPORT int SPI_CALL GetPluginInfo(int index, char* buffer, int length) {
  const char* const info[] = {"00AM", "fake archive plug-in for spi's tests", "*.fak", "Fake archive (*.fak)"};
  if (index < 0 || index > 3 || buffer == nullptr) return 0;
  return CopyInfo(info[index], buffer, length);
}

SPI_EXPORT int SPI_CALL IsSupported(const char*, HeadOrHandle head) {
  return head > kLargestHandle && StartsWithMagic(reinterpret_cast<const char*>(head), kMagicSize) ? 1 : 0;
}

SPI_EXPORT Result SPI_CALL GetArchiveInfo(const char* file, Length, Flags, HLOCAL* list) {
  std::size_t count = 0;
  if (!ForEachEntry(file, [&](std::size_t, const char*, std::size_t) { ++count; })) return kNotRecognised;
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, count * sizeof(fileInfo) + 1);
  auto* records = block ? static_cast<fileInfo*>(LocalLock(block)) : nullptr;
  if (records == nullptr) return kOutOfMemory;
  ForEachEntry(file, [&](std::size_t i, const char* name, std::size_t length) {
    fileInfo& record = records[i];
    Copy(record.method, "FAKE", 4);
    record.position = static_cast<FileInfoNumber>(i + 1);
    record.compsize = record.filesize = static_cast<FileInfoNumber>(length);
    Copy(record.filename, name, length < sizeof record.filename - 1 ? length : sizeof record.filename - 1);
  });
  *list = block;
  return kSuccess;
}

SPI_EXPORT Result SPI_CALL GetFile(const char* file, Length position, char* destination, Flags flag, ProgressCallback,
                                   HostValue) {
  if ((flag & kOutputKindMask) != kOutputMemory) return kOtherError;  // spi asks for memory only
  HLOCAL block = nullptr;
  bool found = false;
  const bool ours = ForEachEntry(file, [&](std::size_t i, const char* name, std::size_t length) {
    if (found || static_cast<Length>(i + 1) != position) return;
    found = true;
    block = LocalAlloc(LMEM_MOVEABLE, length > 0 ? length : 1);
    if (void* bytes = block ? LocalLock(block) : nullptr) Copy(bytes, name, length);
  });
  if (!ours || !found) return kNotRecognised;
  if (block == nullptr) return kOutOfMemory;
  *reinterpret_cast<HLOCAL*>(destination) = block;
  return kSuccess;
}
