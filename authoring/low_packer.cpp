/*
 * Checks named entries against the LOW format's rules, plans where each one's data lands, and has
 * LowWriter lay out a whole archive or only its directory. PackLow builds nothing until PlanLow
 * accepts the entries, and PlanLow puts each name through NameProblem. ReadLowRecords and the
 * LowRecord overload of LowDirectoryBytes go from stored directory to records and back with all 16
 * name bytes intact.
 */
#include "authoring/low_packer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "authoring/low_writer.h"

namespace spi::authoring {

namespace {

std::string Describe(std::size_t index, const std::string& name) {
  std::string shown;
  // Taking each byte as unsigned keeps 0x80 and above from turning negative, so the escape has two
  // hex digits, as in \xE9.
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    }
  }
  return "entry " + std::to_string(index + 1) + " \"" + shown + "\"";
}

}  // namespace

std::string NameProblem(const std::string& name) {
  if (name.empty()) return "a name needs at least one character";
  if (name.size() > kLowNameSize) return "a name has at most 16 characters";
  // Must come before the scan, which stops at a NUL and would accept "a.b", NUL, "c" on its first
  // three characters.
  if (name.find('\0') != std::string::npos) return "a name holds no NUL";
  switch (ScanLowName(name.c_str(), name.size()).refusal) {
    case LowNameRefusal::kNone: return "";
    case LowNameRefusal::kEmpty: return "a name needs at least one character";
    case LowNameRefusal::kFullStops: return "a name holds exactly one full stop";
    case LowNameRefusal::kHighByte: return "a name holds only characters below 0x80";
    case LowNameRefusal::kForbidden: return "a name holds none of \" * / : ; < > ? \\ |";
  }
  return "";
}

LowLayout PlanLow(const std::vector<EntrySize>& entries) {
  LowLayout layout;
  if (entries.empty()) return layout.error = "an archive holds at least one entry", layout;
  if (entries.size() > static_cast<std::size_t>(kLowMaxCount))
    return layout.error = std::to_string(entries.size()) + " entries: an archive holds at most " + std::to_string(kLowMaxCount), layout;
  std::uint64_t position = LowDataStart(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const EntrySize& e = entries[i];
    if (std::string problem = NameProblem(e.name); !problem.empty())
      return layout.error = Describe(i, e.name) + ": " + problem, layout;
    if (e.size == 0) return layout.error = Describe(i, e.name) + ": an entry holds at least one byte", layout;
    // With start and size both below 2^31, an entry ends at 0xFFFFFFFE at the latest, within
    // kLowLastEnd, and the narrowing casts here and in LowDirectoryBytes lose nothing. After a
    // refusal, positions may already hold the earlier entries.
    if (position >= kPositionLimit || e.size >= kPositionLimit)
      return layout.error = Describe(i, e.name) + ": positions and sizes must stay below 2^31 bytes", layout;
    layout.positions.push_back(static_cast<std::uint32_t>(position));
    position += e.size;
  }
  layout.totalSize = position;
  layout.ok = true;
  return layout;
}

std::vector<std::uint8_t> LowDirectoryBytes(const std::vector<EntrySize>& entries) {
  LowWriter directory;
  for (const EntrySize& e : entries) directory.AddSized(e.name, static_cast<std::int32_t>(e.size));
  return directory.Build();
}

LowNameBytes NameBytesOf(const std::string& name) {
  LowNameBytes bytes{};
  // A name of 16 characters fills the array and gets no NUL; a longer one is cut.
  std::memcpy(bytes.data(), name.data(), std::min(name.size(), bytes.size()));
  return bytes;
}

std::string NameOf(const LowNameBytes& bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return std::string(bytes.begin(), end);
}

std::vector<std::uint8_t> LowDirectoryBytes(const std::vector<LowRecord>& records) {
  LowWriter directory;
  for (const LowRecord& r : records) {
    Bytes raw(r.name.begin(), r.name.end());
    const auto size = static_cast<std::uint32_t>(r.size);
    // Lowest byte first: a size of 0x1234 is stored as 34 12 00 00.
    for (int shift = 0; shift < 32; shift += 8) raw.push_back(static_cast<std::uint8_t>(size >> shift));
    directory.AddRaw(raw);
  }
  return directory.Build();
}

bool ReadLowRecords(const std::uint8_t* bytes, std::size_t size, std::vector<LowRecord>* records) {
  // Reads four bytes without a bounds check, so the size tests below have to run first.
  auto number = [bytes](std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                                     static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  };
  if (size < kLowCountSize) return false;
  const std::int32_t count = number(0);
  // Two records need 4 + 2 * 20 = 44 bytes; this one test covers every read in the loop.
  if (count < kLowMinCount || count > kLowMaxCount || size < LowDataStart(static_cast<std::uint64_t>(count))) return false;
  // A refusal above leaves the caller's records alone, while a bad size in the loop leaves those
  // read before it. Names are not checked here.
  records->clear();
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t at = kLowCountSize + kLowEntrySize * static_cast<std::size_t>(i);
    LowRecord record;
    std::memcpy(record.name.data(), bytes + at, record.name.size());
    const std::int32_t entrySize = number(at + kLowSizeAt);
    if (entrySize <= 0) return false;
    record.size = static_cast<std::uint64_t>(entrySize);
    records->push_back(record);
  }
  return true;
}

PackedLow PackLow(const std::vector<PackEntry>& entries) {
  PackedLow result;
  std::vector<EntrySize> sizes;
  sizes.reserve(entries.size());
  for (const PackEntry& e : entries) sizes.push_back({e.name, e.bytes.size()});
  const LowLayout layout = PlanLow(sizes);
  if (!layout.ok) return result.error = layout.error, result;

  LowWriter archive;
  for (const PackEntry& e : entries) archive.Add(e.name, e.bytes);
  result.bytes = archive.Build();
  result.ok = true;
  return result;
}

}  // namespace spi::authoring
