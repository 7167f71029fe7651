// The LOW archive builder: archives laid out entry by entry, valid or
// deliberately broken, for the packer, the tests, the fuzz seeds and the
// benchmarks. The format is described in archive/low_format.h.
//
//   LowWriter archive;
//   archive.Add("A.TXT", 5)                  // 5 bytes of generated data
//          .Add("B.DAT", Bytes{1, 2, 3})      // given data, size 3
//          .AddSized("C.BIN", -1)             // a declared size with no data
//          .AddRaw(twentyBytes)               // a directory entry verbatim
//          .AddNumbered(10000, 2);            // F00000.BIN, F00001.BIN, ... of 2 bytes
//   archive.SetCount(65536);                  // the count field, whatever the entries
//   Bytes file = archive.Build();
//   archive.Position(1)                       // where entry 1's data begins
//   archive.Positions()                       // of every entry, for large archives
//   archive.Data(1)                           // the bytes written for entry 1
//
// Layout written: the count (entries added unless SetCount), then one 20-byte
// record per entry in the order added, then every entry's data in the same
// order. A name is its bytes as given, at most 16 (longer names are cut);
// a shorter one is followed by NULs, so a std::string with an embedded NUL
// writes bytes after the name's end. Positions follow the format's rule from
// the count field and the declared sizes, with 32-bit wrap, whether or not
// the archive is valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/low_format.h"

namespace spi::authoring {

using Bytes = std::vector<std::uint8_t>;

class LowWriter {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // An entry whose declared size is its data's length.
  LowWriter& Add(const std::string& name, const Bytes& data);
  // An entry of size bytes of generated data (none when size <= 0).
  LowWriter& Add(const std::string& name, std::int32_t size);
  // An entry declaring size, with the given data (any length, often none).
  LowWriter& AddSized(const std::string& name, std::int32_t size, const Bytes& data = {});
  // A directory record of exactly these bytes (cut or zero-padded to 20); no data.
  LowWriter& AddRaw(const Bytes& record);
  // count entries F<index, 5 digits>.BIN of size bytes of generated data each.
  LowWriter& AddNumbered(std::size_t count, std::int32_t size);
  // The count field as written; by default the number of entries added.
  LowWriter& SetCount(std::int32_t count);

  Bytes Build() const;

  std::size_t size() const { return entries_.size(); }
  std::int32_t CountField() const;
  // 4 + 20 * count field + the declared sizes of the entries before index.
  std::uint32_t Position(std::size_t index) const;
  std::vector<std::uint32_t> Positions() const;  // of every entry, in one pass
  std::int32_t DeclaredSize(std::size_t index) const;
  const Bytes& Data(std::size_t index) const { return entries_[index].data; }
  // The generated data of an entry: bytes that differ from entry to entry.
  static Bytes Pattern(std::size_t index, std::int32_t size);

 private:
  struct Entry {
    std::uint8_t record[kLowEntrySize];
    Bytes data;
  };
  std::vector<Entry> entries_;
  bool countSet_ = false;
  std::int32_t count_ = 0;
};

}  // namespace spi::authoring
