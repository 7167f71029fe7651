// GetFile of the vanrik module file: finding an entry by its position,
// pacing and aborts, delivery into memory and into a folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/archive/vanrik_host.h"
#include "tests/support/progress.h"

namespace spi::test {
namespace {

constexpr Flags kFile = 0;
constexpr Flags kMemory = kInputMemory;

enum class Output { kToMemory, kToDisk };
const char* Label(Output output) { return output == Output::kToMemory ? "memory" : "disk"; }

// The example archive in a file of its own, and a separate, empty output folder.
class Extract : public ::testing::Test {
 protected:
  Extract() : layout(ThreeEntries()), archive(layout.Build()), file(archive) {}
  void SetUp() override { ASSERT_TRUE(vanrik.loaded()) << VanrikPath(); }

  std::string OutFolder() const { return out.path(); }
  char* OutDestination() { return const_cast<char*>(out.path().c_str()); }

  // GetFile of the entry at position into the output; on success the bytes
  // delivered, and the host's variable (memory output) back in *slot.
  Result Get(Output output, Length position, Bytes* delivered = nullptr, ProgressRecorder* progress = nullptr,
             const char* input = nullptr) {
    const char* archivePath = input ? input : file.path();
    ProgressCallback callback = progress ? &ProgressRecorder::Callback : nullptr;
    HostValue value = progress ? progress->value() : 0;
    if (output == Output::kToMemory) {
      slot = Untouched();
      Result result = vanrik.GetFileToMemory(archivePath, position, kFile, &slot, callback, value);
      if (result == kSuccess) {
        const Bytes bytes = BlockBytes(slot);
        if (delivered) *delivered = bytes;
      } else {
        EXPECT_EQ(slot, Untouched()) << "a failed GetFile leaves the host's variable as it was";
      }
      return result;
    }
    Result result = vanrik.GetFile(archivePath, position, OutDestination(), kFile | kOutputDisk, callback, value);
    return result;
  }

