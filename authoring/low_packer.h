// A LOW archive packer: named entries in, the bytes of a LOW archive out,
// or the rule an entry breaks. The format is described in
// archive/low_format.h; the archive is laid out by the archive builder
// (low_writer.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spi::authoring {

// Positions must stay below this: the archive module positions a file with a
// signed 32-bit distance.
constexpr std::uint64_t kPositionLimit = 0x80000000u;

struct PackEntry {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

struct PackedLow {
  bool ok = false;
  std::string error;  // names the entry and the rule it breaks
  std::vector<std::uint8_t> bytes;
};

PackedLow PackLow(const std::vector<PackEntry>& entries);

// The checks and the layout of PackLow without the bytes: each entry's
// position from its name and size, or the refusal PackLow would give.
struct EntrySize {
  std::string name;
  std::uint64_t size = 0;
};
struct LowLayout {
  bool ok = false;
  std::string error;
  std::vector<std::uint32_t> positions;
  std::uint64_t totalSize = 0;  // bytes of the whole archive
};
LowLayout PlanLow(const std::vector<EntrySize>& entries);

// The count and the directory records of an archive of these entries, which
// PlanLow accepted: the bytes before the entries' own, which follow in the
// same order. A writer that streams each entry's bytes after these needs no
// more than one entry in memory.
std::vector<std::uint8_t> LowDirectoryBytes(const std::vector<EntrySize>& entries);

// The 16 name bytes of a directory record exactly as an archive holds them:
// the name, its NUL and whatever follows the NUL, which the archive module
// ignores but a faithful copy of the archive keeps.
using LowNameBytes = std::array<std::uint8_t, 16>;

// A record of a directory: its name bytes and its entry's size.
struct LowRecord {
  LowNameBytes name{};
  std::uint64_t size = 0;
};

// The name bytes of a new entry: its characters, then NULs.
LowNameBytes NameBytesOf(const std::string& name);
// The name that name bytes hold: up to the first NUL, or all 16.
std::string NameOf(const LowNameBytes& bytes);

// The count and the records of a directory whose sizes PlanLow accepted,
// each record's name bytes written as they are.
std::vector<std::uint8_t> LowDirectoryBytes(const std::vector<LowRecord>& records);

// The records of an archive's directory from the archive's first bytes:
// false when they hold no count from 1 to 65535, or too few bytes for that
// many records, or a record whose size is not above 0.
bool ReadLowRecords(const std::uint8_t* bytes, std::size_t size, std::vector<LowRecord>* records);

// Why a name cannot be an entry's name, or "" when it can: at least one
// character, at most 16, exactly one full stop, only characters below 0x80,
// none of " * / : ; < > ? \ |.
std::string NameProblem(const std::string& name);

}  // namespace spi::authoring
