// LOW archives for the archive targets: a fuzz input's archive, grown to a
// long directory where the input asks for it, and an independent parse of
// it written here from the format's facts (archive/low_format.h), against
// which the modules' lists, lookups and extracted bytes are checked. The
// walker is never checked against itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "archive/low_format.h"
#include "common/little_endian.h"
#include "fuzz/fuzz_support.h"

namespace spi::fuzz {

// Six control bytes that grow the input's archive to `count` entries (its
// count field): the input's own first entries as they are, then generated
// ones, so that a directory of up to 65,535 entries takes a few bytes of
// input and the walker's later directory pieces are reached.
//   [0] bit 0: grow; bits 1-7: how many of the input's entries to keep
//   [1] the generated entries' size: 1 to 255, or (bit 7) size << 16, so
//       that positions run past 0xFFFFFFFF some pieces in
//   [2-3] an entry (counted from the first generated one) made invalid, or
//       0xFFFF for none; [4] how (size 0, size -1, a name without or with
//       two full stops, a forbidden character, a high byte, no name)
//   [5] bit 0: generated names differ in case from entry to entry
// The input is the count, the kept entries and then data, which follows the
// whole grown directory.
constexpr std::size_t kGrowBytes = 6;

// G00000.DAT, g00001.dat, ...: five digits, written by hand, since a grown
// directory asks for up to 65,535 of them on every input.
inline std::string GeneratedName(std::uint32_t index, bool mixedCase) {
  std::string name = mixedCase && index % 2 ? "g00000.dat" : "G00000.DAT";
  for (int digit = 5; digit >= 1; --digit, index /= 10) name[static_cast<std::size_t>(digit)] = static_cast<char>('0' + index % 10);
  return name;
}

inline Bytes GrowArchive(const std::uint8_t* grow, const Bytes& input) {
  if ((grow[0] & 1) == 0 || input.size() < kLowCountSize) return input;
  const std::uint32_t count = ReadLe32(input.data());
  if (count < static_cast<std::uint32_t>(kLowMinCount) || count > static_cast<std::uint32_t>(kLowMaxCount)) return input;
  const std::uint32_t inInput = static_cast<std::uint32_t>((input.size() - kLowCountSize) / kLowEntrySize);
  std::uint32_t kept = grow[0] >> 1;
  if (kept > inInput) kept = inInput;
  if (kept > count) kept = count;
  const std::uint32_t size = grow[1] & 0x80 ? static_cast<std::uint32_t>(grow[1] & 0x7F) << 16 : (grow[1] ? grow[1] : 1u);
  const std::uint32_t broken = ReadLe16(grow + 2);
  Bytes out(LowDataStart(count), 0);
  std::memcpy(out.data(), input.data(), kLowCountSize + std::size_t{kLowEntrySize} * kept);
  for (std::uint32_t i = kept; i < count; ++i) {
    std::uint8_t* entry = out.data() + LowDataStart(i);
    std::string name = GeneratedName(i, grow[5] & 1);
    std::int32_t entrySize = static_cast<std::int32_t>(size);
    if (i - kept == broken) {
      switch (grow[4] % 7) {
        case 0: entrySize = 0; break;
        case 1: entrySize = -1; break;
        case 2: name = "G" + std::to_string(i); break;
        case 3: name += ".X"; break;
        case 4: name[0] = kLowForbiddenCharacters[grow[4] / 7 % (sizeof kLowForbiddenCharacters - 1)]; break;
        case 5: name[0] = static_cast<char>(0x80 | grow[4]); break;
        default: name.clear(); break;
      }
    }
    std::memcpy(entry, name.data(), name.size());
    WriteLe32(entry + kLowSizeAt, static_cast<std::uint32_t>(entrySize));
  }
  const std::size_t dataAt = kLowCountSize + std::size_t{kLowEntrySize} * kept;  // at most the input's size
  out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(dataAt), input.end());
  return out;
}

struct ExpectedEntry {
  std::string name;  // the bytes up to the NUL, or all 16
  std::uint32_t size = 0;
  std::uint32_t position = 0;
};

// What the walker must find: the count's validity, every examined entry that
// is valid up to the first invalid one, and whether all of them were.
struct ExpectedDirectory {
  bool countValid = false;
  std::uint32_t examined = 0;
  std::vector<ExpectedEntry> entries;
  bool valid = false;  // count valid and every examined entry valid
};