  Vanrik vanrik;
  LowWriter layout;
  Bytes archive;
  ArchiveFile file;
  TempFolder out;
  HLOCAL slot = nullptr;
};

struct EntryCase {
  std::size_t index;
  const char* name;
  int steps;
  bool hasRest;  // a last read of the bytes left after the chunks
};
const EntryCase kEntries[] = {{0, "A.TXT", 5, false}, {1, "B.DAT", 32, true}, {2, "C.BIN", 32, true}};

TEST_F(Extract, DeliversEveryEntryIntoMemoryAndIntoAFolder) {
  for (const EntryCase& e : kEntries)
    for (Output output : {Output::kToMemory, Output::kToDisk}) {
      Bytes delivered;
      ASSERT_EQ(Get(output, layout.Position(e.index), &delivered), kSuccess) << e.name << " " << Label(output);
      if (output == Output::kToDisk) delivered = ReadFileBytes(out.File(e.name));
      EXPECT_EQ(delivered, layout.Data(e.index)) << e.name << " " << Label(output);
    }
  EXPECT_EQ(FolderEntries(OutFolder()), (std::vector<std::string>{"A.TXT", "B.DAT", "C.BIN"}));
}

TEST_F(Extract, ProgressAnnouncesEachChunkBeforeItIsRead) {
  for (const EntryCase& e : kEntries)
    for (Output output : {Output::kToMemory, Output::kToDisk}) {
#if SPI_FAULT_INJECTION
      PlatformScope scope;
#endif
      ProgressRecorder progress;
      Bytes delivered;
      ASSERT_EQ(Get(output, layout.Position(e.index), &delivered, &progress), kSuccess) << e.name;
      std::vector<ProgressRecorder::Step> expected;
      for (int i = 0; i <= e.steps; ++i) expected.push_back({i, e.steps});
      EXPECT_EQ(progress.calls, expected) << e.name << " " << Label(output);
      EXPECT_EQ(progress.hostValues, std::vector<HostValue>(expected.size(), progress.value()));
      if (output == Output::kToDisk) delivered = ReadFileBytes(out.File(e.name));
      EXPECT_EQ(delivered, layout.Data(e.index)) << e.name << " " << Label(output);
#if SPI_FAULT_INJECTION
      // The count and the directory, one read per chunk, and the rest if any.
      EXPECT_EQ(PlatformCallCount(kCallReadFile), 2u + static_cast<unsigned>(e.steps) + (e.hasRest ? 1u : 0u))
          << e.name;
#endif
    }
}

TEST_F(Extract, AnAbortAtAMiddleOrTheLastCallDeliversNothing) {
  for (const EntryCase& e : kEntries)
    for (int abortAt : {4, e.steps + 1})
      for (Output output : {Output::kToMemory, Output::kToDisk}) {
#if SPI_FAULT_INJECTION
        PlatformScope scope;
#endif
        ProgressRecorder progress;
        progress.abortAtCall = abortAt;
        progress.abortResult = abortAt == 4 ? 1 : -7;  // any nonzero answer aborts
        EXPECT_EQ(Get(output, layout.Position(e.index), nullptr, &progress), kAborted)
            << e.name << " abort at call " << abortAt << " " << Label(output);
        EXPECT_EQ(progress.calls.size(), static_cast<std::size_t>(abortAt));
        EXPECT_TRUE(FolderEntries(OutFolder()).empty()) << "no output file after an abort";
#if SPI_FAULT_INJECTION
        if (abortAt == 4) {
          EXPECT_EQ(PlatformCallCount(kCallReadFile), 2u + 3u) << "three chunks were read";
        }
#endif
      }
}

TEST_F(Extract, OnlyAnEntrysPositionFindsIt) {
  for (Length position : {0, 4, 63, 65, 68, 108, 110, 179, 1000}) {
    EXPECT_EQ(Get(Output::kToMemory, position), kNotRecognised) << position;
    EXPECT_EQ(Get(Output::kToDisk, position), kNotRecognised) << position;
  }
  EXPECT_TRUE(FolderEntries(OutFolder()).empty());
}

TEST_F(Extract, AnOffsetOf2To31OrMoreCannotBeReached) {
  const auto unreachable = static_cast<Length>(static_cast<std::uintptr_t>(0x80000000u));
  EXPECT_EQ(Get(Output::kToMemory, unreachable), kReadError);
  EXPECT_EQ(Get(Output::kToDisk, unreachable), kReadError);
  if constexpr (sizeof(Length) == 8) {
    // Positions are 32-bit: a wide offset is refused, never taken by its low
    // 32 bits (which would name the entry at position 69).
    const auto wide = static_cast<Length>((std::uint64_t{1} << 32) + layout.Position(1));
    EXPECT_EQ(Get(Output::kToMemory, wide), kReadError);
    EXPECT_EQ(Get(Output::kToDisk, wide), kReadError);
  }
  EXPECT_TRUE(FolderEntries(OutFolder()).empty());
}

// Positions are sums of 32-bit sizes. A directory whose entries would end
// past 0xFFFFFFFF would give two entries one position, and GetFile of the
// later one would deliver the earlier: it is invalid for every export.
TEST_F(Extract, ADirectoryWhosePositionsWouldWrapIsInvalid) {
  // A at 84, B at 89, C at 2^31 + 88, and D would follow at 2^32 + 84, which
  // in 32 bits is A's position: D.TXT would be listed at 84 and delivered as A.
  LowWriter wraps;
  wraps.Add("A.TXT", 5).AddSized("B.BIG", INT32_MAX).AddSized("C.BIG", INT32_MAX - 3).AddSized("D.TXT", 7);
  ArchiveFile wrapping(wraps.Build());
  EXPECT_EQ(Get(Output::kToMemory, 84, nullptr, nullptr, wrapping.path()), kNotRecognised);
  EXPECT_EQ(Get(Output::kToDisk, 84, nullptr, nullptr, wrapping.path()), kNotRecognised);
  EXPECT_TRUE(FolderEntries(OutFolder()).empty());
  HLOCAL list = Untouched();
  EXPECT_EQ(vanrik.GetArchiveInfo(wrapping.path(), 0, kFile, &list), kNotRecognised);
  EXPECT_EQ(list, nullptr);
  fileInfo info{};
  EXPECT_EQ(vanrik.GetFileInfo(wrapping.path(), 0, "D.TXT", kFile, &info), kNotRecognised);
  EXPECT_EQ(vanrik.IsSupported("x.low", AsInput(wraps.Build())), 0);

  // Ending exactly at 0xFFFFFFFF still fits: D at 2^32 - 7.
  LowWriter fits;
  fits.Add("A.TXT", 5).AddSized("B.BIG", INT32_MAX).AddSized("C.BIG", INT32_MAX - 95).AddSized("D.TXT", 7);
  ArchiveFile fitting(fits.Build());
  list = nullptr;
  ASSERT_EQ(vanrik.GetArchiveInfo(fitting.path(), 0, kFile, &list), kSuccess);
  const std::vector<fileInfo> records = ReadList(list);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[3].position, 0xFFFFFFF8u);
  EXPECT_EQ(Get(Output::kToMemory, 0xFFFFFFF8u, nullptr, nullptr, fitting.path()), kReadError)
      << "listed, but a position from 2^31 on cannot be reached";
}

TEST_F(Extract, TheDirectoryIsReadFromTheFilesFirstByte) {
  ArchiveFile inside(AtOffset(100, archive));
  for (Length position : {Length{64}, Length{164}, Length{169}})
    EXPECT_EQ(Get(Output::kToMemory, position, nullptr, nullptr, inside.path()), kNotRecognised) << position;
}

TEST_F(Extract, DataThatRunsPastTheFilesEndArrivesAsZeros) {
  ArchiveFile cut(Bytes(archive.begin(), archive.begin() + 130));  // 21 bytes of C.BIN
  Bytes delivered;
  ASSERT_EQ(Get(Output::kToMemory, 109, &delivered, nullptr, cut.path()), kSuccess);
  Bytes expected = layout.Data(2);
  std::fill(expected.begin() + 21, expected.end(), 0);
  EXPECT_EQ(delivered, expected);
}

// An entry named like its archive, extracted into the archive's folder: the
// archive is open for reading, so the output cannot be created and the
// archive stays whole.
TEST_F(Extract, AnEntryNamedLikeItsArchiveNeverOverwritesIt) {
  LowWriter self;
  self.Add("GAME.LOW", 40);
  const Bytes bytes = self.Build();
  ArchiveFile archiveFile(bytes, "GAME.LOW");
  std::string folder = archiveFile.folder().path();
  EXPECT_EQ(vanrik.GetFile(archiveFile.path(), 24, folder.data(), kFile | kOutputDisk, nullptr, 0), kOtherError);
  EXPECT_EQ(ReadFileBytes(archiveFile.path()), bytes);
}

// The output file is opened sharing nothing: a target that the host holds
// open for reading, even sharing reading and writing, is neither written nor
// cut.
TEST_F(Extract, ATargetTheHostHoldsOpenIsNeitherWrittenNorCut) {
  const std::string target = out.File("A.TXT");
  const Bytes kept = {'k', 'e', 'p', 't'};
  WriteFileBytes(target, kept);
  HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Get(Output::kToDisk, layout.Position(0)), kOtherError);
  CloseHandle(held);
  EXPECT_EQ(ReadFileBytes(target), kept);
  ASSERT_EQ(Get(Output::kToDisk, layout.Position(0)), kSuccess) << "once the host has let go";
  EXPECT_EQ(ReadFileBytes(target).size(), 5u);
}

