// A LOW archive packer: named entries in, the bytes of a LOW archive out,
// or the rule an entry breaks. The format is described in
// archive/low_format.h; the archive is laid out by the archive builder
// (low_writer.h).
#pragma once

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

// Why a name cannot be an entry's name, or "" when it can: at least one
// character, at most 16, exactly one full stop, only characters below 0x80,
// none of " * / : ; < > ? \ |.
std::string NameProblem(const std::string& name);

}  // namespace spi::authoring
