// IsSupported, GetArchiveInfo and GetFileInfo of the vanrik module file, as a
// host calls them: the directory rules, the list block, lookup by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/low_directory.h"
#include "common/ascii.h"
#include "tests/archive/vanrik_host.h"
#include "tests/support/wide_names.h"

namespace spi::test {
namespace {

// Drives the query exports of a loaded module as a host would, against small archives built in
// memory or written to a file. An archive here is a 4-byte count, then 20 bytes per entry (a
// 16-byte name and a 4-byte size), then the data; the expected positions follow from that and
// count from the archive's first byte. The fixture loads the module and wraps GetArchiveInfo, and
// the fault fixture derived from it adds a file at an offset. Where SPI_FAULT_INJECTION is set,
// the tests also read the platform's call counts and arm one failure at a time, so the counted or
// faulted call must come after the set-up.
constexpr Flags kFile = 0;
constexpr Flags kMemory = kInputMemory;

class ArchiveQueries : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test calls through a
  // module that did not load.
  void SetUp() override { ASSERT_TRUE(vanrik.loaded()) << VanrikPath(); }

  // GetArchiveInfo on memory; the records, or none on failure (the host's
  // variable then checked to be null).
  Result List(const Bytes& archive, std::vector<fileInfo>* records = nullptr) {
    HLOCAL list = Untouched();
    // For memory input the second argument is the length of the data; for file input the same
    // argument is the archive's offset in the file.
    Result result = vanrik.GetArchiveInfo(AsInput(archive), LengthOf(archive), kMemory, &list);
    if (result != kSuccess) {
      EXPECT_EQ(list, nullptr) << "a failed GetArchiveInfo leaves the variable null";
      return result;
    }
    // The list is read even when the caller passes no vector, so a test that checks the result
    // alone still walks the block it was given.
    std::vector<fileInfo> read = ReadList(list);
    if (records) *records = read;
    return result;
  }

