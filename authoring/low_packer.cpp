#include "authoring/low_packer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace spi::authoring {

namespace {

constexpr std::size_t kDirectoryEntrySize = 20;
constexpr const char kForbidden[] = "\"*/:;<>?\\|";

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::string Describe(std::size_t index, const std::string& name) {
  std::string shown;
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
  if (name.size() > kMaxNameLength) return "a name has at most 16 characters";
  if (std::count(name.begin(), name.end(), '.') != 1) return "a name holds exactly one full stop";
  for (unsigned char c : name) {
    if (c == 0) return "a name holds no NUL";
    if (c >= 0x80) return "a name holds only characters below 0x80";
    if (std::strchr(kForbidden, c)) return std::string("a name holds none of \" * / : ; < > ? \\ |");
  }
  return "";
}

LowLayout PlanLow(const std::vector<EntrySize>& entries) {
  LowLayout layout;
  if (entries.empty()) return layout.error = "an archive holds at least one entry", layout;
  if (entries.size() > kMaxEntries)
    return layout.error = std::to_string(entries.size()) + " entries: an archive holds at most 65535", layout;
  std::uint64_t position = 4 + kDirectoryEntrySize * entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const EntrySize& e = entries[i];
    if (std::string problem = NameProblem(e.name); !problem.empty())
      return layout.error = Describe(i, e.name) + ": " + problem, layout;
    if (e.size == 0) return layout.error = Describe(i, e.name) + ": an entry holds at least one byte", layout;
    if (position >= kPositionLimit || e.size >= kPositionLimit)
      return layout.error = Describe(i, e.name) + ": positions and sizes must stay below 2^31 bytes", layout;
    layout.positions.push_back(static_cast<std::uint32_t>(position));
    position += e.size;
  }
  layout.totalSize = position;
  layout.ok = true;
  return layout;
}

PackedLow PackLow(const std::vector<PackEntry>& entries) {
  PackedLow result;
  std::vector<EntrySize> sizes;
  sizes.reserve(entries.size());
  for (const PackEntry& e : entries) sizes.push_back({e.name, e.bytes.size()});
  const LowLayout layout = PlanLow(sizes);
  if (!layout.ok) return result.error = layout.error, result;

  std::vector<std::uint8_t>& out = result.bytes;
  out.reserve(static_cast<std::size_t>(layout.totalSize));
  Put32(out, static_cast<std::uint32_t>(entries.size()));
  for (const PackEntry& e : entries) {
    std::uint8_t name[kMaxNameLength] = {};
    std::memcpy(name, e.name.data(), e.name.size());
    out.insert(out.end(), name, name + kMaxNameLength);
    Put32(out, static_cast<std::uint32_t>(e.bytes.size()));
  }
  for (const PackEntry& e : entries) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
  result.ok = true;
  return result;
}

}  // namespace spi::authoring
