/*
 * Lists the names that a PE or 64-bit ELF file exports, and for PE also its imports, entry point
 * and TLS directory, by picking fields out of the file's bytes without loading it as a module.
 * ReadBinaryTables reads the file whole, chooses the reader by the leading signature and sorts the
 * exports it gets back. Both readers take their fields through Bytes, which answers 0 for a number
 * outside the file, so damaged tables tend to show up as missing entries. A result is complete
 * only when ok was set; otherwise the error text gives the reason.
 */
#include "tests/support/binary_exports.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace spi::test {

namespace {

class Bytes {
 public:
  explicit Bytes(std::vector<unsigned char> data) : data_(std::move(data)) {}
  // The count is compared with what is left after the offset, because a sum of the two could wrap
  // round. With 100 bytes, offset 98 and count 4, only 2 are left and the answer is no.
  bool Has(std::uint64_t offset, std::uint64_t count) const {
    return offset <= data_.size() && count <= data_.size() - offset;
  }
  // Numbers are little-endian, so the bytes are joined from the last to the first: 50 45 00 00
  // gives 0x4550.
  std::uint64_t Get(std::uint64_t offset, int width) const {
    if (!Has(offset, static_cast<std::uint64_t>(width))) return 0;
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | data_[static_cast<std::size_t>(offset) + static_cast<std::size_t>(i)];
    return v;
  }
  // Stops at a zero byte or at the end of the file, and gives an empty string for an offset past
  // the end.
  std::string String(std::uint64_t offset) const {
    std::string s;
    while (offset < data_.size() && data_[static_cast<std::size_t>(offset)] != 0) s.push_back(static_cast<char>(data_[static_cast<std::size_t>(offset++)]));
    return s;
  }
  std::size_t size() const { return data_.size(); }