TEST_F(Extract, AnExistingLongerFileIsCutToTheEntry) {
  WriteFileBytes(out.File("B.DAT"), Bytes(1000, 0x77));
  ASSERT_EQ(Get(Output::kToDisk, 69), kSuccess);
  EXPECT_EQ(ReadFileBytes(out.File("B.DAT")), layout.Data(1));
}

TEST_F(Extract, TargetPathsJoinTheFolderABackslashAndTheName) {
  // A folder that ends in a backslash gets a second one; the system reads
  // the two as one separator.
  std::string trailing = OutFolder() + "\\";
  ASSERT_EQ(vanrik.GetFile(file.path(), 69, trailing.data(), kFile | kOutputDisk, nullptr, 0), kSuccess);
  EXPECT_EQ(ReadFileBytes(out.File("B.DAT")), layout.Data(1));

  // An empty folder is the current directory.
  const auto previous = std::filesystem::current_path();
  TempFolder current;
  std::filesystem::current_path(current.path());
  char empty[] = "";
  const Result result = vanrik.GetFile(file.path(), 64, empty, kFile | kOutputDisk, nullptr, 0);
  std::filesystem::current_path(previous);
  ASSERT_EQ(result, kSuccess);
  EXPECT_EQ(ReadFileBytes(current.File("A.TXT")), layout.Data(0));
}

