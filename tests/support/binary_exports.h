// Reads a module file's export table (PE for .spi and .sph, ELF for .so) and,
// for PE files, the DLLs it imports and what loading it runs, straight from
// the file's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spi::test {

struct BinaryTables {
  bool ok = false;
  std::string error;
  int bits = 0;  // 32 or 64
  std::vector<std::string> exports;  // sorted
  std::vector<std::string> imports;  // DLL names, PE only
  // PE only: each DLL's imported functions, "DLL!name" ("DLL!#ordinal" for
  // one imported by number), in the order of the table.
  std::vector<std::string> importedFunctions;
  // PE only: what the loader runs when it maps the file.
  std::uint64_t entryPoint = 0;  // address, relative to the image; 0 for none
  bool hasTlsDirectory = false;  // a TLS directory, whose callbacks run on load
};

BinaryTables ReadBinaryTables(const std::string& path);

}  // namespace spi::test
