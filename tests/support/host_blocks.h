// Blocks that a module hands to the host, read as a host reads them, with
// the checks every test wants on the way: locked once, sized exactly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/host_contract.h"
#include "tests/support/files.h"
#include "tests/support/platform_probe.h"

namespace spi::test {

// The list block as a host reads it: records until one whose method begins
// with the byte 0. Checks the block's size and lock count on the way.
inline std::vector<fileInfo> ReadList(HLOCAL list) {
  std::vector<fileInfo> records;
  if (list == nullptr) {
    ADD_FAILURE() << "no list block";
    return records;
  }
  EXPECT_EQ(LockCount(list), 1u) << "the list arrives locked once";
  const SIZE_T size = LocalSize(list);
  const auto* bytes = static_cast<const std::uint8_t*>(LocalLock(list));
  for (SIZE_T at = 0; at < size && bytes[at] != 0; at += sizeof(fileInfo)) {
    if (at + sizeof(fileInfo) > size) {
      ADD_FAILURE() << "a record runs past the block's end";
      break;
    }
    fileInfo record;
    std::memcpy(&record, bytes + at, sizeof record);
    records.push_back(record);
  }
  EXPECT_EQ(size, records.size() * sizeof(fileInfo) + 1) << "n records and the closing byte, exactly";
  LocalUnlock(list);
  return records;
}

// The bytes of a block the module handed over; checks it is locked once.
inline Bytes BlockBytes(HLOCAL block) {
  if (block == nullptr) return {};
  EXPECT_EQ(LockCount(block), 1u);
  const auto* data = static_cast<const std::uint8_t*>(LocalLock(block));
  Bytes bytes(data, data + LocalSize(block));
  LocalUnlock(block);
  return bytes;
}

inline std::string FileName(const fileInfo& record) {
  return std::string(record.filename, strnlen(record.filename, sizeof record.filename));
}

}  // namespace spi::test
