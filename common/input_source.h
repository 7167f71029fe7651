// InputSource: the reader behind every export that reads input, and the holder
// of the call's result code.
//
// It reads from a file it opens (from a byte offset on), from a host's open
// file handle (from the handle's position on; the handle is put back on
// Close), or from a block of memory. It never reports the end of the data: a
// read past the end delivers what there is and fills the rest with zero
// bytes, so the format code sees missing bytes as zeros. There is no
// buffering: one file read is one ReadFile of the count asked for.
//
// Failures are recorded as a result code (host_contract.h) with the system's
// last-error value; the operations themselves return only success flags.
#pragma once

#include <cstdint>

#include "common/host_contract.h"
#include "common/text.h"

namespace spi {

class InputSource {
 public:
  InputSource() = default;
  ~InputSource() { Close(); }
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  // File name and offset, or (flag & 7 == 1) memory block and length. The
  // name is 8-bit (an A export's) or UTF-16 (a W export's); the two differ
  // only in the system call that opens the file.
  template <class Char>
  bool Open(const Char* input, Length lengthOrOffset, Flags flag) {
    // coverage: open-twice
    if (isOpen) return true;
    if ((flag & kInputKindMask) == kInputMemory) {
      SetMemory(reinterpret_cast<const std::uint8_t*>(input), lengthOrOffset);
      isOpen = true;
      return true;
    }
    return OpenFile(CreateFileOf(input, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), lengthOrOffset);
  }
  // IsSupported's second argument: a head buffer of kHeadSize bytes, or a
  // host's file handle when the value is at most kLargestHandle.
  bool Attach(HeadOrHandle head);
  bool Read(void* destination, std::uint32_t count);
  // From memory, where all of the next `count` bytes are there: those bytes
  // where they lie, and the cursor moves past them as a Read would. Otherwise
  // (a file, or bytes missing) null, and nothing moves: Read them instead.
  const std::uint8_t* ViewMemory(std::uint32_t count);
  bool SeekRelative(std::uint32_t position);  // from baseOffset
  bool SeekAbsolute(std::uint32_t position);  // from the file's first byte
  bool Close();
  void SetError(std::int32_t code, DWORD value);
  void SetError(std::int32_t code);  // with GetLastError()
  bool RefreshSize();
  void SetMemory(const std::uint8_t* block, Length length);

  bool isOpen = false;
  bool isFile = false;
  std::int32_t errorCode = 0;
  DWORD lastError = 0;
  std::int32_t size = 0;  // bytes from the start of the source
  // More than 0xFFFFFFFF bytes from the start of the source on: `size`, a
  // 32-bit difference, then says nothing about where the source ends.
  bool longerThan32Bits = false;
  const std::uint8_t* cursor = nullptr;
  const std::uint8_t* blockStart = nullptr;
  const std::uint8_t* blockEnd = nullptr;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::uint32_t baseOffset = 0;
  bool isBorrowed = false;

 private:
  // The rest of Open on the handle a name gave: the offset and the size.
  bool OpenFile(HANDLE opened, Length offset);
  bool SeekFile(std::uint32_t position);
  bool SeekMemory(std::uint32_t position);
};

}  // namespace spi
