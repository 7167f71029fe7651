// vanrik's W exports through the module file, each against its A twin: on
// archives and folders whose names are beyond the host's code page the W
// export gives what the A export gives on ASCII copies, where the A export
// itself cannot even open the name (Windows). Records are fileInfoW, names
// compare as UTF-16, and target paths are joined and measured in UTF-16 units.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/archive/vanrik_host.h"
#include "tests/support/progress.h"
#include "tests/support/wide_names.h"

namespace spi::test {
namespace {

constexpr Flags kFile = 0;
constexpr Flags kMemory = kInputMemory;

// Where an archive lives, in UTF-8: a folder inside the test's own ("" for
// none) and the file's name.
struct NameCase {
  const char* label;
  const char* folder;
  const char* file;
};
const NameCase kNames[] = {
    {"Japanese name", "", "ゲーム.low"},
    {"Greek name", "", "Αρχείο.LOW"},
    {"Japanese folder, Greek name", "データ", "Αρχείο.low"},
    {"Greek folder, ASCII name", "Φάκελος", "game.low"},
    {"name beyond the BMP", "", "\U0001F4E6.low"},  // a surrogate pair
};

// What the file holds and the offset passed to the listing exports.
struct Content {
  const char* label;
  bool exists;
  Bytes bytes;
  Length offset;
};

std::vector<Content> Contents() {
  LowWriter noCount = ThreeEntries();
  noCount.SetCount(0);
  std::vector<Content> contents = {
      {"the three-entry archive", true, ThreeEntries().Build(), 0},
      {"the archive at offset 100", true, AtOffset(100, ThreeEntries().Build()), 100},
      {"a count of 0", true, noCount.Build(), 0},
      {"no file", false, {}, 0},
  };
  if constexpr (sizeof(Length) == 8)  // a 64-bit host's offset that 32-bit positions cannot reach
    contents.push_back({"offset 2^32 + 100", true, AtOffset(100, ThreeEntries().Build()),
                        static_cast<Length>((std::uint64_t{1} << 32) + 100)});
  return contents;
}

// One archive under a name beyond the code page and an ASCII copy of it, in
// a fresh folder.
class Twins {
 public:
  Twins(const NameCase& name, const Content& content) : root_(WideFromSystem(folder_.path())) {
    WideString where = root_;
    if (*name.folder != '\0') {
      where = JoinPath(root_, Wide(name.folder));
      EXPECT_TRUE(MakeFolder(where));
    }
    wide = JoinPath(where, Wide(name.file));
    ascii = folder_.File("ascii-copy.low");
    if (content.exists) {
      WriteFileBytes(wide, content.bytes);
      WriteFileBytes(ascii, content.bytes);
    }
  }
  const WideString& root() const { return root_; }
  WideString wide;
  std::string ascii;