  Vanrik vanrik;
};

// Checks a whole record, including the fields that the directory has no data for: time, path and
// checksum must be zero or empty, and the method is a single space. Both sizes are equal because
// an entry has one size. These are EXPECT checks, so one wrong field does not hide the others.
void ExpectRecord(const fileInfo& record, const std::string& name, std::uint32_t position, std::uint32_t size) {
  EXPECT_EQ(record.method[0], ' ');
  EXPECT_EQ(record.method[1], '\0');
  EXPECT_EQ(record.position, position) << name;
  EXPECT_EQ(record.compsize, size) << name;
  EXPECT_EQ(record.filesize, size) << name;
  EXPECT_EQ(record.timestamp, 0u);
  EXPECT_EQ(record.path[0], '\0');
  EXPECT_EQ(FileName(record), name);
  EXPECT_EQ(record.crc, 0u);
}

TEST_F(ArchiveQueries, ListsTheThreeEntryExampleFromAFileAndFromMemory) {
  const Bytes archive = ThreeEntries().Build();
  ArchiveFile file(archive);
  for (Flags kind : {kFile, kMemory}) {
    HLOCAL list = Untouched();
    const char* input = kind == kFile ? file.path() : AsInput(archive);
    ASSERT_EQ(vanrik.GetArchiveInfo(input, kind == kFile ? 0 : LengthOf(archive), kind, &list), kSuccess);
    // The block is exactly the three records and one byte more; a change in how the list is ended
    // or rounded up shows here.
    EXPECT_EQ(LocalSize(list), 3 * sizeof(fileInfo) + 1);
    std::vector<fileInfo> records = ReadList(list);
    ASSERT_EQ(records.size(), 3u);
    ExpectRecord(records[0], "A.TXT", 64, 5);
    ExpectRecord(records[1], "B.DAT", 69, 40);
    ExpectRecord(records[2], "C.BIN", 109, 70);
  }
}

TEST_F(ArchiveQueries, ReadsAnArchiveThatBeginsAtAnOffsetInsideItsFile) {
  // The archive stands between 100 bytes before it and 50 after it, so neither its start nor its
  // end coincides with the file's.
  ArchiveFile file(AtOffset(100, ThreeEntries().Build(), 50));  // bytes after the last entry are never read

  HLOCAL list = nullptr;
  ASSERT_EQ(vanrik.GetArchiveInfo(file.path(), 100, kFile, &list), kSuccess);
  std::vector<fileInfo> records = ReadList(list);
  ASSERT_EQ(records.size(), 3u);
  // Positions stay relative to the archive: 64 here, not 164, although the file offset was 100.
  EXPECT_EQ(records[0].position, 64u);
  EXPECT_EQ(records[1].position, 69u);
  EXPECT_EQ(records[2].position, 109u);

  fileInfo info{};
  ASSERT_EQ(vanrik.GetFileInfo(file.path(), 100, "C.BIN", kFile, &info), kSuccess);
  ExpectRecord(info, "C.BIN", 109, 70);
  EXPECT_EQ(vanrik.GetArchiveInfo(file.path(), 0, kFile, &list), kNotRecognised) << "no archive at byte 0";
}

// Every name goes into the middle of the example archive; one invalid name
// anywhere makes the whole directory invalid.
TEST_F(ArchiveQueries, TheNameRule) {
  struct Case {
    // A std::string and not a C string, because one case carries bytes after a NUL; that case
    // gives its length, 9, or the constructor would stop at the NUL.
    std::string name;  // up to 16 bytes, as written
    bool valid;
    std::string listed;  // the filename a valid entry is listed under
  };
  // The valid and invalid cases pin the rule from both sides: up to the first NUL or the 16th
  // byte, a name holds exactly one full stop, none of the listed separators and wildcards, and no
  // byte of 0x80 or above. Control characters, spaces and a full stop at either end are allowed.
  const Case cases[] = {
      {"B.DAT", true, "B.DAT"},
      {".A", true, ".A"},
      {"A.", true, "A."},
      {".", true, "."},
      {"A B.C", true, "A B.C"},
      {"ABCDEFGHIJKL.TXT", true, "ABCDEFGHIJKL.TXT"},   // 16 characters, no NUL
      {std::string("AB.C\0XY?\\", 9), true, "AB.C"},     // bytes after the NUL are ignored
      {"\x01\x1F\x7F!#$%&'().", true, "\x01\x1F\x7F!#$%&'()."},
      {"", false, ""},
      {"README", false, ""},
      {"A.B.C", false, ""},
      {"ABCDEFGHIJKLMNOP", false, ""},  // 16 characters, no full stop
      {"A/B.C", false, ""},
      {"A.B/C", false, ""},
      {"A.B?C", false, ""},
      {"\\A.B", false, ""},
      {"A.B\\", false, ""},
      {"A\".B", false, ""},
      {"A*.B", false, ""},
      {"A:.B", false, ""},
      {"A;.B", false, ""},
      {"A<.B", false, ""},
      {"A>.B", false, ""},
      {"A|.B", false, ""},
      {"\x80.B", false, ""},
      {"A.B\xFF", false, ""},
      {"ABCDEFGHIJKLMN.\xE9", false, ""},  // the 16th byte counts too
  };
  for (const Case& c : cases) {
    LowWriter archive;
    // The neighbours are valid, so a refusal can come from the middle name alone.
    archive.Add("A.TXT", 5).Add(c.name, 40).Add("C.BIN", 70);
    std::vector<fileInfo> records;
    const Result result = List(archive.Build(), &records);
    if (!c.valid) {
      EXPECT_EQ(result, kNotRecognised) << "'" << c.name << "' is not a valid name";
      continue;
    }
    ASSERT_EQ(result, kSuccess) << "'" << c.name << "' is a valid name";
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(FileName(records[1]), c.listed);
    // For the 16-character name this reads filename[16]: the record must add the NUL that the
    // directory entry has no room for.
    EXPECT_EQ(records[1].filename[c.listed.size()], '\0');
  }
}

TEST_F(ArchiveQueries, EntrySizesMustBePositive) {
  // The size is a signed 32-bit field, so 0 is the boundary and INT32_MIN stands for values that
  // would look huge if read as unsigned.
  for (std::int32_t size : {0, -1, INT32_MIN}) {
    LowWriter archive;
    archive.Add("A.TXT", 5).AddSized("B.DAT", size).Add("C.BIN", 70);
    EXPECT_EQ(List(archive.Build()), kNotRecognised) << size;
  }
  LowWriter one;
  // INT32_MAX is the largest size an entry can state, and as the only entry it starts no later
  // position that could overflow.
  one.AddSized("BIG.BIN", INT32_MAX);
  std::vector<fileInfo> records;
  ASSERT_EQ(List(one.Build(), &records), kSuccess) << "sizes are not compared with the data";
  EXPECT_EQ(records[0].filesize, static_cast<std::uint32_t>(INT32_MAX));
}

TEST_F(ArchiveQueries, TheCountMustBeFrom1To65535) {
  // 0 and 65536 lie just outside the range on either side; the extremes catch a check made after
  // the count has been narrowed or multiplied.
  for (std::int32_t count : {0, -1, 65536, INT32_MIN, INT32_MAX}) {
#if SPI_FAULT_INJECTION
    PlatformScope scope;
#endif
    LowWriter archive = ThreeEntries();
    archive.SetCount(count);
    EXPECT_EQ(List(archive.Build()), kNotRecognised) << count;
#if SPI_FAULT_INJECTION
    // The count must be checked before the list is sized from it, or a hostile count would decide
    // how much memory is asked for.
    EXPECT_EQ(PlatformCallCount(kCallLocalAlloc), 0u) << "refused before any block is allocated";
#endif
  }
  LowWriter full;
  full.AddNumbered(65535, 1);
  std::vector<fileInfo> records;
  ASSERT_EQ(List(full.Build(), &records), kSuccess);
  ASSERT_EQ(records.size(), 65535u);
  // The last of 65535 entries: the directory takes 4 + 20 * 65535 = 1310704 bytes, and the 65534
  // one-byte entries before it put its data at 1376238.
  ExpectRecord(records[65534], "F65534.BIN", 4 + 20 * 65535 + 65534, 1);
}

TEST_F(ArchiveQueries, AFullCountOfInvalidEntriesAllocatesTheWholeListThenFreesIt) {
#if SPI_FAULT_INJECTION
  PlatformScope scope;
#endif
  LowWriter archive;
  // 65535 passes the count check, so unlike the counts refused above this one reaches the
  // allocation, and the walk fails afterwards.
  archive.Add("A.TXT", 5).SetCount(65535);  // the rest of the directory reads as zeros
  EXPECT_EQ(List(archive.Build()), kNotRecognised);
#if SPI_FAULT_INJECTION
  EXPECT_EQ(PlatformCallCount(kCallLocalAlloc), 1u);
  // One allocation and one free: the block is made before the entries are validated, so the
  // failing path has to release it.
  EXPECT_EQ(PlatformCallCount(kCallLocalFree), 1u);
#endif
}

TEST_F(ArchiveQueries, ADirectoryCutShortByTheDataIsInvalid) {
  const Bytes archive = ThreeEntries().Build();
  // The cuts fall before and inside the count (0, 3), right after it (4), one byte short of the
  // first entry's end (23), on the ends of entries one and two (24, 44), and inside the third: 50
  // is within its name, 60 leaves the name whole but drops the size.
  for (std::size_t cut : {0u, 3u, 4u, 23u, 24u, 44u, 50u, 60u}) {
    const Bytes shortened(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(cut));
    HLOCAL list = Untouched();
    EXPECT_EQ(vanrik.GetArchiveInfo(AsInput(shortened), LengthOf(shortened), kMemory, &list), kNotRecognised) << cut;
    EXPECT_EQ(list, nullptr);
  }
  // 64 bytes is the complete directory with no data at all, the shortest form of this archive that
  // is accepted.
  const Bytes directoryOnly(archive.begin(), archive.begin() + 64);
  EXPECT_EQ(List(directoryOnly), kSuccess) << "the data area is never read";
}

// The directory is read in pieces of many entries; entries on either side of
// a piece's end are validated and counted like any other.
TEST_F(ArchiveQueries, LargeDirectoriesAreValidatedAndPlacedAcrossPieces) {
  constexpr std::size_t kPiece = kLowEntriesPerPiece, kEntries = 2 * kPiece + 200;
  // The bad entry is placed first and last in the directory and on both sides of each of the two
  // piece boundaries. The 200 entries past the second piece make the third a partial one.
  for (std::size_t bad : {std::size_t{0}, kPiece - 1, kPiece, 2 * kPiece - 1, 2 * kPiece, kEntries - 1}) {
    LowWriter archive;
    // The total stays kEntries wherever the bad entry goes: bad + 1 + (kEntries - 1 - bad). "BAD"
    // is invalid for want of a full stop.
    archive.AddNumbered(bad, 3).Add("BAD", 3).AddNumbered(kEntries - 1 - bad, 3);
    EXPECT_EQ(List(archive.Build()), kNotRecognised) << "invalid entry " << bad;
  }
  LowWriter archive;
  archive.AddNumbered(kEntries, 3);
  const Bytes bytes = archive.Build();
  std::vector<fileInfo> records;
  ASSERT_EQ(List(bytes, &records), kSuccess);
  ASSERT_EQ(records.size(), kEntries);
  for (std::size_t i : {std::size_t{0}, kPiece - 1, kPiece, 2 * kPiece, kEntries - 1})
    EXPECT_EQ(records[i].position, archive.Position(i)) << i;

  char name[17];
  // The text must match the names that AddNumbered writes, as in F65534.BIN. The entry sought is
  // the last of the second piece, so its position depends on sizes summed over both pieces.
  std::snprintf(name, sizeof name, "F%05u.BIN", static_cast<unsigned>(2 * kPiece - 1));
  fileInfo info{};
  ASSERT_EQ(vanrik.GetFileInfo(AsInput(bytes), LengthOf(bytes), name, kMemory, &info), kSuccess);
  ExpectRecord(info, name, archive.Position(2 * kPiece - 1), 3);
}

TEST_F(ArchiveQueries, GetFileInfoComparesNamesWithOrWithoutCase) {
  const Bytes archive = ThreeEntries().Build();
  struct Case {
    const char* name;
    Flags flag;
    Result result;
    std::uint32_t position;
  };
  // B.DA and B.DATA rule out a match on a prefix in either direction, and an empty name matches
  // nothing. A null name is a different case, refused with kOtherError.
  const Case cases[] = {
      {"B.DAT", 0, kSuccess, 69},
      {"b.dat", 0, kNotRecognised, 0},
      {"b.dat", kIgnoreCase, kSuccess, 69},
      {"B.dAt", kIgnoreCase, kSuccess, 69},
      {"C.BIN", 0xFFFFFF00u, kSuccess, 109},  // bits beyond the input kind and 0x80 are ignored
      {"c.bin", 0xFFFFFF00u, kNotRecognised, 0},
      {"c.bin", 0xFFFFFF00u | kIgnoreCase, kSuccess, 109},
      {"B.DA", kIgnoreCase, kNotRecognised, 0},
      {"B.DATA", kIgnoreCase, kNotRecognised, 0},
      {"D.BIN", kIgnoreCase, kNotRecognised, 0},
      {"", 0, kNotRecognised, 0},
  };
  for (const Case& c : cases) {
    fileInfo info;
    // The fill gives the record a known content, so the comparison below notices a single byte
    // written by a lookup that found nothing.
    std::memset(&info, 0xCC, sizeof info);
    fileInfo untouched = info;
    const Result result = vanrik.GetFileInfo(AsInput(archive), LengthOf(archive), c.name, c.flag | kMemory, &info);
    EXPECT_EQ(result, c.result) << c.name << " flag " << std::hex << c.flag;
    if (c.result == kSuccess) {
      EXPECT_EQ(info.position, c.position) << c.name;
      // Compared without case because the record carries the archive's spelling, not the one that
      // was asked for.
      EXPECT_TRUE(EqualIgnoringAsciiCase(info.filename, c.name)) << info.filename;
    } else {
      EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << c.name << ": info untouched";
    }
  }
}

// The host's record sits in a larger buffer; nothing past it may change.
TEST_F(ArchiveQueries, GetFileInfoFillsOnlyTheFirstMatchAndOnlyItsRecord) {
  LowWriter archive;
  // The second SAME.TXT would be at 64 + 5 + 6 = 75 with size 7; getting 64 and 5 shows that a
  // later duplicate does not overwrite the first match.
  archive.Add("SAME.TXT", 5).Add("OTHER.TXT", 6).Add("SAME.TXT", 7);
  const Bytes bytes = archive.Build();
  struct Case {
    const char* name;
    std::uint32_t position, size;
  };
  for (const Case& c : {Case{"SAME.TXT", 64, 5}, Case{"OTHER.TXT", 69, 6}}) {
    // Room for three records, of which the call may fill the first; the other two are the guard
    // area checked below.
    std::vector<std::uint8_t> buffer(3 * sizeof(fileInfo), 0xCC);
    auto* info = reinterpret_cast<fileInfo*>(buffer.data());
    ASSERT_EQ(vanrik.GetFileInfo(AsInput(bytes), LengthOf(bytes), c.name, kMemory, info), kSuccess) << c.name;
    ExpectRecord(*info, c.name, c.position, c.size);
    for (std::size_t i = sizeof(fileInfo); i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 0xCC) << "byte " << i << " past the record";
  }
}

// The walk goes on to the end of the directory after a match, so the result covers the whole
// archive. A caller must go by the result: after this failure the record holds data, whereas a
// lookup without a match leaves it as it was.
TEST_F(ArchiveQueries, AnInvalidEntryAfterTheMatchStillFailsTheCall) {
  LowWriter archive;
  archive.Add("A.TXT", 5).Add("B.DAT", 40).Add("README", 70);
  const Bytes bytes = archive.Build();
  fileInfo info{};
  EXPECT_EQ(vanrik.GetFileInfo(AsInput(bytes), LengthOf(bytes), "A.TXT", kMemory, &info), kNotRecognised);
  EXPECT_EQ(FileName(info), "A.TXT") << "the record was filled before the walk reached the invalid entry";
}

// A file that cannot be opened gives kReadError and not kNotRecognised, so a host can tell it from
// a file that is no archive.
TEST_F(ArchiveQueries, AMissingFileIsAReadError) {
  TempFolder folder;
  const std::string missing = folder.File("missing.low");
  HLOCAL list = Untouched();
  EXPECT_EQ(vanrik.GetArchiveInfo(missing.c_str(), 0, kFile, &list), kReadError);
  EXPECT_EQ(list, nullptr);
  fileInfo info{};
  EXPECT_EQ(vanrik.GetFileInfo(missing.c_str(), 0, "A.TXT", kFile, &info), kReadError);
}

// ---- IsSupported ----

TEST_F(ArchiveQueries, IsSupportedTestsTheSuffixBeforeAnything) {
  Bytes head(kHeadSize, 0);
  const Bytes archive = ThreeEntries().Build();
  std::memcpy(head.data(), archive.data(), archive.size());
  struct Case {
    const char* name;
    int expected;
  };
  // The suffix is compared without case and must end the name, so a trailing space refuses it. A
  // bare ".low" has nothing before the suffix and is refused too, and the ".gra" in a folder name
  // does not count.
  for (const Case& c : {Case{"x.low", 1}, Case{"X.LOW", 1}, Case{"dir.gra\\x.Low", 1}, Case{".low", 0},
                        Case{"x.low ", 0}, Case{"xlow", 0}, Case{"x.lo", 0}, Case{"x.gra", 0}})
    EXPECT_EQ(vanrik.IsSupported(c.name, head.data()), c.expected) << c.name;
}

// The head holds the example archive and zeros: three entries are examined,
// not 102. Of a longer directory, only the first 102 entries are.
TEST_F(ArchiveQueries, IsSupportedExaminesTheEntriesThatFitTheHead) {
  struct Case {
    std::size_t entries;
    // An index from 0: at 101 the bad entry is the last one examined, and at 102 it is the first
    // one past them. 102 entries end at byte 4 + 20 * 102 = 2044.
    std::size_t invalidAt;  // entries means none
    int expected;
  };
  const Case cases[] = {
      {3, 3, 1}, {102, 102, 1}, {200, 200, 1}, {200, 102, 1}, {200, 101, 0}, {200, 0, 0}, {103, 102, 1},
  };
  for (const Case& c : cases) {
    LowWriter archive;
    archive.AddNumbered(c.invalidAt, 1);
    if (c.invalidAt < c.entries) archive.Add("NO_FULL_STOP", 1).AddNumbered(c.entries - c.invalidAt - 1, 1);
    Bytes head = archive.Build();
    // Taken before the resize, which cuts a long archive down to the head; GetArchiveInfo has to
    // see all of it.
    const Result whole = List(head);
    head.resize(kHeadSize, 0);
    EXPECT_EQ(vanrik.IsSupported("a.low", head.data()), c.expected) << c.entries << " entries, invalid at " << c.invalidAt;
    EXPECT_EQ(whole, c.invalidAt < c.entries ? kNotRecognised : kSuccess) << "GetArchiveInfo examines every entry";
  }
  // An all-zero head has a count of 0, which is below the smallest valid count.
  Bytes zeros(kHeadSize, 0);
  EXPECT_EQ(vanrik.IsSupported("a.low", zeros.data()), 0);
}

TEST_F(ArchiveQueries, IsSupportedReadsAHostsHandleAndPutsItBack) {
  ArchiveFile file(AtOffset(30, ThreeEntries().Build()));  // the archive starts where the handle will stand
  HANDLE handle = CreateFileA(file.path(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // The second argument of IsSupported is either a pointer to the head or a file handle, told
  // apart by value, so the handle has to lie within the handle range for this test to mean
  // anything.
  ASSERT_LE(reinterpret_cast<ULONG_PTR>(handle), kLargestHandle);

  EXPECT_EQ(vanrik.IsSupported("a.low", handle), 0) << "at byte 0 stands no archive";
  EXPECT_EQ(FilePosition(handle), 0u);
  SetFilePointer(handle, 30, nullptr, FILE_BEGIN);
  EXPECT_EQ(vanrik.IsSupported("a.low", handle), 1);
  EXPECT_EQ(FilePosition(handle), 30u) << "the handle is back where it stood";
  // The position must survive each answer: no archive found, archive found, and a name refused for
  // its suffix.
  EXPECT_EQ(vanrik.IsSupported("a.gra", handle), 0);
  EXPECT_EQ(FilePosition(handle), 30u);
  CloseHandle(handle);
}

TEST_F(ArchiveQueries, AHandleOnAShortFileReadsZerosPastItsEnd) {
  const Bytes archive = ThreeEntries().Build();
  // B.DAT's entry spans bytes 24 to 43 with its size at 40, so the name is whole and the size
  // reads as 0, which is not a valid size.
  ArchiveFile file(Bytes(archive.begin(), archive.begin() + 40));  // ends inside entry B.DAT
  HANDLE handle = CreateFileA(file.path(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(vanrik.IsSupported("a.low", handle), 0);
  EXPECT_EQ(FilePosition(handle), 0u);
  CloseHandle(handle);
}

TEST_F(ArchiveQueries, MissingHostPointersAreRefusedNotFollowed) {
  const Bytes archive = ThreeEntries().Build();
  Bytes head(kHeadSize, 0);
  std::memcpy(head.data(), archive.data(), archive.size());
  EXPECT_EQ(vanrik.IsSupported(nullptr, head.data()), 0);
  EXPECT_EQ(vanrik.GetArchiveInfo(AsInput(archive), LengthOf(archive), kMemory, nullptr), kOtherError);
}

// The input is opened sharing reading only: an archive that the host holds
// open for writing cannot be read (6), by any of the exports that open it,
// whatever the host's handle shares; one the host holds open for reading
// can.
TEST_F(ArchiveQueries, AnArchiveTheHostHoldsOpenForWritingIsAReadError) {
  const LowWriter layout = ThreeEntries();
  const ArchiveFile file(layout.Build());
  auto everyExport = [&](Result expected, const std::string& what) {
    HLOCAL list = Untouched();
    EXPECT_EQ(vanrik.GetArchiveInfo(file.path(), 0, kFile, &list), expected) << what;
    // A list handed out belongs to the host, which frees it; on failure the variable is null and
    // there is nothing to free.
    if (list != nullptr) FreeHostBlock(list);
    fileInfo info{};
    EXPECT_EQ(vanrik.GetFileInfo(file.path(), 0, "A.TXT", kFile, &info), expected) << what;
    HLOCAL entry = Untouched();
    // This export finds the entry by its position in the archive, not by its name.
    EXPECT_EQ(vanrik.GetFileToMemory(file.path(), layout.Position(0), kFile, &entry), expected) << what;
    // Decided by the expected result, because after a failure the variable is not known to hold a
    // block.
    if (expected == kSuccess) FreeHostBlock(entry);
  };
  struct Hold {
    DWORD access, share;
    Result expected;
    const char* what;
  };
  const Hold holds[] = {
      {GENERIC_WRITE, FILE_SHARE_READ, kReadError, "held for writing, sharing reading"},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, kReadError, "held for writing, sharing both"},
      {GENERIC_READ, FILE_SHARE_READ, kSuccess, "held for reading"},
  };
  for (const Hold& h : holds) {
    HANDLE held = CreateFileA(file.path(), h.access, h.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << h.what;
    everyExport(h.expected, h.what);
    // Each handle must be closed before the next case: a writing handle left open would make the
    // last case, held for reading, fail as well.
    CloseHandle(held);
  }
}

// GetFileInfo without a record, or without a name to look for (which would
// otherwise match the first entry), A and W, from memory and from a file:
// 8, before anything is read; a record that is there stays as it was.
TEST_F(ArchiveQueries, GetFileInfoWithoutARecordOrANameIsRefusedBeforeAnyRead) {
  const Bytes archive = ThreeEntries().Build();
  const ArchiveFile file(archive);
  const WideString widePath = WideFromSystem(file.path());
  struct Case {
    const char* label;
    bool name, record;
  };
  const Case cases[] = {{"no name", false, true}, {"no record", true, false}, {"neither", false, false}};
  for (const Case& c : cases)
    for (Flags kind : {kMemory, kFile}) {
      const std::string what = std::string(c.label) + (kind == kFile ? ", file" : ", memory");
      const char* input = kind == kFile ? file.path() : AsInput(archive);
      const Length lengthOrOffset = kind == kFile ? 0 : LengthOf(archive);
#if SPI_FAULT_INJECTION
      PlatformScope scope;
#endif
      fileInfo record;
      std::memset(&record, 0xCC, sizeof record);
      EXPECT_EQ(vanrik.GetFileInfo(input, lengthOrOffset, c.name ? "A.TXT" : nullptr, kind, c.record ? &record : nullptr),
                kOtherError)
          << what;
      fileInfoW wideRecord;
      std::memset(&wideRecord, 0xCC, sizeof wideRecord);
      const WideString name = Wide("A.TXT");
      // From memory, the W call gets the same archive bytes; only the pointer type is wide. From a
      // file, it gets a real UTF-16 path.
      const auto* wideInput = kind == kFile ? widePath.c_str() : reinterpret_cast<const WideChar*>(archive.data());
      EXPECT_EQ(vanrik.GetFileInfoW(wideInput, lengthOrOffset, c.name ? name.c_str() : nullptr, kind,
                                    c.record ? &wideRecord : nullptr),
                kOtherError)
          << what << ", W";
      // The whole object is scanned as bytes, padding included. Where no record was passed, the
      // local one is checked all the same and trivially holds.
      EXPECT_TRUE(std::all_of(reinterpret_cast<const std::uint8_t*>(&record),
                              reinterpret_cast<const std::uint8_t*>(&record + 1), [](std::uint8_t b) { return b == 0xCC; }))
          << what << ": the record was written";
      EXPECT_TRUE(std::all_of(reinterpret_cast<const std::uint8_t*>(&wideRecord),
                              reinterpret_cast<const std::uint8_t*>(&wideRecord + 1),
                              [](std::uint8_t b) { return b == 0xCC; }))
          << what << ": the W record was written";
#if SPI_FAULT_INJECTION
      // The count covers both calls above, A and W, and all counted kinds, so a refusal that came
      // after opening the file would show.
      EXPECT_EQ(PlatformCallCount(kCallAny), 0u) << what << ": the input was opened";
#endif
    }
}

// ---- failures of the platform ----

#if SPI_FAULT_INJECTION
struct Fault {
  const char* label;
  int call;
  // Counted from the moment the fault is armed, 1 being the next call of that kind. This is how
  // the count read and the directory read, both ReadFile, are told apart as 1 and 2.
  unsigned nth;
  Result expected;
};

// GetArchiveInfo and GetFileInfo on a file at offset 10: open, position, size,
// count read, directory read, then the list block.
const Fault kQueryFaults[] = {
    {"open", kCallCreateFileA, 1, kReadError},
    {"position at the offset", kCallSetFilePointer, 1, kReadError},
    {"file size", kCallGetFileSize, 1, kOtherError},
    {"count read", kCallReadFile, 1, kReadError},
    {"directory read", kCallReadFile, 2, kReadError},
    {"list allocation", kCallLocalAlloc, 1, kOutOfMemory},
    {"list lock", kCallLocalLock, 1, kMemoryError},
};

// Adds the example archive at byte 10 of a file. Each test gets a fixture of its own and so a
// fresh file, made before any fault is armed.
class ArchiveQueryFaults : public ArchiveQueries {
 protected:
  ArchiveQueryFaults() : file(std::make_unique<ArchiveFile>(AtOffset(10, ThreeEntries().Build()))) {}
  std::unique_ptr<ArchiveFile> file;
};

TEST_F(ArchiveQueryFaults, GetArchiveInfoReportsEachFailureAndLeavesNothing) {
  for (const Fault& f : kQueryFaults) {
    PlatformScope scope;
    // The fault disarms itself once it has hit, so the calls that clean up afterwards succeed. In
    // the lock case the allocation has already succeeded when the failure comes.
    PlatformInjectFault(f.call, f.nth, ERROR_GEN_FAILURE, kFaultFail);
    HLOCAL list = Untouched();
    EXPECT_EQ(vanrik.GetArchiveInfo(file->path(), 10, kFile, &list), f.expected) << f.label;
    // Without this check a fault on a call that is not made would go unnoticed.
    EXPECT_TRUE(PlatformFaultFired()) << f.label;
    EXPECT_EQ(list, nullptr) << f.label;
  }
}

TEST_F(ArchiveQueryFaults, GetFileInfoReportsEachFailureAndLeavesTheRecordUntouched) {
  for (const Fault& f : kQueryFaults) {
    // A fault on these calls would stay armed and fail the check below that it fired.
    if (f.call == kCallLocalAlloc || f.call == kCallLocalLock) continue;  // GetFileInfo allocates nothing
    PlatformScope scope;
    PlatformInjectFault(f.call, f.nth, ERROR_GEN_FAILURE, kFaultFail);
    fileInfo info;
    std::memset(&info, 0xCC, sizeof info);
    const fileInfo untouched = info;
    EXPECT_EQ(vanrik.GetFileInfo(file->path(), 10, "B.DAT", kFile, &info), f.expected) << f.label;
    EXPECT_TRUE(PlatformFaultFired()) << f.label;
    // Holds because each of these failures comes before an entry has been examined: the three
    // entries are read together, so a failed directory read leaves no match to copy.
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << f.label;
  }
}

TEST_F(ArchiveQueryFaults, IsSupportedAnswers0ToEveryFailureAndLeavesTheHandleAlone) {
  // The last column is here the plain answer of IsSupported, 0 for no, and not a result code.
  const Fault faults[] = {
      {"position of the handle", kCallSetFilePointer, 1, 0},
      {"file size", kCallGetFileSize, 1, 0},
      {"count read", kCallReadFile, 1, 0},
      {"directory read", kCallReadFile, 2, 0},
  };
  HANDLE handle = CreateFileA(file->path(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  SetFilePointer(handle, 10, nullptr, FILE_BEGIN);
  // Shows that the handle and the name give 1 when nothing fails, so each 0 in the loop is owed to
  // the fault. The handle is opened and placed before the loop, where no fault can hit it.
  ASSERT_EQ(vanrik.IsSupported("a.low", handle), 1);
  for (const Fault& f : faults) {
    PlatformScope scope;
    PlatformInjectFault(f.call, f.nth, ERROR_GEN_FAILURE, kFaultFail);
    EXPECT_EQ(vanrik.IsSupported("a.low", handle), 0) << f.label;
    EXPECT_TRUE(PlatformFaultFired()) << f.label;
    // Comes after the check above because a reset also clears the fired flag, and before the
    // position is read so that a fault still armed cannot hit that call.
    PlatformReset();
    EXPECT_EQ(FilePosition(handle), 10u) << f.label;
  }
  CloseHandle(handle);
}

TEST_F(ArchiveQueries, IsSupportedOnAHeadReadsNoFileAndAllocatesNothing) {
  PlatformScope scope;
  Bytes head(kHeadSize, 0);
  const Bytes archive = ThreeEntries().Build();
  std::memcpy(head.data(), archive.data(), archive.size());
  EXPECT_EQ(vanrik.IsSupported("a.low", head.data()), 1);
  // The sum takes in the call kinds listed in PlatformCall; LocalSize and LocalFlags are not among
  // them and would not show.
  EXPECT_EQ(PlatformCallCount(kCallAny), 0u);
}
#endif

}  // namespace
}  // namespace spi::test
