// Reads a module file's export table (PE for .spi and .sph, ELF for .so) and,
// for PE files, the DLLs it imports, straight from the file's bytes.
#pragma once

#include <string>
#include <vector>

namespace spi::test {

struct BinaryTables {
  bool ok = false;
  std::string error;
  int bits = 0;  // 32 or 64
  std::vector<std::string> exports;  // sorted
  std::vector<std::string> imports;  // DLL names, PE only
};

BinaryTables ReadBinaryTables(const std::string& path);

}  // namespace spi::test