 private:
  TempFolder folder_;
  WideString root_;
};

// The W record a host must find where the A twin gave `record`: every field
// the same, the name and path widened unit for unit, every other byte zero.
fileInfoW Widened(const fileInfo& record) {
  fileInfoW wide;
  std::memset(&wide, 0, sizeof wide);
  std::memcpy(wide.method, record.method, sizeof wide.method);
  wide.position = record.position;
  wide.compsize = record.compsize;
  wide.filesize = record.filesize;
  wide.timestamp = record.timestamp;
  for (std::size_t i = 0; i < 200; ++i) {
    wide.path[i] = static_cast<WideChar>(static_cast<unsigned char>(record.path[i]));
    wide.filename[i] = static_cast<WideChar>(static_cast<unsigned char>(record.filename[i]));
  }
  wide.crc = record.crc;
  return wide;
}

void ExpectWidenedRecord(const fileInfoW& w, const fileInfo& a, const std::string& what) {
  const fileInfoW expected = Widened(a);
  EXPECT_EQ(std::memcmp(&w, &expected, sizeof w), 0) << what << ": the W record of " << FileName(a);
}

// Both list blocks, as a host reads them: the same records, N x 848 (or
// 828) + 1 bytes.
void ExpectWidenedList(HLOCAL w, HLOCAL a, const std::string& what) {
  ASSERT_NE(w, nullptr) << what;
  const std::size_t count = (LocalSize(a) - 1) / sizeof(fileInfo);
  EXPECT_EQ(LocalSize(w), count * sizeof(fileInfoW) + 1) << what;
  const std::vector<fileInfoW> wide = ReadList<fileInfoW>(w);
  const std::vector<fileInfo> narrow = ReadList(a);
  ASSERT_EQ(wide.size(), narrow.size()) << what;
  for (std::size_t i = 0; i < wide.size(); ++i) ExpectWidenedRecord(wide[i], narrow[i], what);
}

// The example archive's entries, by position.
struct EntryCase {
  const char* name;
  Length position;
};
const EntryCase kEntries[] = {{"A.TXT", 64}, {"B.DAT", 69}, {"C.BIN", 109}};

class ArchiveWide : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vanrik.loaded()) << VanrikPath(); }

  // A host on this system passes the A export the name's ANSI form, which
  // names no file: the W export is the only way to these archives.
  void ExpectTheATwinCannotOpen(const WideString& name, const std::string& what) {
#if defined(_WIN32)
    ASSERT_FALSE(SurvivesAnsi(name)) << what << ": representable in the ANSI code page";
    const std::string ansi = AnsiForm(name);
    HLOCAL list = Untouched();
    EXPECT_EQ(vanrik.GetArchiveInfo(ansi.c_str(), 0, kFile, &list), kReadError) << what;
    fileInfo info{};
    EXPECT_EQ(vanrik.GetFileInfo(ansi.c_str(), 0, "B.DAT", kFile, &info), kReadError) << what;
    HLOCAL block = Untouched();
    EXPECT_EQ(vanrik.GetFileToMemory(ansi.c_str(), 69, kFile, &block), kReadError) << what;
#else
    (void)name, (void)what;  // natively an A name is UTF-8 and reaches every file
#endif
  }

  Vanrik vanrik;
};

TEST_F(ArchiveWide, GetArchiveInfoWListsWhatTheATwinListsOfTheAsciiCopy) {
  for (const NameCase& name : kNames)
    for (const Content& content : Contents()) {
      const std::string what = std::string(name.label) + ", " + content.label;
      Twins twins(name, content);
      if (content.exists) ExpectTheATwinCannotOpen(twins.wide, what);
      HLOCAL w = Untouched(), a = Untouched();
      const Result result = vanrik.GetArchiveInfoW(twins.wide.c_str(), content.offset, kFile, &w);
      ASSERT_EQ(result, vanrik.GetArchiveInfo(twins.ascii.c_str(), content.offset, kFile, &a)) << what;
      if (result == kSuccess) {
        ExpectWidenedList(w, a, what);
      } else {
        EXPECT_EQ(w, nullptr) << what;
        EXPECT_EQ(a, nullptr) << what;
      }
    }
}

TEST_F(ArchiveWide, GetFileInfoWFindsWhatTheATwinFindsInTheAsciiCopy) {
  for (const NameCase& name : kNames)
    for (const Content& content : Contents()) {
      Twins twins(name, content);
      if (content.exists) ExpectTheATwinCannotOpen(twins.wide, name.label);
      for (const char* wanted : {"C.BIN", "b.dat", "D.BIN"})
        for (Flags flag : {Flags{0}, kIgnoreCase}) {
          const std::string what =
              std::string(name.label) + ", " + content.label + ", " + wanted + (flag ? " without case" : "");
          fileInfoW w;
          fileInfo a;
          std::memset(&w, 0xCC, sizeof w);
          std::memset(&a, 0xCC, sizeof a);
          const fileInfoW untouched = w;
          const Result result =
              vanrik.GetFileInfoW(twins.wide.c_str(), content.offset, Wide(wanted).c_str(), kFile | flag, &w);
          ASSERT_EQ(result, vanrik.GetFileInfo(twins.ascii.c_str(), content.offset, wanted, kFile | flag, &a)) << what;
          if (result == kSuccess) {
            ExpectWidenedRecord(w, a, what);
          } else {
            EXPECT_EQ(std::memcmp(&w, &untouched, sizeof w), 0) << what << ": record untouched";
          }
        }
    }
}