 private:
  std::vector<unsigned char> data_;
};

struct Section {
  std::uint64_t address, size, fileOffset;
};

BinaryTables ReadPe(const Bytes& b) {
  BinaryTables t;
  // The old DOS header keeps the offset of the PE header at 0x3C.
  std::uint64_t pe = b.Get(0x3C, 4);
  if (b.Get(pe, 4) != 0x4550) return t.error = "no PE signature", t;
  std::uint64_t coff = pe + 4;
  unsigned sections = static_cast<unsigned>(b.Get(coff + 2, 2));
  std::uint64_t optional = coff + 20;
  std::uint64_t optionalSize = b.Get(coff + 16, 2);
  unsigned magic = static_cast<unsigned>(b.Get(optional, 2));
  if (magic != 0x10B && magic != 0x20B) return t.error = "unknown optional header", t;
  t.bits = magic == 0x10B ? 32 : 64;
  t.entryPoint = b.Get(optional + 16, 4);
  // The directories start later in the 64-bit form, whose header has wider fields. Each takes 8
  // bytes, address then size: exports are entry 0, imports entry 1 and TLS entry 9.
  std::uint64_t directories = optional + (t.bits == 32 ? 96 : 112);
  t.hasTlsDirectory = b.Get(directories + 9 * 8, 4) != 0;
  std::vector<Section> table;
  for (unsigned i = 0; i < sections; ++i) {
    // Section headers of 40 bytes follow the optional header, whose length is taken from the file
    // because it varies.
    std::uint64_t s = optional + optionalSize + 40u * i;
    table.push_back({b.Get(s + 12, 4), b.Get(s + 8, 4), b.Get(s + 20, 4)});
  }
  // Turns an address in the loaded image into an offset in the file. With a section at 0x1000 of
  // size 0x200 stored at 0x400, address 0x1010 becomes 0x410. UINT64_MAX means that no section
  // holds the address.
  auto offsetOf = [&](std::uint64_t rva) -> std::uint64_t {
    for (const Section& s : table)
      if (rva >= s.address && rva < s.address + s.size) return rva - s.address + s.fileOffset;
    return UINT64_MAX;
  };
  std::uint64_t exportDir = offsetOf(b.Get(directories, 4));
  if (exportDir != UINT64_MAX) {
    // This counts names, not functions, so a function exported by ordinal alone is not listed.
    std::uint64_t names = b.Get(exportDir + 24, 4);
    std::uint64_t nameTable = offsetOf(b.Get(exportDir + 32, 4));
    for (std::uint64_t i = 0; i < names; ++i) t.exports.push_back(b.String(offsetOf(b.Get(nameTable + 4 * i, 4))));
  }
  // Import descriptors of 20 bytes, ended by one of zeros: the lookup
  // table's address at 0 (or, without one, the address table's at 16) and
  // the DLL's name at 12. A table entry is pointer-wide; its top bit set
  // means an ordinal, otherwise it is the address of a 2-byte hint and the
  // name.
  const int thunk = t.bits / 8;
  // The top bit is bit 31 or bit 63 by the image's width. In a 32-bit image the entry 0x80000007
  // is listed as #7 after the DLL's name.
  const std::uint64_t byOrdinal = std::uint64_t{1} << (t.bits - 1);
  std::uint64_t importDir = offsetOf(b.Get(directories + 8, 4));
  for (std::uint64_t d = importDir; importDir != UINT64_MAX && b.Has(d, 20) && b.Get(d + 12, 4) != 0; d += 20) {
    const std::string dll = b.String(offsetOf(b.Get(d + 12, 4)));
    t.imports.push_back(dll);
    const std::uint64_t lookup = b.Get(d, 4) != 0 ? b.Get(d, 4) : b.Get(d + 16, 4);
    const std::uint64_t entries = offsetOf(lookup);
    for (std::uint64_t e = entries; entries != UINT64_MAX && b.Has(e, static_cast<std::uint64_t>(thunk)); e += static_cast<std::uint64_t>(thunk)) {
      const std::uint64_t entry = b.Get(e, thunk);
      if (entry == 0) break;
      t.importedFunctions.push_back(dll + "!" + ((entry & byOrdinal) != 0 ? "#" + std::to_string(entry & 0xFFFF)
                                                                           : b.String(offsetOf(entry & 0x7FFFFFFF) + 2)));
    }
  }
  t.ok = true;
  return t;
}

BinaryTables ReadElf64(const Bytes& b) {
  BinaryTables t;
  t.bits = 64;
  std::uint64_t sectionTable = b.Get(0x28, 8);
  unsigned entrySize = static_cast<unsigned>(b.Get(0x3A, 2));
  unsigned count = static_cast<unsigned>(b.Get(0x3C, 2));
  auto section = [&](unsigned i) { return sectionTable + static_cast<std::uint64_t>(entrySize) * i; };
  for (unsigned i = 0; i < count; ++i) {
    if (b.Get(section(i) + 4, 4) != 11) continue;  // SHT_DYNSYM
    std::uint64_t symbols = b.Get(section(i) + 0x18, 8);
    std::uint64_t size = b.Get(section(i) + 0x20, 8);
    unsigned link = static_cast<unsigned>(b.Get(section(i) + 0x28, 4));
    // The symbol table's link field is the index of the section that holds its names.
    std::uint64_t strings = b.Get(section(link) + 0x18, 8);
    // A symbol takes 24 bytes, and a partial one at the end of the table is left out.
    for (std::uint64_t s = symbols; s + 24 <= symbols + size; s += 24) {
      unsigned info = static_cast<unsigned>(b.Get(s + 4, 1));
      // The binding is the upper half of the byte: 0x12 is binding 1, global, with type 2. The
      // type is not looked at, so exported data is listed beside functions.
      unsigned binding = info >> 4, shndx = static_cast<unsigned>(b.Get(s + 6, 2));
      if (shndx == 0 || (binding != 1 && binding != 2)) continue;  // undefined, or not global or weak
      t.exports.push_back(b.String(strings + b.Get(s, 4)));
    }
  }
  t.ok = true;
  return t;
}

}  // namespace

BinaryTables ReadBinaryTables(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes b(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
  BinaryTables t;
  // A file that cannot be opened reads as empty and ends here too. 64 bytes are just enough for
  // the field at 0x3C, and are the length of a 64-bit ELF header.
  if (b.size() < 64) return t.error = "cannot read " + path, t;
  if (b.Get(0, 2) == 0x5A4D) t = ReadPe(b);
  else if (b.Get(0, 4) == 0x464C457F && b.Get(4, 1) == 2) t = ReadElf64(b);
  else t.error = "neither PE nor 64-bit ELF";
  // Sorted, so that callers can compare the names whatever their order in the file. Imports keep
  // the file's order.
  std::sort(t.exports.begin(), t.exports.end());
  return t;
}

}  // namespace spi::test
