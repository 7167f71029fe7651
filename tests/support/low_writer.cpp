/*
 * Builds archives for tests: a 4-byte count, one 20-byte record per entry, then the data of all
 * entries in order. The Add methods collect entries and Build joins them. Declared numbers and
 * real contents are kept apart, so a test can make them disagree: Position and Positions follow
 * the declared count and sizes, while Build lays out the records and data that are really there.
 */
#include "tests/support/low_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace spi::test {

namespace {

void PutInt32(std::uint8_t* out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t GetInt32(const std::uint8_t* in) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return static_cast<std::int32_t>(bits);
}

}  // namespace

LowWriter& LowWriter::Add(const std::string& name, const Bytes& data) {
  return AddSized(name, static_cast<std::int32_t>(data.size()), data);
}

LowWriter& LowWriter::Add(const std::string& name, std::int32_t size) {
  // The number of entries so far seeds the pattern, so neighbouring entries get different data.
  return AddSized(name, size, Pattern(entries_.size(), size));
}

LowWriter& LowWriter::AddSized(const std::string& name, std::int32_t size, const Bytes& data) {
  Entry entry{};
  // The record starts zeroed, so a short name is zero-padded; one of 16 bytes or more fills the
  // field with no terminator.
  std::memcpy(entry.record, name.data(), std::min<std::size_t>(name.size(), 16));
  PutInt32(entry.record + 16, size);
  entry.data = data;
  entries_.push_back(std::move(entry));
  return *this;
}

LowWriter& LowWriter::AddRaw(const Bytes& record) {
  Entry entry{};
  // A short record is zero-filled to 20 bytes and a longer one cut. The entry carries no data,
  // whatever size the record declares.
  std::memcpy(entry.record, record.data(), std::min<std::size_t>(record.size(), 20));
  entries_.push_back(std::move(entry));
  return *this;
}

LowWriter& LowWriter::AddNumbered(std::size_t count, std::int32_t size) {
  entries_.reserve(entries_.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    char name[17];
    // Numbering restarts at F00000 with each call and after 100000 names; the remainder keeps the
    // number to five digits.
    std::snprintf(name, sizeof name, "F%05u.BIN", static_cast<unsigned>(i % 100000));
    Add(name, size);
  }
  return *this;
}

LowWriter& LowWriter::SetCount(std::int32_t count) {
  countSet_ = true;
  count_ = count;
  return *this;
}

std::int32_t LowWriter::CountField() const {
  // A separate flag marks a set count, so 0 and negative counts can be written too.
  return countSet_ ? count_ : static_cast<std::int32_t>(entries_.size());
}

std::int32_t LowWriter::DeclaredSize(std::size_t index) const { return GetInt32(entries_[index].record + 16); }

std::uint32_t LowWriter::Position(std::size_t index) const {
  // With two entries of sizes 5 and 40, entry 1 starts at 4 + 40 + 5 = 49. The sum is unsigned, so
  // negative sizes or counts wrap around.
  std::uint32_t position = 4 + 20 * static_cast<std::uint32_t>(CountField());
  for (std::size_t i = 0; i < index; ++i) position += static_cast<std::uint32_t>(DeclaredSize(i));
  return position;
}

std::vector<std::uint32_t> LowWriter::Positions() const {
  std::vector<std::uint32_t> positions;
  positions.reserve(entries_.size());
  // Keeps a running sum, since calling Position for each entry would add up all earlier sizes
  // again.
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
  Bytes out(4 + 20 * entries_.size());
  out.reserve(out.size() + dataBytes);
  PutInt32(out.data(), CountField());
  for (std::size_t i = 0; i < entries_.size(); ++i) std::memcpy(out.data() + 4 + 20 * i, entries_[i].record, 20);
  for (const Entry& e : entries_) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

LowWriter::Bytes LowWriter::Pattern(std::size_t index, std::int32_t size) {
  Bytes data(size > 0 ? static_cast<std::size_t>(size) : 0);
  // Entry 1 begins 32, 39, 46; values wrap at 256. A negative size gives no data.
  for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(index * 31 + k * 7 + 1);
  return data;
}

}  // namespace spi::test
