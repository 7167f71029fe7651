#include "archive/low_directory.h"

#include <cstring>
#include <type_traits>

#if SPI_X86
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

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

// ---- whole pieces at once ----
//
// Every entry of a well-formed directory is valid, so a piece is first tested
// as a whole, with no branch per entry: whether every size is above 0 and
// every name keeps the name rule (by a stricter test that real names pass),
// and the sum of the sizes. A valid piece that holds the position a query
// wants gives that entry by its sizes alone. Only a piece that fails, or that
// holds an entry the query needs otherwise (a match by name, a listed entry),
// is then examined entry by entry, in order, which finds the first refusal
// and the first match exactly as if no piece had been tested whole.

#if SPI_X86
// One bit per byte of a name's 16 (bit i for byte i).
SPI_TARGET("sse2") inline std::uint32_t ByteMask(__m128i bytes) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes));
}

// The forbidden characters of low_format.h, one comparison each.
SPI_TARGET("sse2") inline __m128i ForbiddenBytes(__m128i v) {
  __m128i found = _mm_setzero_si128();
  for (const char* f = kLowForbiddenCharacters; *f != '\0'; ++f) found = _mm_or_si128(found, _mm_cmpeq_epi8(v, _mm_set1_epi8(*f)));
  return found;
}

// The forbidden characters and the bytes of 0x80 and above by the two
// halves of each byte, looked up with pshufb: a byte is one of them when its
// low half's bits and its high half's bits share one. Each high half that a
// forbidden character has gets a bit of its own, set for the low halves that
// go with it; 0x80 is every byte of 0x80 and above.
struct HalfClasses {
  std::uint8_t low[16], high[16];
  unsigned groups = 0;  // high halves of forbidden characters
  constexpr HalfClasses() : low(), high() {
    for (unsigned half = 0; half < 16; ++half) {
      low[half] = 0x80;
      high[half] = half >= 8 ? 0x80 : 0;
    }
    for (const char* f = kLowForbiddenCharacters; *f != '\0'; ++f) {
      const auto c = static_cast<unsigned char>(*f);
      if (high[c >> 4] == 0) high[c >> 4] = static_cast<std::uint8_t>(1u << groups++);
      low[c & 15u] = static_cast<std::uint8_t>(low[c & 15u] | high[c >> 4]);
    }
  }
};
constexpr HalfClasses kHalfClasses;
static_assert(kHalfClasses.groups <= 7, "a bit for each high half, and 0x80 for the high bytes");

// The forbidden bytes and the bytes of 0x80 and above, marked: by
// comparisons (SSE2), or by looking both halves of each byte up (SSSE3). The
// marks of a whole piece are gathered with OR and tested once, at its end:
// SSE2 marks by the top bit, SSSE3 by any bit.
SPI_TARGET("sse2") inline __m128i WrongBytesSse2(__m128i name) {
  return _mm_or_si128(ForbiddenBytes(name), name);  // the top bit marks 0x80 and above itself
}

SPI_TARGET("sse2") inline bool AnyMarkedSse2(__m128i marks) { return ByteMask(marks) != 0; }

SPI_TARGET("ssse3") inline __m128i WrongBytesSsse3(__m128i name) {
  const __m128i halves = _mm_set1_epi8(0x0F);
  const __m128i low = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kHalfClasses.low)),
                                       _mm_and_si128(name, halves));
  const __m128i high = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kHalfClasses.high)),
                                        _mm_and_si128(_mm_srli_epi16(name, 4), halves));
  return _mm_and_si128(low, high);  // a bit the two halves share
}

SPI_TARGET("ssse3") inline bool AnyMarkedSsse3(__m128i marks) {
  // Any bit lifts its byte to 0x80 or above.
  return ByteMask(_mm_adds_epu8(marks, _mm_set1_epi8(0x7F))) != 0;
}

