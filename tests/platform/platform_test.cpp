// The behaviour of the platform calls that the plug-ins rely on. The same
// cases run against our POSIX kernel32 and, under Wine, against the real one,
// so that the two are held to the same behaviour.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/platform_probe.h"
#include "tests/support/test_start.h"
#include "tests/support/wide_names.h"

namespace spi::test {
namespace {

// Sharing reading lets several of these handles be open on one file at once, while an open that
// asks to write is refused until they are closed.
HANDLE OpenForReading(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A share mode of 0 refuses a second open of the file while this handle lives, and CREATE_ALWAYS
// empties a file that already exists.
HANDLE CreateForWriting(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
}

// Eight handles stay open together on one file, which works because each shares reading. Each
// value has to fit in 16 bits, so a handle that was really the address of an object would fail the
// bound.
TEST(PlatformFiles, HandlesAreSmallValuesThatAreNeverBufferAddresses) {
  TempFolder folder;
  WriteFileBytes(folder.File("a"), {1, 2, 3});
  HANDLE handles[8];
  for (HANDLE& h : handles) {
    h = OpenForReading(folder.File("a"));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_LE(reinterpret_cast<ULONG_PTR>(h), 0xFFFFu);
  }
  for (HANDLE h : handles) EXPECT_TRUE(CloseHandle(h));
}

// The file is created by a name joined with a backslash and looked for by the path the folder
// helper gives. Were the backslash kept as a character of the name, the file would not be found
// there.
TEST(PlatformFiles, BackslashesSeparateFolders) {
  TempFolder folder;
  std::string sub = folder.File("sub");
  HANDLE made = CreateForWriting(folder.path() + "\\made");
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  EXPECT_TRUE(FileExists(folder.File("made")));
}

TEST(PlatformFiles, MissingFileAndMissingFolderAreToldApart) {
  TempFolder folder;
  struct Case {
    std::string path;
    DWORD error;
  };
  // Both files are missing, but only the second path also lacks the folder that would hold the
  // file, and that alone decides which error is due.
  for (const Case& c : {Case{folder.File("none"), ERROR_FILE_NOT_FOUND},
                        Case{folder.File("no-folder") + "\\none", ERROR_PATH_NOT_FOUND}}) {
    // Cleared first, so that an error left by an earlier call cannot pass for the one expected.
    SetLastError(0);
    EXPECT_EQ(OpenForReading(c.path), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

// CreateFileW opens and creates files by their UTF-16 names (natively, the
// files of their UTF-8 names), with the same dispositions and errors as
// CreateFileA; a handle of either kind shares with the other.
TEST(PlatformFiles, WideNamesOpenTheFilesOfThoseNames) {
  TempFolder folder;
  const WideString root = WideFromSystem(folder.path());
  const WideString name = JoinPath(root, Wide("写真 Φωτο \U0001F5BC.bin"));
  HANDLE made = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(made, "abc", 3, &written, nullptr));
  CloseHandle(made);
  EXPECT_EQ(ReadFileBytes(name), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(FolderEntries(root), std::vector<WideString>{Wide("写真 Φωτο \U0001F5BC.bin")});

  HANDLE reading = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);
  char got[4] = {};
  DWORD count = 0;
  // Four bytes are asked of a file of three. The read succeeds with a count of 3, and that count,
  // not a terminator, bounds the string compared below.
  EXPECT_TRUE(ReadFile(reading, got, 4, &count, nullptr));
  EXPECT_EQ(std::string(got, count), "abc");
  SetLastError(0);
  // The new handle asks to write, which the reader's FILE_SHARE_READ does not grant, so even
  // CREATE_ALWAYS has to fail here.
  EXPECT_EQ(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << "the open handle shares no writing";
  CloseHandle(reading);

  struct Case {
    const char* path;
    DWORD error;
  };
  for (const Case& c : {Case{"ない.bin", ERROR_FILE_NOT_FOUND}, Case{"ない\\none.bin", ERROR_PATH_NOT_FOUND}}) {
    SetLastError(0);
    const WideString missing = JoinPath(root, Wide(c.path));
    EXPECT_EQ(CreateFileW(missing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

#if SPI_FAULT_INJECTION
// Natively a name that is not UTF-16 has no UTF-8 form: no file of it is
// opened or created.
TEST(PlatformFiles, AWideNameWithAnUnpairedSurrogateIsInvalid) {
  TempFolder folder;
  const WideString root = WideFromSystem(folder.path());
  // The three names are a high surrogate alone, a low one alone, and a high one followed by a
  // letter where its low half belongs.
  for (const WideString& bad : {WideString{0xD800}, WideString{0xDFFF}, WideString{u'a', 0xDBFF, u'b'}}) {
    // The call count starts again from zero in each pass, so the count of 1 below belongs to this
    // pass's CreateFileW.
    PlatformReset();
    SetLastError(0);
    // The folder part of the path is valid, so the refusal can come only from the last name.
    const WideString name = JoinPath(root, bad);
    EXPECT_EQ(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    // A call refused for its name is counted like any other.
    EXPECT_EQ(PlatformCallCount(kCallCreateFileW), 1u);
  }
  PlatformReset();
  // An empty folder shows that no file was created under some substitute name either.
  EXPECT_TRUE(FolderEntries(folder.path()).empty());
}
#endif

// A second open of a file is refused (32) unless each handle shares what the
// other asks for, whatever path names the file; a refused CREATE_ALWAYS cuts
// nothing. Each of the four rules (the new access shared by the open handle,
// reading and writing, and the open handle's access shared by the new one)
// has a refusal of its own, refused by that rule alone.
TEST(PlatformFiles, ShareModesOfOpenHandlesAreEnforced) {
  // The arguments of CreateFileA that differ between the cases.
  struct Open {
    DWORD access, share, disposition;
  };
  const Open reading{GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
  const Open replacing{GENERIC_WRITE, 0, CREATE_ALWAYS};
  struct Case {
    const char* what;
    Open first, second;
    bool allowed;
  };
  // Take the writer where only reading is shared: the open handle reads and shares reading, the
  // new one writes and shares reading. The new handle's share mode covers the open one's access,
  // so that rule passes. The open handle's share mode lacks writing, and this alone refuses the
  // call. A new case should keep to one failing rule in the same way, or it no longer shows which
  // rule was at work.
  const Case cases[] = {
      {"two readers that share reading", reading, reading, true},
      {"replacing a file open for reading", reading, replacing, false},
      {"reading a file open for writing", {GENERIC_WRITE, 0, OPEN_EXISTING}, reading, false},
      {"a reader that shares nothing", reading, {GENERIC_READ, 0, OPEN_EXISTING}, false},
      {"a writer where only reading is shared", reading, {GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING}, false},
      {"a reader where only writing is shared", {GENERIC_WRITE, FILE_SHARE_WRITE, OPEN_EXISTING},
       {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING}, false},
      {"a reader that shares no writing with a writer", {GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING}, reading,
       false},
      {"a writer where reading and writing are shared", {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING},
       {GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING}, true},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    // The file has to exist beforehand, since OPEN_EXISTING creates nothing, and its three bytes
    // show later whether a refused call changed it.
    WriteFileBytes(folder.File("x"), {1, 2, 3});
    HANDLE first = CreateFileA(folder.File("x").c_str(), c.first.access, c.first.share, nullptr, c.first.disposition,
                               0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << c.what;
    // A second spelling of the same path, with a backslash and a dot folder. Handles matched by
    // the text of their paths would miss the conflict.
    const std::string sameFile = folder.path() + "\\.\\x";
    SetLastError(0);
    HANDLE second = CreateFileA(sameFile.c_str(), c.second.access, c.second.share, nullptr, c.second.disposition, 0,
                                nullptr);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.allowed) << c.what;
    if (second != INVALID_HANDLE_VALUE) {
      CloseHandle(second);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << c.what;
    }
    // The first handle goes before the file is read back, because one that shares no reading can
    // refuse that read as well.
    CloseHandle(first);
    if (!c.allowed) {
      EXPECT_EQ(ReadFileBytes(folder.File("x")), (Bytes{1, 2, 3})) << c.what << ": the file is intact";
    }
  }
  TempFolder folder;
  WriteFileBytes(folder.File("x"), {1});
  // This reader would refuse the writer below while open, so the writer's success shows that
  // closing a handle drops its claim on the file.
  HANDLE reader = OpenForReading(folder.File("x"));
  CloseHandle(reader);
  HANDLE writer = CreateForWriting(folder.File("x"));
  EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "a closed handle shares everything";
  CloseHandle(writer);
}

// The folder exists, so neither call fails for want of a path. Only the refusal is checked, not
// the error it leaves.
TEST(PlatformFiles, AFolderDoesNotOpenAsAFile) {
  TempFolder folder;
  EXPECT_EQ(OpenForReading(folder.path()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateForWriting(folder.path()), INVALID_HANDLE_VALUE);
}

TEST(PlatformFiles, CreateAlwaysCutsAnExistingFile) {
  TempFolder folder;
  // A hundred old bytes against three new ones: without the cut, 97 sevens would follow the new
  // text and the final comparison would fail.
  WriteFileBytes(folder.File("a"), Bytes(100, 7));
  HANDLE h = CreateForWriting(folder.File("a"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "xyz", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  CloseHandle(h);
  EXPECT_EQ(ReadFileBytes(folder.File("a")), (Bytes{'x', 'y', 'z'}));
}

TEST(PlatformFiles, ReadsStopAtTheEndAndSucceed) {
  TempFolder folder;
  WriteFileBytes(folder.File("a"), {1, 2, 3, 4, 5});
  HANDLE h = OpenForReading(folder.File("a"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  unsigned char buffer[8] = {};
  // Starts at a value no read here can give, so a call that leaves the count untouched is noticed.
  DWORD got = 99;
  EXPECT_TRUE(ReadFile(h, buffer, 8, &got, nullptr));
  EXPECT_EQ(got, 5u);
  // At the end of the file a read still succeeds and reports 0 bytes. A caller finds the end by
  // the count, not by the return value.
  EXPECT_TRUE(ReadFile(h, buffer, 8, &got, nullptr));
  EXPECT_EQ(got, 0u);
  // The size does not depend on the position, which is at the end by now.
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  CloseHandle(h);
}

// The position goes from 0 to 3, then by 1 to 4, where the byte read is 14, the last of the five.
// It then goes to 1000 and stays there when the move to -1 is refused.
TEST(PlatformFiles, PositioningReportsThePositionAndRefusesNegativeOnes) {
  TempFolder folder;
  WriteFileBytes(folder.File("a"), {10, 11, 12, 13, 14});
  HANDLE h = OpenForReading(folder.File("a"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FilePosition(h), 0u);
  EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
  EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_CURRENT), 4u);
  unsigned char byte = 0;
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, &byte, 1, &got, nullptr));
  EXPECT_EQ(byte, 14);
  EXPECT_EQ(SetFilePointer(h, 1000, nullptr, FILE_BEGIN), 1000u) << "past the end is a position too";
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  // INVALID_SET_FILE_POINTER has the same bits as -1, so the return value alone would not tell a
  // refusal from a move to that position. Asking for the position again does.
  EXPECT_EQ(FilePosition(h), 1000u) << "a refused move leaves the position";
  CloseHandle(h);
}

// Locks nest: two locks give the same address and a count of 2, and it takes two unlocks to bring
// the count back to 0.
TEST(PlatformMemory, AMovableBlockKnowsItsSizeAndLockCount) {
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(LocalSize(block), 100u);
  EXPECT_EQ(LockCount(block), 0u);
  void* data = LocalLock(block);
  ASSERT_NE(data, nullptr);
  std::memset(data, 1, 100);
  EXPECT_EQ(LockCount(block), 1u);
  EXPECT_EQ(LocalLock(block), data);
  EXPECT_EQ(LockCount(block), 2u);
  EXPECT_TRUE(LocalUnlock(block)) << "still locked once";
  // LocalUnlock returns false both on failure and when the count reaches 0. Only the last error
  // tells them apart, so it is set to something else first to prove that the call itself writes
  // NO_ERROR.
  SetLastError(1234);
  EXPECT_FALSE(LocalUnlock(block)) << "the last unlock reports false";
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_EQ(LockCount(block), 0u);
  // LocalFree returns null on success and the handle on failure.
  EXPECT_EQ(LocalFree(block), nullptr);
}

// The allocation succeeds and gives a handle, but there is no memory behind it and the block
// counts as discarded. A null from LocalLock therefore need not mean that the allocation failed.
TEST(PlatformMemory, AZeroByteMovableBlockCannotBeLocked) {
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(LocalSize(block), 0u);
  EXPECT_NE(LocalFlags(block) & LMEM_DISCARDED, 0u);
  EXPECT_EQ(LocalLock(block), nullptr);
  EXPECT_EQ(LocalFree(block), nullptr);
}

TEST(PlatformMemory, ALockedBlockCanBeFreed) {
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, 16);
  // The lock is left in place on purpose, so the block is freed with a lock count of 1.
  ASSERT_NE(LocalLock(block), nullptr);
  EXPECT_EQ(LocalFree(block), nullptr);
}

#if SPI_FAULT_INJECTION
// The test programs' start-up turns the fill on, and no reset turns it off:
// a new block of any kind comes filled with the pattern, but one asked for
// zeroed.
TEST(PlatformControl, TestProgramsGetNewBlocksFilledThroughResets) {
  PlatformScope scope;
  // The reset comes before the allocations, so the pattern found below is a fill that outlived it.
  PlatformReset();
  constexpr SIZE_T kSize = 100;
  struct Case {
    const char* kind;
    UINT flags;
    unsigned char expected;
  };
  const Case cases[] = {{"fixed", LMEM_FIXED, kPlatformPoisonByte},
                        {"movable", LMEM_MOVEABLE, kPlatformPoisonByte},
                        {"zeroed", LMEM_MOVEABLE | LMEM_ZEROINIT, 0}};
  for (const Case& c : cases) {
    HLOCAL block = LocalAlloc(c.flags, kSize);
    ASSERT_NE(block, nullptr) << c.kind;
    // LocalLock also takes a fixed block and returns its address, so all three kinds go through
    // the same steps.
    const auto* bytes = static_cast<const unsigned char*>(LocalLock(block));
    ASSERT_NE(bytes, nullptr) << c.kind;
    // The whole block is compared, so a fill that stops short of the end fails too.
    EXPECT_EQ(Bytes(bytes, bytes + kSize), Bytes(kSize, c.expected)) << c.kind;
    LocalUnlock(block);
    LocalFree(block);
  }
}

// Hosts never ask for the fill: before the test programs' start-up asked,
// a new block, never written, held no pattern.
TEST(PlatformControl, NewBlocksAreNotFilledByDefault) { EXPECT_FALSE(NewBlocksCameFilledByDefault()); }

TEST(PlatformControl, TheNthCallOfAKindFailsWithTheGivenError) {
  PlatformScope scope;
  // The second LocalAlloc from here on is to fail with error 4321. The first and third succeed,
  // and the count at the end is 3 because the failed call is counted as well.
  PlatformInjectFault(kCallLocalAlloc, 2, 4321, kFaultFail);
  HLOCAL first = LocalAlloc(LMEM_MOVEABLE, 4);
  EXPECT_NE(first, nullptr);
  EXPECT_FALSE(PlatformFaultFired());
  EXPECT_EQ(LocalAlloc(LMEM_MOVEABLE, 4), nullptr);
  EXPECT_EQ(GetLastError(), 4321u);
  EXPECT_TRUE(PlatformFaultFired());
  HLOCAL third = LocalAlloc(LMEM_MOVEABLE, 4);
  EXPECT_NE(third, nullptr) << "a fault fires once";
  EXPECT_EQ(PlatformCallCount(kCallLocalAlloc), 3u);
  LocalFree(first);
  LocalFree(third);
}

// Calls of different kinds share one count here, so the third call, the unlock, takes the fault.
// LockCount and GetLastError are used in between, yet the total stays at 4: the probes do not
// count as platform calls.
TEST(PlatformControl, AnyKindCountsEveryCall) {
  PlatformScope scope;
  PlatformInjectFault(kCallAny, 3, 77, kFaultFail);
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, 4);  // 1
  EXPECT_NE(LocalLock(block), nullptr);         // 2
  EXPECT_FALSE(LocalUnlock(block));             // 3: fails, and unlocks all the same
  EXPECT_EQ(GetLastError(), 77u);
  EXPECT_EQ(LockCount(block), 0u);
  EXPECT_EQ(LocalFree(block), nullptr);  // 4
  EXPECT_EQ(PlatformCallCount(kCallAny), 4u);
  // The fifth entry stands for the place after the last recorded call, where PlatformCallAt
  // answers kCallAny.
  const int trace[] = {kCallLocalAlloc, kCallLocalLock, kCallLocalUnlock, kCallLocalFree, kCallAny};
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(PlatformCallAt(i), trace[i]) << "call " << i;
}

TEST(PlatformControl, AShortWriteReportsOneByteFewer) {
  PlatformScope scope;
  TempFolder folder;
  // The write still returns true, with a count of 3 for the 4 bytes asked, and only 3 bytes reach
  // the file. Code that checks just the return value would miss the loss.
  PlatformInjectFault(kCallWriteFile, 1, 0, kFaultShortWrite);
  HANDLE h = CreateForWriting(folder.File("a"));
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "abcd", 4, &written, nullptr));
  EXPECT_EQ(written, 3u);
  CloseHandle(h);
  EXPECT_EQ(ReadFileBytes(folder.File("a")), (Bytes{'a', 'b', 'c'}));
}

TEST(PlatformControl, TheCensusSeesBlocksWithTheirLocksAndOpenHandles) {
  PlatformScope scope;
  TempFolder folder;
  WriteFileBytes(folder.File("a"), {1});
  HANDLE h = OpenForReading(folder.File("a"));
  // Compared with the count at the start of the scope, so handles that were open before do not
  // disturb the test.
  EXPECT_EQ(PlatformOpenHandles(), scope.handlesAtStart() + 1);
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, 12);
  LocalLock(block);
  bool seen = false;
  HLOCAL each = nullptr;
  SIZE_T size = 0;
  unsigned locks = 0;
  // PlatformLiveBlock returns false once the index passes the last block. Other blocks may be
  // alive too, so the list is searched for this one instead of expecting it at a fixed index.
  for (unsigned i = 0; PlatformLiveBlock(i, &each, &size, &locks); ++i)
    if (each == block) seen = size == 12 && locks == 1;
  EXPECT_TRUE(seen);
  // The block is still locked once when it is freed here.
  FreeHostBlock(block);
  CloseHandle(h);
}
#endif

}  // namespace
}  // namespace spi::test
