/*
 * Serves one input, a file or a memory block, through the same read and seek calls, with isFile
 * choosing the branch. A file's position lives in the system handle, a block's in cursor. OpenFile
 * and Attach raise isOpen last and undo their own partial work on failure, so Close has nothing
 * left to do for a source that never opened. Close ends either kind, but leaves the recorded error
 * readable.
 */
#include "common/input_source.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace spi {

namespace {

// Positioning passes a signed 32-bit distance and never a high part.
DWORD SetPosition(HANDLE handle, std::uint32_t position, DWORD method) {
  return SetFilePointer(handle, static_cast<LONG>(position), nullptr, method);
}

}  // namespace

// Owns the handle from here on: a failure after this point closes it at once, a success leaves
// that to Close.
bool InputSource::OpenFile(HANDLE opened, Length lengthOrOffset) {
  handle = opened;
  if (handle == INVALID_HANDLE_VALUE) {
    SetError(kReadError);
    return false;
  }
  // File positions are 32-bit: a 64-bit host's offset at or above 2^32 (or a
  // negative one) names no position the source can reach, and is refused
  // rather than cut to its low half.
  const auto wide = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<Length>>(lengthOrOffset));
  // The cut alone would turn 0x100000010 into 0x10, a valid but wrong position, hence the test on
  // the wide value.
  const auto offset = static_cast<std::uint32_t>(wide);
  const bool reachable = wide <= UINT32_MAX;
  if (!reachable || (offset != 0 && SetPosition(handle, offset, FILE_BEGIN) == INVALID_SET_FILE_POINTER)) {
    // Recorded before CloseHandle, which may change the system's last error. An unreachable offset
    // made no system call fail, so it names its own value.
    if (reachable) SetError(kReadError);
    else SetError(kReadError, ERROR_INVALID_PARAMETER);
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    return false;
  }
  // Set before RefreshSize, which subtracts it from the file's size.
  baseOffset = offset;
  if (!RefreshSize()) {
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    baseOffset = 0;
    return false;
  }
  isFile = true;
  isOpen = true;
  return true;
}

bool InputSource::Attach(HeadOrHandle head) {
  // coverage: attach-twice
  if (isOpen) return true;
  if (head > kLargestHandle) {
    SetMemory(reinterpret_cast<const std::uint8_t*>(head), kHeadSize);
    isOpen = true;
    return true;
  }
  HANDLE borrowed = reinterpret_cast<HANDLE>(head);
  // Moving by zero from the current position changes nothing and returns where the host's handle
  // stands.
  DWORD position = SetPosition(borrowed, 0, FILE_CURRENT);
  if (position == INVALID_SET_FILE_POINTER) {
    SetError(kReadError);
    return false;
  }
  handle = borrowed;
  baseOffset = position;
  // On failure the handle is only forgotten, not closed: it still belongs to the host.
  if (!RefreshSize()) {
    handle = INVALID_HANDLE_VALUE;
    baseOffset = 0;
    return false;
  }
  isBorrowed = true;
  isFile = true;
  isOpen = true;
  return true;
}

bool InputSource::Read(void* destination, std::uint32_t count) {
  if (count == 0) return true;
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t got = 0;
  if (isFile) {
    DWORD delivered = 0;
    if (!ReadFile(handle, out, count, &delivered, nullptr)) {
      SetError(kReadError);
      return false;
    }
    // The cap keeps count - got below from wrapping.
    got = delivered < count ? delivered : count;
  } else {
    const auto remaining = static_cast<std::size_t>(blockEnd - cursor);
    got = remaining < count ? static_cast<std::uint32_t>(remaining) : count;
    if (got > 0) std::memcpy(out, cursor, got);
    cursor += got;
  }
  // With 3 bytes left and 8 asked for, 3 are copied, 5 are zeroed and the read still succeeds.
  if (got < count) std::memset(out + got, 0, count - got);
  return true;
}

const std::uint8_t* InputSource::ViewMemory(std::uint32_t count) {
  // coverage: -, view-missing-bytes
  if (isFile || static_cast<std::size_t>(blockEnd - cursor) < count) return nullptr;
  const std::uint8_t* const view = cursor;
  cursor += count;
  return view;
}

bool InputSource::SeekFile(std::uint32_t position) {
  if (SetPosition(handle, position, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    SetError(kReadError);
    return false;
  }
  return true;
}

bool InputSource::SeekMemory(std::uint32_t position) {
  // coverage: seek-memory-past-end
  if (position >= static_cast<std::size_t>(blockEnd - blockStart)) {
    SetError(kMemoryError, 0);
    return false;
  }
  cursor = blockStart + position;
  return true;
}

bool InputSource::SeekRelative(std::uint32_t position) {
  // coverage: seek-on-file
  return isFile ? SeekFile(baseOffset + position) : SeekMemory(position);
}

bool InputSource::SeekAbsolute(std::uint32_t position) {
  // coverage: seek-absolute-on-file
  return isFile ? SeekFile(position) : SeekMemory(position);
}

bool InputSource::Close() {
  if (!isOpen) return true;
  bool result = true;
  if (isFile) {
    if (isBorrowed) {
      if (SetPosition(handle, baseOffset, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        SetError(kOtherError);
        result = false;
      }
    } else {
      CloseHandle(handle);
    }
    handle = INVALID_HANDLE_VALUE;
    baseOffset = 0;
    isBorrowed = false;
  }
  // Cleared even when the host's position could not be restored, so a second Close, such as the
  // destructor's, does nothing.
  isOpen = false;
  return result;
}

void InputSource::SetError(std::int32_t code, DWORD value) {
  lastError = value;
  errorCode = code;
}

// Call it right after the failing system call, before another can replace the value.
void InputSource::SetError(std::int32_t code) { SetError(code, GetLastError()); }

bool InputSource::RefreshSize() {
  DWORD sizeHigh = 0;
  DWORD fileSize = GetFileSize(handle, &sizeHigh);
  if (fileSize == INVALID_FILE_SIZE) {
    SetError(kOtherError);
    return false;
  }
  size = static_cast<std::int32_t>(fileSize - baseOffset);  // 32-bit difference
  const std::uint64_t whole = std::uint64_t{sizeHigh} << 32 | fileSize;
  // coverage: -, beyond-32-bits
  longerThan32Bits = whole > baseOffset && whole - baseOffset > UINT32_MAX;
  return true;
}

void InputSource::SetMemory(const std::uint8_t* block, Length length) {
  // A negative length names no bytes. Sizes are 32-bit: a longer block reads
  // as the most a signed 32-bit size can say.
  const Length usable = length < 0 ? 0 : length;
  // The block is neither copied nor owned: it must outlive the reads and any view taken of it.
  blockStart = block;
  cursor = block;
  blockEnd = block + usable;
  isFile = false;
  size = usable > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(usable);
  longerThan32Bits = static_cast<std::uint64_t>(usable) > UINT32_MAX;
}

}  // namespace spi