// Whether every entry of the piece has a size above 0 and a valid name, and
// the sum of the sizes. The name test is stricter than the name rule, so that
// it needs no mask of the bytes before the first NUL: none of all 16 bytes
// may be forbidden or 0x80 and above, exactly one of them is a full stop, and
// no NUL comes before it (so the name holds it, and is not empty). Every name
// that passes keeps the rule; the names of real archives, padded with NULs,
// all pass, and a piece with one that does not is examined entry by entry.
// The same loop for each level, so that each is compiled for its own
// instructions only.
#define SPI_PIECE_VALID(Level)                                                                                \
  constexpr std::uint32_t kNoStop = 1u << kLowNameSize; /* a full stop just after the 16 bytes */            \
  const __m128i nul = _mm_setzero_si128(), stop = _mm_set1_epi8('.');                                         \
  __m128i marks = _mm_setzero_si128();                                                                        \
  std::uint32_t wrong = 0, sizes = 0;                                                                         \
  std::uint64_t total = 0;                                                                                    \
  /* Four entries a turn: the loop's own steps cost as much as a tenth of */                                \
  /* the tests, and measured a twentieth of a GetFile. */                                                     \
  _Pragma("GCC unroll 4")                                                                                     \
  for (const std::uint8_t* entry = piece; entry != piece + count * kLowEntrySize; entry += kLowEntrySize) {   \
    const __m128i name = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry));                            \
    marks = _mm_or_si128(marks, WrongBytes##Level(name));                                                     \
    const std::uint32_t nuls = ByteMask(_mm_cmpeq_epi8(name, nul));                                           \
    const std::uint32_t stops = ByteMask(_mm_cmpeq_epi8(name, stop));                                         \
    /* With one more full stop after the 16 bytes, exactly one among them */                                  \
    /* leaves that one alone once the lowest is cleared; 2 * stops - 1 covers */                              \
    /* the bytes up to the lowest full stop (all of them when there is none). */                              \
    const std::uint32_t stopsAndAfter = stops | kNoStop;                                                      \
    wrong |= ((stopsAndAfter & (stopsAndAfter - 1)) ^ kNoStop) | (nuls & (2 * stops - 1));                    \
    /* A size from 1 to 0x7FFFFFFF: neither it nor it less 1 has the top bit. */                              \
    std::uint32_t size;                                                                                       \
    std::memcpy(&size, entry + kLowSizeAt, sizeof size); /* little-endian, as x86 is */                       \
    sizes |= size | (size - 1);                                                                               \
    total += size;                                                                                            \
  }                                                                                                           \
  sum = total;                                                                                                \
  return wrong == 0 && (sizes >> 31) == 0 && !AnyMarked##Level(marks);

SPI_TARGET("sse2") bool PieceValidSse2(const std::uint8_t* piece, std::uint32_t count, std::uint64_t& sum) {
  SPI_PIECE_VALID(Sse2)
}

SPI_TARGET("ssse3") bool PieceValidSsse3(const std::uint8_t* piece, std::uint32_t count, std::uint64_t& sum) {
  SPI_PIECE_VALID(Ssse3)
}
#undef SPI_PIECE_VALID
#endif

// Whether the piece may be taken whole at `level`: every entry valid, the
// sum of its sizes in `sum`. The portable level examines every piece entry
// by entry.
bool PieceValid(const std::uint8_t* piece, std::uint32_t count, std::uint64_t& sum, CpuLevel level) {
#if SPI_X86
  if (level >= CpuLevel::kSsse3) return PieceValidSsse3(piece, count, sum);
  if (level == CpuLevel::kSse2) return PieceValidSse2(piece, count, sum);
#endif
  static_cast<void>(piece), static_cast<void>(count), static_cast<void>(sum), static_cast<void>(level);
  return false;
}

// The level of a walk over `examined` entries.
CpuLevel WalkLevel(CpuLevel asked, std::uint32_t examined) {
  if (asked == CpuLevel::kDetect && examined < kLowAskCpuFrom) return BaselineCpuLevel();
  return ResolveCpuLevel(asked);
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
  const CpuLevel level = WalkLevel(query.cpu, examined);
  std::uint8_t piece[kLowEntriesPerPiece * kLowEntrySize];
  for (std::uint32_t done = 0; done < examined;) {
    const std::uint32_t inPiece = examined - done < kLowEntriesPerPiece ? examined - done : kLowEntriesPerPiece;
    if (!source.Read(piece, inPiece * kLowEntrySize)) return walk;
    done += inPiece;
    std::uint64_t sum = 0;
    // A valid piece has nothing to refuse; unless it holds a listed entry, or
    // one that only its name or its place among the entries can match, the
    // sizes tell all that the walk needs of it. Sizes are above 0, so the
    // last entry ends last.
    const bool wholeValid = PieceValid(piece, inPiece, sum, level) && position + sum <= kLowLastEnd;
    const bool mayMatch = !walk.matched && matcher.MayMatchIn(position, position + sum);
    if (wholeValid && list == nullptr && (!mayMatch || matcher.ByPositionOnly())) {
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
