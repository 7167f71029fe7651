#include "archive/low_directory.h"

#include <array>
#include <cstring>

namespace spi {

namespace {

// What one byte of a name is to the name rule. The values add up over a
// name: the sum is exactly 1 when it holds one full stop and nothing
// forbidden (16 full stops stay below one forbidden byte).
enum NameClass : std::uint8_t { kOrdinary = 0, kFullStop = 1, kForbidden = 0x20 };
static_assert(kLowNameSize * kFullStop < kForbidden, "full stops never add up to a forbidden byte");

constexpr std::array<std::uint8_t, 256> MakeNameClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0x80; c < 0x100; ++c) classes[c] = kForbidden;
  const char forbidden[] = "\"*/:;<>?\\|";
  for (std::size_t i = 0; forbidden[i] != '\0'; ++i) classes[static_cast<unsigned char>(forbidden[i])] = kForbidden;
  classes['.'] = kFullStop;
  return classes;
}

constexpr std::array<std::uint8_t, 256> kNameClasses = MakeNameClasses();

// The list block has room for every record of the largest directory.
static_assert(static_cast<std::uint64_t>(kLowMaxCount) * sizeof(fileInfo) + 1 <= UINT32_MAX,
              "the list block's size is a 32-bit count");
static_assert(kLowEntriesPerPiece * kLowEntrySize <= 8192, "the directory buffer lives on the stack");

std::int32_t ReadInt32(const std::uint8_t* bytes) {
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                              static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return static_cast<std::int32_t>(value);
}

// The number of entries a walk examines: all of them, or those that fit in
// the head.
std::uint32_t EntriesToExamine(std::int32_t count, std::uint32_t headLimit) {
  const auto all = static_cast<std::uint32_t>(count);
  if (headLimit == 0) return all;
  const std::uint32_t fit = headLimit > kLowCountSize ? (headLimit - kLowCountSize) / kLowEntrySize : 0;
  return fit < all ? fit : all;
}

// What a walk looks for, and whether it has found it.
class EntryMatcher {
 public:
  EntryMatcher(const char* entryName, bool ignoreCase, std::int32_t wantedPosition)
      : name_(entryName),
        ignoreCase_(ignoreCase),
        position_(wantedPosition),
        matchAll_(entryName == nullptr && wantedPosition < 0) {}

  bool Matches(const char* entryName, std::size_t nameLength, std::uint32_t position) {
    if (matchAll_) return found_ = true;
    if (found_) return false;
    found_ = (position_ >= 0 && static_cast<std::uint32_t>(position_) == position) || NameEquals(entryName, nameLength);
    return found_;
  }
  bool found() const { return found_; }

 private:
  bool NameEquals(const char* entryName, std::size_t nameLength) const {
    if (name_ == nullptr) return false;
    char name[kLowNameSize + 1];
    std::memcpy(name, entryName, nameLength);
    name[nameLength] = '\0';
    return (ignoreCase_ ? _stricmp(name_, name) : std::strcmp(name_, name)) == 0;
  }

  const char* name_;
  bool ignoreCase_;
  std::int32_t position_;
  bool matchAll_;
  bool found_ = false;
};

// Where matching entries go: the next record of the list block, or the one
// host record (its first match only), or nowhere.
class RecordSink {
 public:
  RecordSink(MovableBlock* list, fileInfo* record)
      : next_(list ? list->data : nullptr), record_(list ? nullptr : record) {}

  void Put(const LowEntry& entry, std::size_t nameLength, std::uint32_t position) {
    if (next_ != nullptr) {
      FillFileInfo(*reinterpret_cast<fileInfo*>(next_), entry, nameLength, position);
      next_ += sizeof(fileInfo);
    } else if (record_ != nullptr) {
      FillFileInfo(*record_, entry, nameLength, position);
      record_ = nullptr;
    }
  }
  // The byte 0 where a further record's method would begin.
  void EndList() {
    if (next_ != nullptr) *next_ = 0;
  }

 private:
  std::uint8_t* next_;
  fileInfo* record_;
};

}  // namespace

LowEntry ParseLowEntry(const std::uint8_t* bytes) {
  LowEntry entry;
  std::memcpy(entry.name, bytes, kLowNameSize);
  entry.size = ReadInt32(bytes + kLowNameSize);
  return entry;
}

LowName ScanLowName(const char* name) {
  unsigned classes = 0;
  std::size_t length = 0;
  for (; length < kLowNameSize && name[length] != '\0'; ++length)
    classes += kNameClasses[static_cast<unsigned char>(name[length])];
  return {length, classes == kFullStop};
}

void FillFileInfo(fileInfo& record, const LowEntry& entry, std::size_t nameLength, std::uint32_t position) {
  std::memset(&record, 0, sizeof record);
  std::memcpy(record.method, kStoredMethod, sizeof kStoredMethod);
  record.position = position;
  record.compsize = static_cast<std::uint32_t>(entry.size);
  record.filesize = static_cast<std::uint32_t>(entry.size);
  std::memcpy(record.filename, entry.name, nameLength);  // the NUL is already there
}

bool WalkDirectory(InputSource& source, std::uint32_t headLimit, MovableBlock* list, fileInfo* record,
                   const char* entryName, bool ignoreCase, std::int32_t wantedPosition) {
  source.SetError(kNotRecognised);  // every failure below without a code of its own
  std::uint8_t countBytes[kLowCountSize];
  if (!source.Read(countBytes, kLowCountSize)) return false;
  const std::int32_t count = ReadInt32(countBytes);
  if (count < 1 || count > kLowMaxCount) return false;

  std::uint32_t position = kLowCountSize + kLowEntrySize * static_cast<std::uint32_t>(count);
  const std::uint32_t examined = EntriesToExamine(count, headLimit);
  if (list != nullptr && !list->Allocate(examined * static_cast<std::uint32_t>(sizeof(fileInfo)) + 1)) return false;

  EntryMatcher matcher(entryName, ignoreCase, wantedPosition);
  RecordSink sink(list, record);
  std::uint8_t piece[kLowEntriesPerPiece * kLowEntrySize];
  for (std::uint32_t done = 0; done < examined;) {
    const std::uint32_t inPiece = examined - done < kLowEntriesPerPiece ? examined - done : kLowEntriesPerPiece;
    if (!source.Read(piece, inPiece * kLowEntrySize)) return false;
    for (std::uint32_t i = 0; i < inPiece; ++i) {
      // Examined in place; only a match is copied out.
      const std::uint8_t* bytes = piece + i * kLowEntrySize;
      const char* nameBytes = reinterpret_cast<const char*>(bytes);
      const std::int32_t size = ReadInt32(bytes + kLowNameSize);
      const LowName name = ScanLowName(nameBytes);
      if (size <= 0 || !name.valid) return false;
      if (matcher.Matches(nameBytes, name.length, position)) sink.Put(ParseLowEntry(bytes), name.length, position);
      position += static_cast<std::uint32_t>(size);  // 32-bit positions
    }
    done += inPiece;
  }
  if (!matcher.found()) return false;
  if (list != nullptr) {
    sink.EndList();
    list->Detach();
  }
  source.SetError(kSuccess);
  return true;
}

}  // namespace spi
