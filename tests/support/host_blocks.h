// Blocks that a module hands to the host, taken over as a host takes them
// (host/host_block.h), with the checks every test wants on the way: locked
// once, sized exactly. Each of these frees the block.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/host_contract.h"
#include "host/host_block.h"
#include "tests/support/files.h"

namespace spi::test {

// The list block's records, as a host reads them; checks that the block is
// locked once and holds n records and the closing byte, exactly.
// Of GetArchiveInfoW's list, Record is fileInfoW.
template <class Record = fileInfo>
std::vector<Record> ReadList(HLOCAL list) {
  if (list == nullptr) {
    ADD_FAILURE() << "no list block";
    return {};
  }
  const host::HostBlock block = host::TakeBlock(list);
  EXPECT_EQ(block.locks, 1u) << "the list arrives locked once";
  const auto read = host::ReadListRecords<Record>(block.bytes);
  EXPECT_TRUE(read.wellFormed) << "n records and the closing byte, exactly";
  return read.records;
}

// The bytes of a block the module handed over; checks it is locked once.
inline Bytes BlockBytes(HLOCAL block) {
  if (block == nullptr) return {};
  const host::HostBlock taken = host::TakeBlock(block);
  EXPECT_EQ(taken.locks, 1u);
  return taken.bytes;
}

inline std::string FileName(const fileInfo& record) {
  return std::string(record.filename, strnlen(record.filename, sizeof record.filename));
}

}  // namespace spi::test