TEST_F(Extract, AMissingFolderOrArchiveIsAnError) {
#if SPI_FAULT_INJECTION
  PlatformScope scope;
#endif
  std::string missing = out.File("missing");
  EXPECT_EQ(vanrik.GetFile(file.path(), 69, missing.data(), kFile | kOutputDisk, nullptr, 0), kOtherError);
  EXPECT_TRUE(FolderEntries(OutFolder()).empty());
  const std::string noArchive = out.File("none.low");
  EXPECT_EQ(Get(Output::kToMemory, 69, nullptr, nullptr, noArchive.c_str()), kReadError);
  EXPECT_EQ(Get(Output::kToDisk, 69, nullptr, nullptr, noArchive.c_str()), kReadError);
}

// The joined path and its NUL must fit in 260 bytes. The folder exists in
// both cases, so only the length decides.
TEST_F(Extract, AJoinedPathLongerThanTheLimitCreatesNothing) {
#if defined(_WIN32)
  const char separator = '\\';
#else
  const char separator = '/';
#endif
  auto folderOfLength = [&](std::size_t length) {
    std::string path = out.path() + separator;
    path += std::string(length - path.size(), 'd');
    return path;
  };
  // A.TXT: a folder of 253 characters gives 253 + 1 + 5 = 259 and the NUL.
  std::string fits = folderOfLength(253), tooLong = folderOfLength(254);
  std::error_code error;
  if (!std::filesystem::create_directory(fits, error) || !std::filesystem::create_directory(tooLong, error))
    GTEST_SKIP() << "this system makes no folders of 253 characters";
  EXPECT_EQ(vanrik.GetFile(file.path(), 64, tooLong.data(), kFile | kOutputDisk, nullptr, 0), kOtherError);
  EXPECT_TRUE(FolderEntries(tooLong).empty());
  EXPECT_EQ(vanrik.GetFile(file.path(), 64, fits.data(), kFile | kOutputDisk, nullptr, 0), kSuccess);
  EXPECT_EQ(FolderEntries(fits), std::vector<std::string>{"A.TXT"});
}

