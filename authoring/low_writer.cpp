/*
 * Builds LOW archives from entries without validating them, so that count, declared sizes and data
 * may disagree. Every Add variant stores a 20-byte directory record and its data separately. Build
 * writes what was stored, while Position and Positions follow the declared count and sizes, as a
 * reader of the directory would.
 */
#include "authoring/low_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/little_endian.h"

namespace spi::authoring {

LowWriter& LowWriter::Add(const std::string& name, const Bytes& data) {
  return AddSized(name, static_cast<std::int32_t>(data.size()), data);
}

LowWriter& LowWriter::Add(const std::string& name, std::int32_t size) {
  // Pattern gets the index the new entry is about to have, so its bytes depend on its place.
  return AddSized(name, size, Pattern(entries_.size(), size));
}

LowWriter& LowWriter::AddSized(const std::string& name, std::int32_t size, const Bytes& data) {
  // The zeroed record supplies the NULs after a short name; a name of 16 characters gets none, and
  // a longer one is cut.
  Entry entry{};
  std::memcpy(entry.record, name.data(), std::min(name.size(), kLowNameSize));
  WriteLe32(entry.record + kLowSizeAt, static_cast<std::uint32_t>(size));
  entry.data = data;
  entries_.push_back(std::move(entry));
  return *this;
}

// A short record is filled up with zeros and a long one cut. The entry has no data, whatever size
// its record declares.
LowWriter& LowWriter::AddRaw(const Bytes& record) {
  Entry entry{};
  std::memcpy(entry.record, record.data(), std::min<std::size_t>(record.size(), kLowEntrySize));
  entries_.push_back(std::move(entry));
  return *this;
}

LowWriter& LowWriter::AddNumbered(std::size_t count, std::int32_t size) {
  entries_.reserve(entries_.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    char name[17];
    // The remainder keeps the number at five digits: entry 100000 of a call is named F00000.BIN
    // again. Numbering restarts with each call.
    std::snprintf(name, sizeof name, "F%05u.BIN", static_cast<unsigned>(i % 100000));
    Add(name, size);
  }
  return *this;
}

LowWriter& LowWriter::SetCount(std::int32_t count) {
  // A separate flag lets any count be forced, 0 and negative ones included.
  countSet_ = true;
  count_ = count;
  return *this;
}

std::int32_t LowWriter::CountField() const {
  return countSet_ ? count_ : static_cast<std::int32_t>(entries_.size());
}

std::int32_t LowWriter::DeclaredSize(std::size_t index) const {
  return static_cast<std::int32_t>(ReadLe32(entries_[index].record + kLowSizeAt));
}

std::uint32_t LowWriter::Position(std::size_t index) const {
  // A forced count moves the data start: 3 declared for two entries gives 64, not 44. Sums wrap at
  // 32 bits, so a declared size of -1 moves the next position back by one.
  auto position = static_cast<std::uint32_t>(LowDataStart(static_cast<std::uint32_t>(CountField())));
  for (std::size_t i = 0; i < index; ++i) position += static_cast<std::uint32_t>(DeclaredSize(i));
  return position;
}

std::vector<std::uint32_t> LowWriter::Positions() const {
  std::vector<std::uint32_t> positions;
  positions.reserve(entries_.size());
  // One running sum avoids adding up all earlier sizes again for each entry.
  std::uint32_t position = Position(0);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    positions.push_back(position);
    position += static_cast<std::uint32_t>(DeclaredSize(i));
  }
  return positions;
}

LowWriter::Bytes LowWriter::Build() const {
  std::size_t dataBytes = 0;
  for (const Entry& e : entries_) dataBytes += e.data.size();
  // The directory has room for the entries actually added, even when SetCount declares another
  // number.
  Bytes out(LowDataStart(entries_.size()));
  out.reserve(out.size() + dataBytes);
  WriteLe32(out.data(), static_cast<std::uint32_t>(CountField()));
  for (std::size_t i = 0; i < entries_.size(); ++i)
    std::memcpy(out.data() + LowDataStart(i), entries_[i].record, kLowEntrySize);
  for (const Entry& e : entries_) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

LowWriter::Bytes LowWriter::Pattern(std::size_t index, std::int32_t size) {
  Bytes data(size > 0 ? static_cast<std::size_t>(size) : 0);
  // Byte 3 of entry 2 is 62 + 21 + 1 = 84; within an entry the pattern repeats every 256 bytes.
  for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(index * 31 + k * 7 + 1);
  return data;
}

}  // namespace spi::authoring