TEST_F(ArchiveWide, GetFileWDeliversWhatTheATwinDeliversWithItsProgress) {
  for (const NameCase& name : kNames)
    for (const Content& content : Contents()) {
      Twins twins(name, content);
      if (content.exists) ExpectTheATwinCannotOpen(twins.wide, name.label);
      for (const EntryCase& entry : kEntries) {
        const std::string what = std::string(name.label) + ", " + content.label + ", " + entry.name;
        ProgressRecorder wProgress, aProgress;
        HLOCAL w = Untouched(), a = Untouched();
        const Result result = vanrik.GetFileToMemoryW(twins.wide.c_str(), entry.position, kFile, &w,
                                                      &ProgressRecorder::Callback, wProgress.value());
        ASSERT_EQ(result, vanrik.GetFileToMemory(twins.ascii.c_str(), entry.position, kFile, &a,
                                                 &ProgressRecorder::Callback, aProgress.value()))
            << what;
        EXPECT_EQ(wProgress.calls, aProgress.calls) << what;
        if (result == kSuccess) {
          EXPECT_EQ(BlockBytes(w), BlockBytes(a)) << what;
        } else {
          EXPECT_EQ(w, Untouched()) << what;
        }
      }
    }
}

// Output folders beyond the code page: the A twin, given the folder's ANSI
// form, creates nothing (8); the W export writes the entry there exactly as
// the A twin writes it into an ASCII folder.
TEST_F(ArchiveWide, GetFileWWritesIntoFoldersBeyondTheCodePage) {
  const char* const folders[] = {"出力", "Έξοδος", "\U0001F4C2", "出力 Έξοδος \U0001F4C2"};
  const Bytes archive = ThreeEntries().Build();
  for (const char* folderName : folders) {
    Twins twins(kNames[0], {"the archive", true, archive, 0});
    WideString out = JoinPath(twins.root(), Wide(folderName));
    ASSERT_TRUE(MakeFolder(out)) << folderName;
    TempFolder asciiOut;
#if defined(_WIN32)
    ASSERT_FALSE(SurvivesAnsi(out)) << folderName;
    std::string ansi = AnsiForm(out);
    EXPECT_EQ(vanrik.GetFile(twins.ascii.c_str(), 69, ansi.data(), kFile | kOutputDisk), kOtherError) << folderName;
    EXPECT_TRUE(FolderEntries(out).empty()) << folderName;
#endif
    for (const EntryCase& entry : kEntries) {
      const std::string what = std::string(folderName) + ", " + entry.name;
      ProgressRecorder wProgress, aProgress;
      std::string asciiDestination = asciiOut.path();
      ASSERT_EQ(vanrik.GetFileW(twins.wide.c_str(), entry.position, out.data(), kFile | kOutputDisk,
                                &ProgressRecorder::Callback, wProgress.value()),
                vanrik.GetFile(twins.ascii.c_str(), entry.position, asciiDestination.data(), kFile | kOutputDisk,
                               &ProgressRecorder::Callback, aProgress.value()))
          << what;
      EXPECT_EQ(wProgress.calls, aProgress.calls) << what;
      EXPECT_EQ(ReadFileBytes(JoinPath(out, Wide(entry.name))), ReadFileBytes(asciiOut.File(entry.name))) << what;
    }
    EXPECT_EQ(FolderEntries(out), (std::vector<WideString>{Wide("A.TXT"), Wide("B.DAT"), Wide("C.BIN")})) << folderName;

    // Memory input: the block as an entry named "noname".
    const Bytes bytes = {9, 8, 7, 6, 5};
    ASSERT_EQ(vanrik.GetFileW(reinterpret_cast<const WideChar*>(bytes.data()), LengthOf(bytes), out.data(),
                              kMemory | kOutputDisk),
              kSuccess)
        << folderName;
    EXPECT_EQ(ReadFileBytes(JoinPath(out, Wide("noname"))), bytes) << folderName;
  }
}

