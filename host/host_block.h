// The movable blocks a module hands to its host, taken over as a host takes
// them over, and the list block of GetArchiveInfo read as a host reads it.
// The one block reader of spi, the tests, the fuzzers and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win32.h"

namespace spi::host {

struct HostBlock {
  bool present = false;  // the module handed over a handle at all
  unsigned locks = 0;    // the lock count it arrived with: 1 from a module that keeps the contract
  std::size_t size = 0;  // LocalSize
  std::vector<std::uint8_t> bytes;  // a copy of the block; empty when it could not be locked
};

// Takes a block over: notes its lock count and size, locks it, copies its
// bytes, unlocks that lock and the module's, and frees it.
HostBlock TakeBlock(HLOCAL block);

// Gives a block back without reading it: the module's lock, then the block.
void ReleaseBlock(HLOCAL block);

// A block taken over and read where it lies, as a viewer shows a bitmap
// straight from the module's block: locked while held, then unlocked and
// freed with the module's lock. Empty when there is no block or it cannot
// be locked (the block is still freed).
class HeldBlock {
 public:
  explicit HeldBlock(HLOCAL block = nullptr);
  ~HeldBlock();
  HeldBlock(HeldBlock&& other) noexcept;
  HeldBlock& operator=(HeldBlock&& other) noexcept;
  HeldBlock(const HeldBlock&) = delete;
  HeldBlock& operator=(const HeldBlock&) = delete;

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return data_ ? size_ : 0; }

 private:
  void Release();

  HLOCAL block_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// The records of a list block: back to back up to the byte 0 where a further
// record's method would begin. wellFormed: no record runs past the block and
// that byte is the block's last (n records and the closing byte, exactly).
template <class Record>
struct ListedRecords {
  std::vector<Record> records;
  bool wellFormed = false;
};

template <class Record>
ListedRecords<Record> ReadListRecords(const std::vector<std::uint8_t>& bytes) {
  ListedRecords<Record> list;
  std::size_t at = 0;
  for (; at < bytes.size() && bytes[at] != 0; at += sizeof(Record)) {
    if (at + sizeof(Record) > bytes.size()) return list;
    Record record;
    std::memcpy(&record, bytes.data() + at, sizeof record);
    list.records.push_back(record);
  }
  list.wellFormed = at + 1 == bytes.size();
  return list;
}

}  // namespace spi::host
