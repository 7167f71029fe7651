// The directory walker at every level of instructions the processor offers,
// against the portable walk: the same answer, refusal, match, list and bytes
// read for generated directories, well-formed and not, and for every kind
// of broken name at each place of a whole piece.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/fast/low_piece_test.h"
#include "archive/low_directory.h"
#include "authoring/low_writer.h"
#include "common/cpu_level.h"
#include "common/input_source.h"

namespace spi {
namespace {

using authoring::Bytes;
using authoring::LowWriter;

// The walker's levels above the portable one that this processor runs; in a
// build without them (or on a processor without any) the portable level,
// which the tests then compare with itself.
std::vector<CpuLevel> WideLevels() {
  std::vector<CpuLevel> levels;
  for (CpuLevel level : kLowWalkLevels)
    if (level != CpuLevel::kPortable && level <= DetectCpuLevel()) levels.push_back(level);
  if (levels.empty()) levels.push_back(CpuLevel::kPortable);
  return levels;
}

TEST(CpuLevel, ForcedLevelsNeverExceedTheProcessor) {
  std::printf("processor level: %s\n", CpuLevelName(DetectCpuLevel()));
  EXPECT_EQ(ResolveCpuLevel(CpuLevel::kDetect), DetectCpuLevel());
  for (CpuLevel level : kCpuLevels) EXPECT_LE(ResolveCpuLevel(level), DetectCpuLevel());
  EXPECT_EQ(ResolveCpuLevel(CpuLevel::kPortable), CpuLevel::kPortable);
}

// What a walk gave, to compare walks with.
struct Outcome {
  DirectoryWalk walk;
  Result code = 0;
  std::size_t consumed = 0;
  Bytes list;  // the records handed over, when listing
};

Outcome Walk(const Bytes& archive, DirectoryQuery query, CpuLevel level, bool listing) {
  query.cpu = level;
  InputSource source;
  EXPECT_TRUE(source.Open(reinterpret_cast<const char*>(archive.data()), static_cast<Length>(archive.size()),
                          kInputMemory));
  Outcome out;
  HLOCAL handle = nullptr;
  {
    MovableBlock block(&source, &handle);
    EntryList list = ListOf<fileInfo>(block);
    out.walk = WalkDirectory(source, query, listing ? &list : nullptr);
  }
  out.code = source.errorCode;
  out.consumed = static_cast<std::size_t>(source.cursor - source.blockStart);
  if (handle != nullptr) {
    const auto* data = static_cast<const std::uint8_t*>(LocalLock(handle));
    out.list.assign(data, data + LocalSize(handle));
    LocalUnlock(handle);
    LocalFree(handle);
  }
  return out;
}

void ExpectSame(const Outcome& got, const Outcome& want, const std::string& what) {
  EXPECT_EQ(got.walk.ok, want.walk.ok) << what;
  EXPECT_EQ(got.walk.refusal, want.walk.refusal) << what;
  EXPECT_EQ(got.walk.nameRefusal, want.walk.nameRefusal) << what;
  EXPECT_EQ(got.walk.matched, want.walk.matched) << what;
  if (got.walk.matched && want.walk.matched) {
    EXPECT_EQ(got.walk.entry.position, want.walk.entry.position) << what;
    EXPECT_EQ(got.walk.entry.size, want.walk.entry.size) << what;
    EXPECT_EQ(got.walk.entry.nameLength, want.walk.entry.nameLength) << what;
    EXPECT_EQ(std::memcmp(got.walk.entry.name, want.walk.entry.name, kLowNameSize), 0) << what;
  }
  EXPECT_EQ(got.code, want.code) << what;
  EXPECT_EQ(got.consumed, want.consumed) << what;
  EXPECT_EQ(got.list, want.list) << what;
}

// A directory record: a name of up to 16 bytes, NUL-padded, and a size.
Bytes Record(const std::string& name, std::int32_t size) {
  Bytes record(kLowEntrySize, 0);
  std::memcpy(record.data(), name.data(), name.size() < kLowNameSize ? name.size() : kLowNameSize);
  const auto bits = static_cast<std::uint32_t>(size);
  for (unsigned i = 0; i < 4; ++i) record[kLowSizeAt + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return record;
}

class DirectoryMaker {
 public:
  explicit DirectoryMaker(unsigned seed) : random_(seed) {}

  std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(random_() % bound); }
  bool OneIn(std::uint32_t chances) { return Below(chances) == 0; }

  // A valid record, often with bytes after its NUL that the rule ignores.
  Bytes ValidRecord(std::size_t index) {
    char name[17];
    std::snprintf(name, sizeof name, OneIn(2) ? "F%05u.BIN" : "a%u.x", static_cast<unsigned>(index));
    Bytes record = Record(name, 1 + static_cast<std::int32_t>(Below(100)));
    if (OneIn(3))
      for (std::size_t at = std::strlen(name) + 1; at < kLowNameSize; ++at) record[at] = Interesting();
    if (OneIn(20)) record = Record("ABCDEFGHIJKLM.OP", 7);  // all 16 bytes, no NUL
    return record;
  }

  // A byte that matters to the name rule, or an ordinary one.
  std::uint8_t Interesting() {
    static const std::uint8_t kBytes[] = {0x00, '.', '"', '*', '/', ':', ';', '<', '>', '?', '\\', '|', 0x80, 0xFF,
                                          0x7F, 0x01, '=', '+', ',', '[', 'Z', 'z', 'A', 0x9C, 0xDC, 0x3D};
    return kBytes[Below(sizeof kBytes)];
  }

  // Valid records with, now and then, a broken one: a byte of its name
  // changed, or a size that is 0, negative or large.
  Bytes Directory(std::size_t entries) {
    Bytes archive(4, 0);
    for (unsigned i = 0; i < 4; ++i) archive[i] = static_cast<std::uint8_t>(entries >> (8 * i));
    const std::uint32_t brokenOneIn = OneIn(3) ? 0 : 1 + Below(static_cast<std::uint32_t>(entries) * 2);
    for (std::size_t i = 0; i < entries; ++i) {
      Bytes record = ValidRecord(i);
      if (brokenOneIn != 0 && OneIn(brokenOneIn)) {
        if (OneIn(3)) {
          static const std::int32_t kSizes[] = {0, -1, INT32_MIN, INT32_MAX, 0x7FFFFFF0, 0x40000000};
          const std::int32_t size = kSizes[Below(6)];
          for (unsigned b = 0; b < 4; ++b)
            record[kLowSizeAt + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(size) >> (8 * b));
        } else {
          record[Below(kLowNameSize)] = Interesting();
        }
      }
      archive.insert(archive.end(), record.begin(), record.end());
    }
    return archive;
  }

  std::size_t Entries() {
    // Around the ends of the first two pieces, and past them.
    constexpr std::size_t kPiece = kLowEntriesPerPiece;
    static const std::size_t kCounts[] = {1, 2, 17, kPiece - 1, kPiece, kPiece + 1, 2 * kPiece - 1, 2 * kPiece,
                                          2 * kPiece + 1, 2 * kPiece + kPiece / 2};
    return kCounts[Below(10)];
  }

  // Each kind of query, aimed at an entry of the directory or past all.
  DirectoryQuery Query(const Bytes& archive, std::size_t entries) {
    DirectoryQuery query;
    const std::size_t index = Below(static_cast<std::uint32_t>(entries));
    switch (Below(4)) {
      case 0:
        break;  // every entry matches
      case 1:
        query.headLimit = kLowHeadLimit;
        break;
      case 2: {  // by position: the entry's own, or one that no entry has
        std::uint64_t position = LowDataStart(entries);
        for (std::size_t i = 0; i < index; ++i) {
          std::uint32_t size;
          std::memcpy(&size, archive.data() + 4 + i * kLowEntrySize + kLowSizeAt, 4);
          position += size;
        }
        query.position = static_cast<std::int64_t>(OneIn(4) ? position + 1 : position);
        break;
      }
      default:  // by name, in another case
        names_.assign(reinterpret_cast<const char*>(archive.data() + 4 + index * kLowEntrySize), kLowNameSize);
        names_ = names_.c_str();
        for (char& c : names_)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        query.name = names_.c_str();
        query.ignoreCase = !OneIn(4);
    }
    return query;
  }

 private:
  std::mt19937 random_;
  std::string names_;
};

TEST(WalkLevels, GiveThePortableWalkForGeneratedDirectories) {
  DirectoryMaker maker(20260105);
  unsigned walks = 0;
  for (int i = 0; i < 1200; ++i) {
    const std::size_t entries = maker.Entries();
    const Bytes archive = maker.Directory(entries);
    const DirectoryQuery query = maker.Query(archive, entries);
    const bool listing = maker.OneIn(8);
    const Outcome portable = Walk(archive, query, CpuLevel::kPortable, listing);
    for (CpuLevel level : WideLevels()) {
      ExpectSame(Walk(archive, query, level, listing), portable,
                 std::string(CpuLevelName(level)) + ", directory " + std::to_string(i));
      ++walks;
    }
  }
}

// One broken record in a whole piece, just after its first entry, in the
// middle and last, with a position match before it: every level names the
// same rule and still reports the match.
TEST(WalkLevels, FindEveryBrokenNameAnywhereInAPiece) {
  constexpr std::size_t kPiece = kLowEntriesPerPiece;
  struct Case {
    const char* what;
    Bytes record;
    LowNameRefusal name;
  };
  const Case cases[] = {
      {"valid", Record("A.B", 3), LowNameRefusal::kNone},
      {"16 bytes, one full stop", Record("ABCDEFGHIJKLMNO.", 3), LowNameRefusal::kNone},
      {"a full stop alone", Record(".", 3), LowNameRefusal::kNone},
      {"a control character", Record("A\x01.B", 3), LowNameRefusal::kNone},
      {"forbidden after the NUL", Record(std::string("A.B\0*?|", 7), 3), LowNameRefusal::kNone},
      {"a second full stop after the NUL", Record(std::string("A.B\0.", 5), 3), LowNameRefusal::kNone},
      {"empty", Record("", 3), LowNameRefusal::kEmpty},
      {"empty, bytes after the NUL", Record(std::string("\0A.B", 4), 3), LowNameRefusal::kEmpty},
      {"no full stop", Record("AB", 3), LowNameRefusal::kFullStops},
      {"two full stops", Record("A..B", 3), LowNameRefusal::kFullStops},
      {"16 bytes, none a full stop", Record("ABCDEFGHIJKLMNOP", 3), LowNameRefusal::kFullStops},
      {"0x80", Record("A.\x80", 3), LowNameRefusal::kHighByte},
      {"0xFF first", Record("\xFF.B", 3), LowNameRefusal::kHighByte},
      {"a high byte 16th", Record("ABCDEFGHIJKLMN.\xE9", 3), LowNameRefusal::kHighByte},
      {"\" ", Record("A.\"", 3), LowNameRefusal::kForbidden},
      {"*", Record("*.B", 3), LowNameRefusal::kForbidden},
      {"/", Record("A/.B", 3), LowNameRefusal::kForbidden},
      {":", Record("A.:", 3), LowNameRefusal::kForbidden},
      {";", Record("A.;", 3), LowNameRefusal::kForbidden},
      {"<", Record("A.<", 3), LowNameRefusal::kForbidden},
      {">", Record("A.>", 3), LowNameRefusal::kForbidden},
      {"?", Record("A.?", 3), LowNameRefusal::kForbidden},
      {"\\", Record("A.\\", 3), LowNameRefusal::kForbidden},
      {"|", Record("ABCDEFGHIJKLMN.|", 3), LowNameRefusal::kForbidden},
      {"= and + are allowed", Record("=+,[.]Z", 3), LowNameRefusal::kNone},
  };
  for (const Case& c : cases)
    for (std::size_t at : {std::size_t{1}, kPiece / 2, kPiece - 1}) {
      LowWriter archive;
      archive.AddNumbered(at, 2).AddRaw(c.record).AddNumbered(kPiece - 1 - at, 2).AddNumbered(100, 2);
      const Bytes bytes = archive.Build();
      DirectoryQuery query;
      query.position = archive.Position(at / 2);
      const std::string what = std::string(c.what) + " at " + std::to_string(at);
      const Outcome portable = Walk(bytes, query, CpuLevel::kPortable, false);
      EXPECT_EQ(portable.walk.nameRefusal, c.name) << what;
      EXPECT_TRUE(portable.walk.matched) << what;
      for (CpuLevel level : WideLevels()) ExpectSame(Walk(bytes, query, level, false), portable, what);
    }
}

// A position query in pieces that prove valid whole: the entry is found by
// the sizes alone, at the first and last entry of each piece, and a position
// inside an entry or past the last matches none.
TEST(WalkLevels, FindAPositionAtEveryEdgeOfAPiece) {
  constexpr std::size_t kPiece = kLowEntriesPerPiece;
  LowWriter archive;
  archive.AddNumbered(2 * kPiece + 5, 3);
  const Bytes bytes = archive.Build();
  struct Case {
    const char* what;
    std::uint32_t position;
    bool found;
  };
  const Case cases[] = {
      {"first entry", archive.Position(0), true},
      {"second entry", archive.Position(1), true},
      {"last of the first piece", archive.Position(kPiece - 1), true},
      {"first of the second piece", archive.Position(kPiece), true},
      {"last of the second piece", archive.Position(2 * kPiece - 1), true},
      {"first of the last piece", archive.Position(2 * kPiece), true},
      {"last entry", archive.Position(archive.size() - 1), true},
      {"inside an entry", archive.Position(kPiece) + 1, false},
      {"past the last entry", archive.Position(archive.size() - 1) + 3, false},
  };
  for (const Case& c : cases) {
    DirectoryQuery query;
    query.position = c.position;
    const Outcome portable = Walk(bytes, query, CpuLevel::kPortable, false);
    EXPECT_EQ(portable.walk.ok, c.found) << c.what;
    EXPECT_EQ(portable.walk.refusal, c.found ? DirectoryRefusal::kNone : DirectoryRefusal::kNoMatch) << c.what;
    if (c.found) {
      EXPECT_EQ(portable.walk.entry.position, c.position) << c.what;
    }
    for (CpuLevel level : WideLevels())
      ExpectSame(Walk(bytes, query, level, false), portable, std::string(c.what) + ", " + CpuLevelName(level));
  }
}

// Sizes that pass one by one but end past 0xFFFFFFFF together, inside one
// piece or across two, and sizes at the edges of the valid range.
TEST(WalkLevels, SumSizesWithoutWrapping) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> sizes;  // after 400 entries of 1 byte
    DirectoryRefusal refusal;
  };
  const Case cases[] = {
      {"just below 2^32 together", {INT32_MAX, INT32_MAX - 20000}, DirectoryRefusal::kNone},
      {"three of 2^31 - 1", {INT32_MAX, INT32_MAX, INT32_MAX}, DirectoryRefusal::kEnd},
      {"past the piece", {INT32_MAX, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, INT32_MAX, INT32_MAX}, DirectoryRefusal::kEnd},
      {"0", {5, 0}, DirectoryRefusal::kSize},
      {"-1", {5, -1}, DirectoryRefusal::kSize},
      {"-2^31", {INT32_MIN}, DirectoryRefusal::kSize},
  };
  for (const Case& c : cases) {
    LowWriter archive;
    archive.AddNumbered(400, 1);
    for (std::size_t i = 0; i < c.sizes.size(); ++i) archive.AddSized("S" + std::to_string(i) + ".BIG", c.sizes[i]);
    archive.AddNumbered(20, 1);
    const Bytes bytes = archive.Build();
    // A match in the piece, which is then examined entry by entry, or in
    // the last one only.
    for (std::size_t match : {std::size_t{3}, archive.size() - 1}) {
      DirectoryQuery query;
      query.position = archive.Position(match);
      const Outcome portable = Walk(bytes, query, CpuLevel::kPortable, false);
      EXPECT_EQ(portable.walk.refusal, c.refusal) << c.what;
      for (CpuLevel level : WideLevels())
        ExpectSame(Walk(bytes, query, level, false), portable, std::string(c.what) + ", " + CpuLevelName(level));
    }
  }
}