// Windows opens these names as devices; such an entry is listed and can go
// into memory, but is never written to disk.
TEST_F(Extract, DeviceNamesAreNeverWrittenToDisk) {
  struct Case {
    const char* name;
    bool device;
  };
  const Case cases[] = {
      {"CON.TXT", true},   {"con.dat", true},    {"Prn.x", true},     {"AUX.", true},      {"NUL .BIN", true},
      {"COM1.A", true},    {"com9.b", true},     {"LPT1.TXT", true},  {"lpt9  .Z", true},  {"CONX.TXT", false},
      {"LPT10.TXT", false}, {"CO.N", false},     {".CON", false},     {"XNUL.A", false},   {"COM.TXT", false},
      {"AUX_.B", false},    {"CON .TXT", true},  {"CONOUT$.TXT", true}, {"conin$.a", true}, {"CONOUT$ .X", true},
      {"COM0.A", true},     {"lpt0.b", true},    {"CONIN.TXT", false}, {"CONOUT.TXT", false}, {"CONIN$$.A", false},
  };
  for (const Case& c : cases) {
#if SPI_FAULT_INJECTION
    PlatformScope scope;
#endif
    LowWriter one;
    one.Add(c.name, 3);
    const Bytes bytes = one.Build();
    ArchiveFile single(bytes);
    TempFolder folder;
    std::string destination = folder.path();
    EXPECT_EQ(vanrik.GetFile(single.path(), 24, destination.data(), kFile | kOutputDisk, nullptr, 0),
              c.device ? kOtherError : kSuccess)
        << c.name;
    EXPECT_EQ(FolderEntries(folder.path()).size(), c.device ? 0u : 1u) << c.name;

    HLOCAL list = nullptr;
    ASSERT_EQ(vanrik.GetArchiveInfo(single.path(), 0, kFile, &list), kSuccess) << c.name;
    EXPECT_EQ(FileName(ReadList(list).at(0)), c.name);
    HLOCAL block = nullptr;
    ASSERT_EQ(vanrik.GetFileToMemory(single.path(), 24, kFile, &block), kSuccess) << c.name;
    EXPECT_EQ(BlockBytes(block), one.Data(0));
  }
}

// ---- memory input ----

TEST_F(Extract, AMemoryBlockIsDeliveredWholeAsNoname) {
  const Bytes bytes = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  HLOCAL block = Untouched();
  ASSERT_EQ(vanrik.GetFileToMemory(AsInput(bytes), 10, kMemory, &block), kSuccess);
  EXPECT_EQ(LocalSize(block), 10u);
  EXPECT_EQ(BlockBytes(block), bytes);

  ProgressRecorder progress;
  ASSERT_EQ(vanrik.GetFile(AsInput(bytes), 10, OutDestination(), kMemory | kOutputDisk, &ProgressRecorder::Callback,
                           progress.value()),
            kSuccess);
  EXPECT_EQ(progress.calls.size(), 11u);
  EXPECT_EQ(FolderEntries(OutFolder()), std::vector<std::string>{"noname"});
  EXPECT_EQ(ReadFileBytes(out.File("noname")), bytes);
}

TEST_F(Extract, AMemoryBlockOfNoBytesIsRefusedAtOnce) {
  const Bytes bytes = {1, 2, 3};
  for (Length length : {Length{0}, Length{-1}})
    for (Output output : {Output::kToMemory, Output::kToDisk}) {
#if SPI_FAULT_INJECTION
      PlatformScope scope;
#endif
      HLOCAL block = Untouched();
      char* destination = output == Output::kToMemory ? reinterpret_cast<char*>(&block) : OutDestination();
      const Flags flag = kMemory | (output == Output::kToMemory ? kOutputMemory : kOutputDisk);
      EXPECT_EQ(vanrik.GetFile(AsInput(bytes), length, destination, flag, nullptr, 0), kOtherError)
          << length << " " << Label(output);
      EXPECT_EQ(block, Untouched());
      EXPECT_TRUE(FolderEntries(OutFolder()).empty());
#if SPI_FAULT_INJECTION
      EXPECT_EQ(PlatformCallCount(kCallAny), 0u) << "nothing allocated or created";
#endif
    }
}

TEST_F(Extract, AnUnknownOutputKindOrNoDestinationTouchesNothing) {
  const std::string missing = out.File("none.low");  // a read error, were it opened
  for (Flags kind : {0x200u, 0x300u, 0x400u, 0x700u}) {
#if SPI_FAULT_INJECTION
    PlatformScope scope;
#endif
    HLOCAL block = Untouched();
    EXPECT_EQ(vanrik.GetFile(missing.c_str(), 69, reinterpret_cast<char*>(&block), kFile | kind, nullptr, 0),
              kOtherError)
        << std::hex << kind;
    EXPECT_EQ(block, Untouched());
#if SPI_FAULT_INJECTION
    EXPECT_EQ(PlatformCallCount(kCallAny), 0u);
#endif
  }
  for (Flags kind : {kOutputDisk, kOutputMemory})
    EXPECT_EQ(vanrik.GetFile(file.path(), 69, nullptr, kFile | kind, nullptr, 0), kOtherError) << kind;
}