// GetFileW's refusals are the A twin's, and like them create nothing: a
// device name, an output kind of no meaning, no destination, an empty block.
TEST_F(ArchiveWide, GetFileWRefusesWhatTheATwinRefuses) {
  TempFolder folder;
  const WideString out = JoinPath(WideFromSystem(folder.path()), Wide("出力"));
  ASSERT_TRUE(MakeFolder(out));
  std::string asciiOut = folder.File("ascii");
  ASSERT_TRUE(std::filesystem::create_directory(asciiOut));
  LowWriter devices;
  devices.Add("CON.TXT", 3).Add("com1.a", 4).Add("NUL .BIN", 5).Add("CONOUT$.X", 6).Add("B.DAT", 7);
  const Bytes archive = devices.Build();
  Twins twins(kNames[1], {"devices", true, archive, 0});
  struct Case {
    const char* label;
    bool fromMemory;
    Length lengthOrOffset;
    Flags flag;
    bool noDestination;
    Result expected;
  };
  const Case cases[] = {
      {"CON.TXT", false, static_cast<Length>(devices.Position(0)), kOutputDisk, false, kOtherError},
      {"com1.a", false, static_cast<Length>(devices.Position(1)), kOutputDisk, false, kOtherError},
      {"NUL .BIN", false, static_cast<Length>(devices.Position(2)), kOutputDisk, false, kOtherError},
      {"CONOUT$.X", false, static_cast<Length>(devices.Position(3)), kOutputDisk, false, kOtherError},
      {"output kind 0x200", false, static_cast<Length>(devices.Position(4)), 0x200, false, kOtherError},
      {"output kind 0x700", false, static_cast<Length>(devices.Position(4)), 0x700, false, kOtherError},
      {"no destination", false, static_cast<Length>(devices.Position(4)), kOutputDisk, true, kOtherError},
      {"an empty block", true, 0, kOutputDisk, false, kOtherError},
      {"a negative length", true, -1, kOutputDisk, false, kOtherError},
      {"B.DAT", false, static_cast<Length>(devices.Position(4)), kOutputDisk, false, kSuccess},
  };
  for (const Case& c : cases) {
    WideString wDestination = out;
    std::string aDestination = asciiOut;
    const Flags flag = c.flag | (c.fromMemory ? kMemory : kFile);
    const Result w =
        vanrik.GetFileW(c.fromMemory ? reinterpret_cast<const WideChar*>(archive.data()) : twins.wide.c_str(),
                        c.lengthOrOffset, c.noDestination ? nullptr : wDestination.data(), flag);
    const Result a = vanrik.GetFile(c.fromMemory ? AsInput(archive) : twins.ascii.c_str(), c.lengthOrOffset,
                                    c.noDestination ? nullptr : aDestination.data(), flag);
    EXPECT_EQ(w, c.expected) << c.label;
    EXPECT_EQ(a, c.expected) << c.label;
    EXPECT_EQ(FolderEntries(out).size(), c.expected == kSuccess ? 1u : 0u) << c.label << ": created nothing";
  }
}

// The joined target path and its NUL must fit in 260 UTF-16 units; a
// character beyond the BMP is a surrogate pair and counts two. The folders
// exist in both cases, so only the length decides: measured in code points
// the longer one would fit, measured in UTF-8 bytes the shorter one would
// not.
TEST_F(ArchiveWide, AJoinedPathLongerThan260UnitsCreatesNothing) {
  Twins twins(kNames[0], {"the archive", true, ThreeEntries().Build(), 0});
  const WideString pair = Wide("\U0001F4C2");
  ASSERT_EQ(pair.size(), 2u);
  auto folderOfUnits = [&](std::size_t units) {
    WideString path = JoinPath(twins.root(), pair);
    path += WideString(units - path.size(), WideChar{'d'});
    return path;
  };
  // A.TXT: 253 + 1 + 5 = 259 units, and the NUL.
  const WideString fits = folderOfUnits(253), tooLong = folderOfUnits(254);
  ASSERT_TRUE(MakeFolder(fits));
  ASSERT_TRUE(MakeFolder(tooLong));
  WideString destination = tooLong;
  EXPECT_EQ(vanrik.GetFileW(twins.wide.c_str(), 64, destination.data(), kFile | kOutputDisk), kOtherError);
  EXPECT_TRUE(FolderEntries(tooLong).empty());
  destination = fits;
  EXPECT_EQ(vanrik.GetFileW(twins.wide.c_str(), 64, destination.data(), kFile | kOutputDisk), kSuccess);
  EXPECT_EQ(FolderEntries(fits), std::vector<WideString>{Wide("A.TXT")});
}

