#include "archive/low_directory.h"

#include <cstring>
#include <type_traits>

#include "archive/fast/low_piece_test.h"
#include "common/ascii.h"
#include "common/little_endian.h"
#include "common/text.h"

namespace spi {

namespace {

// The list block has room for every record of the largest directory.
static_assert(static_cast<std::uint64_t>(kLowMaxCount) * sizeof(fileInfo) + 1 <= UINT32_MAX &&
                  static_cast<std::uint64_t>(kLowMaxCount) * sizeof(fileInfoW) + 1 <= UINT32_MAX,
              "the list block's size is a 32-bit count");
static_assert(kLowEntriesPerPiece * kLowEntrySize <= 32768, "the directory buffer lives on the stack");

// The number of entries a walk examines: all of them, or those that fit in
// the head.
std::uint32_t EntriesToExamine(std::int32_t count, std::uint32_t headLimit) {
  const auto all = static_cast<std::uint32_t>(count);
  if (headLimit == 0) return all;
  // coverage: head-holds-count
  const std::uint32_t fit = headLimit > kLowCountSize ? (headLimit - kLowCountSize) / kLowEntrySize : 0;
  return fit < all ? fit : all;
}

// Whether an entry is the one the query looks for.
class EntryMatcher {
 public:
  explicit EntryMatcher(const DirectoryQuery& query)
      : query_(query), matchAll_(query.name == nullptr && query.wideName == nullptr && query.position < 0) {}

  // Whether an entry that starts at or after `from` and before `to` may
  // match: by position only one in that range, by name any.
  bool MayMatchIn(std::uint64_t from, std::uint64_t to) const {
    if (matchAll_ || query_.name != nullptr || query_.wideName != nullptr) return true;
    return static_cast<std::uint64_t>(query_.position) >= from && static_cast<std::uint64_t>(query_.position) < to;
  }

  // Whether the query asks for a position alone (as GetFile does), so that
  // the sizes find its entry.
  bool ByPositionOnly() const { return !matchAll_ && query_.name == nullptr && query_.wideName == nullptr; }
  std::uint64_t position() const { return static_cast<std::uint64_t>(query_.position); }

  bool Matches(const char* entryName, std::size_t nameLength, std::uint32_t position) const {
    if (matchAll_) return true;
    return (query_.position >= 0 && static_cast<std::uint64_t>(query_.position) == position) ||
           NameEquals(entryName, nameLength);
  }

 private:
  bool NameEquals(const char* entryName, std::size_t nameLength) const {
    if (query_.name != nullptr) return NameIs(query_.name, entryName, nameLength);
    if (query_.wideName != nullptr) return NameIs(query_.wideName, entryName, nameLength);
    return false;
  }

  // The entry's name in the wanted name's width, compared unit for unit: a
  // wanted UTF-16 unit is never cut to a byte, so U+0142 is no 'B' and the
  // Kelvin sign no 'K'; folding touches ASCII letters only.
  template <class Char>
  bool NameIs(const Char* wanted, const char* entryName, std::size_t nameLength) const {
    Char name[kLowNameSize + 1];
    for (std::size_t i = 0; i < nameLength; ++i) name[i] = FromByte<Char>(entryName[i]);
    name[nameLength] = 0;
    return query_.ignoreCase ? EqualIgnoringAsciiCase(wanted, name) : EqualText(wanted, name);
  }