// ---- cost and failures of the platform ----

#if SPI_FAULT_INJECTION
TEST(ExtractCost, AnEntryOfAHugeDirectoryTakesAFewReads) {
  Vanrik vanrik;
  ASSERT_TRUE(vanrik.loaded());
  LowWriter layout;
  layout.AddNumbered(10000, 2);
  ArchiveFile file(layout.Build());
  for (std::size_t index : {0u, 5000u, 9999u}) {
    PlatformScope scope;
    HLOCAL block = nullptr;
    ASSERT_EQ(vanrik.GetFileToMemory(file.path(), layout.Position(index), kFile, &block), kSuccess);
    EXPECT_LE(PlatformCallCount(kCallReadFile), 50u) << "entry " << index;
    EXPECT_EQ(BlockBytes(block), layout.Data(index));
  }
}

struct Fault {
  const char* label;
  int call;
  unsigned nth;
  int kind;
  Result expected;
  bool diskOnly;
  int leftBytes;  // the output file's length afterwards, -1 for none
};

// GetFile of B.DAT: open (and position at 69), size, back to byte 0, count,
// directory, to the entry's data, the block, the entry's bytes, then the output file.
const Fault kExtractFaults[] = {
    {"open the archive", kCallCreateFileA, 1, kFaultFail, kReadError, false, -1},
    {"position at the entry", kCallSetFilePointer, 1, kFaultFail, kReadError, false, -1},
    {"file size", kCallGetFileSize, 1, kFaultFail, kOtherError, false, -1},
    {"back to the first byte", kCallSetFilePointer, 2, kFaultFail, kReadError, false, -1},
    {"count read", kCallReadFile, 1, kFaultFail, kReadError, false, -1},
    {"directory read", kCallReadFile, 2, kFaultFail, kReadError, false, -1},
    {"back to the entry", kCallSetFilePointer, 3, kFaultFail, kReadError, false, -1},
    {"block allocation", kCallLocalAlloc, 1, kFaultFail, kOutOfMemory, false, -1},
    {"block lock", kCallLocalLock, 1, kFaultFail, kMemoryError, false, -1},
    {"entry read", kCallReadFile, 3, kFaultFail, kReadError, false, -1},
    {"create the output", kCallCreateFileA, 2, kFaultFail, kOtherError, true, -1},
    {"write fails", kCallWriteFile, 1, kFaultFail, kOtherError, true, 0},
    {"short write", kCallWriteFile, 1, kFaultShortWrite, kOtherError, true, 39},
};

TEST_F(Extract, EachFailureOfThePlatformIsReportedAndLeavesNothingOpen) {
  for (const Fault& f : kExtractFaults)
    for (Output output : {Output::kToMemory, Output::kToDisk}) {
      if (f.diskOnly && output == Output::kToMemory) continue;
      PlatformScope scope;
      TempFolder folder;
      PlatformInjectFault(f.call, f.nth, ERROR_GEN_FAILURE, f.kind);
      HLOCAL block = Untouched();
      std::string destination = folder.path();
      char* target = output == Output::kToMemory ? reinterpret_cast<char*>(&block) : destination.data();
      const Flags flag = kFile | (output == Output::kToMemory ? kOutputMemory : kOutputDisk);
      EXPECT_EQ(vanrik.GetFile(file.path(), 69, target, flag, nullptr, 0), f.expected) << f.label << " " << Label(output);
      EXPECT_TRUE(PlatformFaultFired()) << f.label;
      EXPECT_EQ(block, Untouched()) << f.label;
      bool exists = false;
      const Bytes left = ReadFileBytes(folder.File("B.DAT"), &exists);
      EXPECT_EQ(exists ? static_cast<int>(left.size()) : -1, output == Output::kToDisk ? f.leftBytes : -1) << f.label;
    }
}
#endif

}  // namespace
}  // namespace spi::test