// A name asked for without regard to case, in either width, at the edges of
// the letters: A to Z match their small letters, '@' and '[' beside them do
// not match '`' and '{', and with case a small letter is no capital.
TEST(WalkNames, FoldOnlyTheCapitalLettersWhenCaseIsIgnored) {
  struct Case {
    const char *entry, *wanted;
    bool ignoreCase, matches;
  };
  const Case cases[] = {
      {"Z.BIN", "z.bin", true, true},  {"z.bin", "Z.BIN", true, true},  {"A.BIN", "a.bin", true, true},
      {"Y.BIN", "y.bin", true, true},  {"@.BIN", "`.bin", true, false}, {"[.BIN", "{.bin", true, false},
      {"Z.BIN", "z.bin", false, false}, {"Z.BIN", "Z.BIN", false, true},
  };
  for (const Case& c : cases) {
    const Bytes archive = LowWriter().Add("FIRST.BIN", 3).Add(c.entry, 5).Build();
    std::basic_string<WideChar> wide;
    for (const char* at = c.wanted; *at != '\0'; ++at) wide.push_back(static_cast<WideChar>(*at));
    for (bool inWide : {false, true}) {
      DirectoryQuery query;
      query.ignoreCase = c.ignoreCase;
      if (inWide)
        query.Want(wide.c_str());
      else
        query.Want(c.wanted);
      const Outcome got = Walk(archive, query, CpuLevel::kDetect, false);
      EXPECT_EQ(got.walk.matched, c.matches) << c.entry << " / " << c.wanted << (inWide ? ", wide" : "");
      if (c.matches && got.walk.matched) {
        EXPECT_EQ(got.walk.entry.size, 5u) << c.entry;
      }
    }
  }
}

}  // namespace
}  // namespace spi