// The name rule, spelled out: at least one character, exactly one full stop,
// no byte of 0x80 or above, none of the forbidden characters.
inline bool NameValid(const std::string& name) {
  if (name.empty()) return false;
  int stops = 0;
  for (unsigned char c : name) {
    if (c >= 0x80 || std::strchr(kLowForbiddenCharacters, c) != nullptr) return false;
    stops += c == '.';
  }
  return stops == 1;
}

// The directory of `archive` (bytes past its end read as 0). headLimit: the
// bytes of a head, of which only whole entries after the count are
// examined; 0 for all of them.
inline ExpectedDirectory ParseDirectory(const Bytes& archive, std::uint32_t headLimit = 0) {
  auto byteAt = [&](std::uint64_t at) { return at < archive.size() ? archive[at] : std::uint8_t{0}; };
  ExpectedDirectory d;
  std::uint8_t countBytes[kLowCountSize];
  for (std::uint32_t k = 0; k < kLowCountSize; ++k) countBytes[k] = byteAt(k);
  const auto count = static_cast<std::int32_t>(ReadLe32(countBytes));
  d.countValid = count >= kLowMinCount && count <= kLowMaxCount;
  if (!d.countValid) return d;
  d.examined = static_cast<std::uint32_t>(count);
  if (headLimit != 0) {
    const std::uint32_t fit = headLimit > kLowCountSize ? (headLimit - kLowCountSize) / kLowEntrySize : 0;
    if (fit < d.examined) d.examined = fit;
  }
  std::uint64_t position = kLowCountSize + std::uint64_t{kLowEntrySize} * static_cast<std::uint32_t>(count);
  d.entries.reserve(d.examined);
  for (std::uint32_t i = 0; i < d.examined; ++i) {
    const std::uint64_t at = kLowCountSize + std::uint64_t{kLowEntrySize} * i;
    ExpectedEntry e;
    std::uint8_t entry[kLowEntrySize];
    for (std::size_t k = 0; k < kLowEntrySize; ++k) entry[k] = byteAt(at + k);
    const void* end = std::memchr(entry, 0, kLowNameSize);
    e.name.assign(reinterpret_cast<const char*>(entry), end ? static_cast<const std::uint8_t*>(end) - entry : kLowNameSize);
    const auto size = static_cast<std::int32_t>(ReadLe32(entry + kLowSizeAt));
    if (size <= 0 || position + static_cast<std::uint64_t>(size) > 0xFFFFFFFFu || !NameValid(e.name)) return d;
    e.size = static_cast<std::uint32_t>(size);
    e.position = static_cast<std::uint32_t>(position);
    position += e.size;
    d.entries.push_back(e);
  }
  d.valid = true;
  return d;
}

inline char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool NamesMatch(const std::string& wanted, const std::string& name, bool ignoreCase) {
  if (wanted.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (ignoreCase ? FoldCase(wanted[i]) != FoldCase(name[i]) : wanted[i] != name[i]) return false;
  return true;
}

// A W export's wanted name against an entry's: unit for unit, ASCII letters
// folded when asked; a unit above 0x7F is never an entry name's byte.
inline bool NamesMatch(const WideString& wanted, const std::string& name, bool ignoreCase) {
  if (wanted.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (wanted[i] >= 0x80) return false;
    const char c = static_cast<char>(wanted[i]);
    if (ignoreCase ? FoldCase(c) != FoldCase(name[i]) : c != name[i]) return false;
  }
  return true;
}

// The host record of an entry (fileInfo, or fileInfoW with the name in
// UTF-16), every byte as the module must write it.
template <class Record = fileInfo>
Record ExpectedRecord(const ExpectedEntry& e) {
  Record record;
  std::memset(&record, 0, sizeof record);
  record.method[0] = ' ';
  record.position = e.position;
  record.compsize = e.size;
  record.filesize = e.size;
  for (std::size_t i = 0; i < e.name.size(); ++i)
    record.filename[i] = static_cast<std::remove_reference_t<decltype(record.filename[0])>>(static_cast<unsigned char>(e.name[i]));
  return record;
}

// An entry's bytes as a reader sees them: the archive's, zero past its end.
inline Bytes EntryBytes(const Bytes& archive, std::uint64_t position, std::uint32_t size) {
  Bytes bytes(size, 0);
  if (position < archive.size())
    std::memcpy(bytes.data(), archive.data() + position, std::min<std::uint64_t>(size, archive.size() - position));
  return bytes;
}

}  // namespace spi::fuzz