TEST_F(ArchiveWide, AnEmptyDestinationIsTheCurrentFolder) {
  Twins twins(kNames[2], {"the archive", true, ThreeEntries().Build(), 0});
  const auto previous = std::filesystem::current_path();
  TempFolder current;
  std::filesystem::current_path(current.path());
  WideString empty;
  const Result result = vanrik.GetFileW(twins.wide.c_str(), 69, empty.data(), kFile | kOutputDisk);
  std::filesystem::current_path(previous);
  ASSERT_EQ(result, kSuccess);
  EXPECT_EQ(ReadFileBytes(current.File("B.DAT")), ThreeEntries().Data(1));
}

// ---- the list and the lookup, from memory ----

// Every field as in the A record, the name widened and NUL-terminated, the
// rest of the name and all of the path zero: also for a name of all 16
// characters, which has no NUL in the archive.
TEST_F(ArchiveWide, GetArchiveInfoWRecordsAreTheATwinsWidened) {
  LowWriter archive;
  archive.Add("A.TXT", 5)
      .Add("ABCDEFGHIJKL.TXT", 40)
      .Add("\x01\x1F\x7F!#$%&'().", 3)
      .Add(std::string("AB.C\0XY", 7), 2);
  const Bytes bytes = archive.Build();
  HLOCAL w = Untouched(), a = Untouched();
  ASSERT_EQ(vanrik.GetArchiveInfoW(reinterpret_cast<const WideChar*>(bytes.data()), LengthOf(bytes), kMemory, &w),
            kSuccess);
  ASSERT_EQ(vanrik.GetArchiveInfo(AsInput(bytes), LengthOf(bytes), kMemory, &a), kSuccess);
  EXPECT_EQ(LocalSize(w), 4 * sizeof(fileInfoW) + 1);
  ExpectWidenedList(w, a, "four entries");

  HLOCAL again = nullptr;
  ASSERT_EQ(vanrik.GetArchiveInfoW(reinterpret_cast<const WideChar*>(bytes.data()), LengthOf(bytes), kMemory, &again),
            kSuccess);
  const std::vector<fileInfoW> records = ReadList<fileInfoW>(again);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(WideString(records[1].filename), Wide("ABCDEFGHIJKL.TXT"));
  EXPECT_EQ(WideString(records[3].filename), Wide("AB.C"));
  EXPECT_EQ(records[1].position, archive.Position(1));
  EXPECT_EQ(records[1].filesize, 40u);

  EXPECT_EQ(vanrik.GetArchiveInfoW(reinterpret_cast<const WideChar*>(bytes.data()), LengthOf(bytes), kMemory, nullptr),
            kOtherError);
}

// The wanted name is compared as UTF-16 with the entries' ASCII names: the
// first match in directory order, ASCII letters folded with 0x80 and nothing
// else. A unit above 0x7F matches no entry, not even one whose low byte is
// the entry's letter, nor the Kelvin sign that Unicode folds to k.
TEST_F(ArchiveWide, GetFileInfoWComparesTheWideNameUnitForUnit) {
  LowWriter archive;
  archive.Add("A.TXT", 5).Add("B.DAT", 40).Add("K.TXT", 7).Add("B.DAT", 3);
  const Bytes bytes = archive.Build();
  struct Case {
    const char* name;  // UTF-8
    Flags flag;
    Result result;
    std::uint32_t position;
  };
  const std::uint32_t b = archive.Position(1), k = archive.Position(2);
  const Case cases[] = {
      {"B.DAT", 0, kSuccess, b},
      {"b.dat", 0, kNotRecognised, 0},
      {"b.dat", kIgnoreCase, kSuccess, b},
      {"k.TxT", kIgnoreCase, kSuccess, k},
      {"", 0, kNotRecognised, 0},
      {"B.DA", kIgnoreCase, kNotRecognised, 0},
      {"\u212A.TXT", kIgnoreCase, kNotRecognised, 0},  // the Kelvin sign
      {"\u0142.DAT", 0, kNotRecognised, 0},            // U+0142: its low byte is 'B'
      {"\u0162.dat", kIgnoreCase, kNotRecognised, 0},  // U+0162: its low byte is 'b'
      {"Ｂ.DAT", kIgnoreCase, kNotRecognised, 0},      // fullwidth
      {"B.D\u00C4T", kIgnoreCase, kNotRecognised, 0},
      {"B\u0300.DAT", kIgnoreCase, kNotRecognised, 0},
      {"B.DAT\U0001F4E6", kIgnoreCase, kNotRecognised, 0},
  };
  for (const Case& c : cases) {
    fileInfoW w;
    std::memset(&w, 0xCC, sizeof w);
    const fileInfoW untouched = w;
    const WideString wanted = Wide(c.name);
    EXPECT_EQ(vanrik.GetFileInfoW(reinterpret_cast<const WideChar*>(bytes.data()), LengthOf(bytes), wanted.c_str(),
                                  c.flag | kMemory, &w),
              c.result)
        << c.name;
    if (c.result == kSuccess) {
      EXPECT_EQ(w.position, c.position) << c.name;
      fileInfo a;
      ASSERT_EQ(vanrik.GetFileInfo(AsInput(bytes), LengthOf(bytes), c.name, c.flag | kMemory, &a), kSuccess);
      ExpectWidenedRecord(w, a, c.name);
    } else {
      EXPECT_EQ(std::memcmp(&w, &untouched, sizeof w), 0) << c.name << ": record untouched";
    }
  }
}