  const DirectoryQuery& query_;
  bool matchAll_;
};

DirectoryEntry EntryAt(const std::uint8_t* bytes, std::size_t nameLength, std::uint32_t position) {
  DirectoryEntry entry;
  std::memcpy(entry.name, bytes, kLowNameSize);
  entry.nameLength = nameLength;
  entry.size = ReadLe32(bytes + kLowSizeAt);
  entry.position = position;
  return entry;
}

// In a piece that proved valid, whose entries start at `position` on: the
// entry that starts at the wanted position, found by the sizes alone (at most
// one can, as every size is above 0), or null.
const std::uint8_t* EntryStartingAt(const std::uint8_t* piece, std::uint32_t count, std::uint64_t position,
                                    std::uint64_t wanted) {
  for (const std::uint8_t* entry = piece; entry != piece + count * kLowEntrySize; entry += kLowEntrySize) {
    if (position == wanted) return entry;
    if (position > wanted) break;
    position += ReadLe32(entry + kLowSizeAt);
  }
  return nullptr;
}

// The walk so far (a match found before the refusal stays), refused.
DirectoryWalk Refused(DirectoryWalk walk, DirectoryRefusal refusal, LowNameRefusal name = LowNameRefusal::kNone) {
  walk.refusal = refusal;
  walk.nameRefusal = name;
  return walk;
}

// Both records: the same fields, the name in the record's width.
template <class Record>
void FillHostRecord(Record& record, const DirectoryEntry& entry) {
  using Unit = std::remove_reference_t<decltype(record.filename[0])>;
  std::memset(&record, 0, sizeof record);
  record.method[0] = ' ';  // a stored entry: " " and a NUL
  record.position = entry.position;
  record.compsize = entry.size;
  record.filesize = entry.size;
  for (std::size_t i = 0; i < entry.nameLength; ++i)  // the NUL is already there
    record.filename[i] = FromByte<Unit>(entry.name[i]);
}

}  // namespace

void FillRecord(fileInfo& record, const DirectoryEntry& entry) { FillHostRecord(record, entry); }
void FillRecord(fileInfoW& record, const DirectoryEntry& entry) { FillHostRecord(record, entry); }

DirectoryWalk WalkDirectory(InputSource& source, const DirectoryQuery& query, EntryList* list) {
  DirectoryWalk walk;
  source.SetError(kNotRecognised);  // every failure below without a code of its own
  std::uint8_t countBytes[kLowCountSize];
  if (!source.Read(countBytes, kLowCountSize)) return walk;
  const auto count = static_cast<std::int32_t>(ReadLe32(countBytes));
  if (count < kLowMinCount || count > kLowMaxCount) return Refused(walk, DirectoryRefusal::kCount);

  std::uint64_t position = LowDataStart(static_cast<std::uint32_t>(count));
  const std::uint32_t examined = EntriesToExamine(count, query.headLimit);
  if (list != nullptr) {
    if (!list->Allocate(examined)) return walk;
    list->Start();
  }

  const EntryMatcher matcher(query);
  const CpuLevel level = LowWalkLevel(query.cpu, examined);
  std::uint8_t piece[kLowEntriesPerPiece * kLowEntrySize];
  for (std::uint32_t done = 0; done < examined;) {
    const std::uint32_t inPiece = examined - done < kLowEntriesPerPiece ? examined - done : kLowEntriesPerPiece;
    if (!source.Read(piece, inPiece * kLowEntrySize)) return walk;
    done += inPiece;
    std::uint64_t sum = 0;
    // A valid piece has nothing to refuse; unless it holds a listed entry, or
    // one that only its name or its place among the entries can match, the
    // sizes tell all that the walk needs of it. Sizes are above 0, so the
    // last entry ends last. A piece that is examined entry by entry whatever
    // the test finds (a list, or a match by name still to come) is not tested.
    const bool wholeUsable = list == nullptr && (walk.matched || matcher.ByPositionOnly());
    const bool wholeValid = wholeUsable && PieceValid(piece, inPiece, sum, level) && position + sum <= kLowLastEnd;
    const bool mayMatch = !walk.matched && matcher.MayMatchIn(position, position + sum);
    if (wholeValid) {
      const std::uint8_t* const found =
          mayMatch ? EntryStartingAt(piece, inPiece, position, matcher.position()) : nullptr;
      if (found != nullptr) {
        walk.matched = true;
        walk.entry = EntryAt(found, ScanLowName(reinterpret_cast<const char*>(found)).length,
                             static_cast<std::uint32_t>(matcher.position()));
      }
      position += sum;
      continue;
    }
    for (std::uint32_t i = 0; i < inPiece; ++i) {
      // Examined in place; only a match or a listed entry is copied out.
      const std::uint8_t* bytes = piece + i * kLowEntrySize;
      const char* nameBytes = reinterpret_cast<const char*>(bytes);
      const auto size = static_cast<std::int32_t>(ReadLe32(bytes + kLowSizeAt));
      const LowNameScan name = ScanLowName(nameBytes);
      if (size <= 0) return Refused(walk, DirectoryRefusal::kSize);
      if (position + static_cast<std::uint32_t>(size) > kLowLastEnd) return Refused(walk, DirectoryRefusal::kEnd);
      if (name.refusal != LowNameRefusal::kNone) return Refused(walk, DirectoryRefusal::kName, name.refusal);
      const auto at = static_cast<std::uint32_t>(position);  // below kLowLastEnd, as just checked
      if (list != nullptr) list->Put(EntryAt(bytes, name.length, at));
      if (!walk.matched && matcher.Matches(nameBytes, name.length, at)) {
        walk.matched = true;
        walk.entry = EntryAt(bytes, name.length, at);
      }
      position += static_cast<std::uint32_t>(size);
    }
  }
  if (!walk.matched) return Refused(walk, DirectoryRefusal::kNoMatch);
  if (list != nullptr) list->Finish();
  source.SetError(kSuccess);
  walk.ok = true;
  return walk;
}

}  // namespace spi