TEST_F(ArchiveWide, IsSupportedWTestsTheSuffixOfTheWideName) {
  Bytes head(kHeadSize, 0);
  const Bytes archive = ThreeEntries().Build();
  std::memcpy(head.data(), archive.data(), archive.size());
  const Bytes zeros(kHeadSize, 0);
  struct Case {
    const char* name;  // UTF-8
    int expected;      // with an archive in the head
  };
  const Case cases[] = {
      {"x.low", 1},
      {"X.LOW", 1},
      {"dir.gra\\x.Low", 1},
      {"ゲーム.low", 1},
      {"C:\\データ\\Αρχείο.LOW", 1},
      {".low", 0},
      {"x.low ", 0},
      {"xlow", 0},
      {"x.lo", 0},
      {"x.gra", 0},
      {"", 0},
      {"x.ＬＯＷ", 0},
      {"x.lōw", 0},
      {"x.low\u0302", 0},
      {"x.\u014Cow", 0},  // U+014C: its low byte is 'L'
  };
  for (const Case& c : cases) {
    const WideString name = Wide(c.name);
    EXPECT_EQ(vanrik.IsSupportedW(name.c_str(), head.data()), c.expected) << c.name;
    EXPECT_EQ(vanrik.IsSupportedW(name.c_str(), zeros.data()), 0) << c.name << ": no archive in the head";
  }
  EXPECT_EQ(vanrik.IsSupportedW(nullptr, head.data()), 0) << "no name at all";
}

#if SPI_FAULT_INJECTION
// Natively a W name goes to the system as UTF-8; a name that is not UTF-16
// at all has no such form: as an archive it cannot be read (6), as an output
// folder nothing can be created in it (8).
TEST_F(ArchiveWide, AnUnpairedSurrogateNamesNoFile) {
  Twins twins(kNames[0], {"the archive", true, ThreeEntries().Build(), 0});
  for (const WideString& bad : {WideString{0xD800}, WideString{0xDC00, u'x'}, WideString{u'x', 0xDBFF}}) {
    PlatformScope scope;
    const WideString archive = JoinPath(twins.root(), bad + Wide(".low"));
    HLOCAL list = Untouched();
    EXPECT_EQ(vanrik.GetArchiveInfoW(archive.c_str(), 0, kFile, &list), kReadError);
    EXPECT_EQ(list, nullptr);
    fileInfoW info{};
    EXPECT_EQ(vanrik.GetFileInfoW(archive.c_str(), 0, Wide("B.DAT").c_str(), kFile, &info), kReadError);
    HLOCAL block = Untouched();
    EXPECT_EQ(vanrik.GetFileToMemoryW(archive.c_str(), 69, kFile, &block), kReadError);
    EXPECT_EQ(block, Untouched());

    const std::vector<WideString> before = FolderEntries(twins.root());
    WideString folder = JoinPath(twins.root(), bad);
    EXPECT_EQ(vanrik.GetFileW(twins.wide.c_str(), 69, folder.data(), kFile | kOutputDisk), kOtherError);
    EXPECT_EQ(FolderEntries(twins.root()), before) << "nothing created";
    EXPECT_EQ(PlatformCallCount(kCallCreateFileA), 0u) << "never through an 8-bit form";
  }
}
#endif

}  // namespace
}  // namespace spi::test
