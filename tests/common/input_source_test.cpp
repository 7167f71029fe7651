/*
 * Checks how an InputSource opens, reads, seeks, views and closes over three kinds of input: a
 * named file, a handle borrowed from the caller, and a block of memory. File tests write bytes
 * whose values equal their positions, so the bytes a read returns show where it started. Reads go
 * through ReadBytes into a prefilled buffer, while the public fields show the state left behind.
 * Where SPI_FAULT_INJECTION is set, further tests make one platform call fail inside a
 * PlatformScope and check the error code, the system's value and who still holds the handle.
 */
#include "common/input_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/files.h"
#include "tests/support/platform_probe.h"

namespace spi {
namespace {

using test::Bytes;
using test::FilePosition;
using test::TempFolder;

// A file of bytes 0, 1, 2, ... for the duration of a test.
class SourceFile {
 public:
  // Values wrap after 255. The tests here write at most 100 bytes, so a byte's value is its offset
  // in the file.
  explicit SourceFile(std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) bytes_.push_back(static_cast<std::uint8_t>(i));
    test::WriteFileBytes(path(), bytes_);
  }
  std::string path() const { return folder_.File("source.bin"); }
  // The caller owns the handle and has to close it; a source it is attached to does not. It starts
  // at position 0, and tests move it before attaching.
  HANDLE OpenHandle() const {
    return CreateFileA(path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  }

 private:
  TempFolder folder_;
  Bytes bytes_;
};

// Without the ok pointer a failed read shows only through the bytes or the source's errorCode, so
// callers compare one or the other.
Bytes ReadBytes(InputSource& source, std::uint32_t count, bool* ok = nullptr) {
  // The 0xEE fill makes a byte that Read never wrote differ from the zeros expected past the end.
  Bytes out(count, 0xEE);
  bool result = source.Read(out.data(), count);
  if (ok) *ok = result;
  return out;
}

TEST(InputSourceFile, OpensAtAnOffsetAndCountsTheSizeFromThere) {
  SourceFile file(100);
  struct Case {
    Length offset;
    std::int32_t size;
    Bytes firstBytes;
  };
  // Size is the file length minus the offset: 100 - 40 = 60, and 100 - 150 = -50. Opening past the
  // end still succeeds, so a caller has to look at the size to notice it. At offset 99 one real
  // byte is left and two zeros follow.
  const Case cases[] = {
      {0, 100, {0, 1, 2}},
      {40, 60, {40, 41, 42}},
      {99, 1, {99, 0, 0}},
      {100, 0, {0, 0, 0}},
      {150, -50, {0, 0, 0}},  // beyond the end: a negative size, and zeros
  };
  for (const Case& c : cases) {
    InputSource source;
    ASSERT_TRUE(source.Open(file.path().c_str(), c.offset, 0)) << c.offset;
    EXPECT_TRUE(source.isOpen && source.isFile && !source.isBorrowed);
    EXPECT_EQ(source.baseOffset, static_cast<std::uint32_t>(c.offset));
    EXPECT_EQ(source.size, c.size);
    EXPECT_EQ(ReadBytes(source, 3), c.firstBytes) << c.offset;
    EXPECT_EQ(source.errorCode, 0);
  }
}

// The size stays a 32-bit difference; whether more than 0xFFFFFFFF bytes
// follow the offset is told apart (sparse files, no disk used).
TEST(InputSourceFile, TellsASourceLongerThan32BitsFromItsOffset) {
  constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
  struct Case {
    std::uint64_t length;
    Length offset;
    bool longer;
    std::int32_t size;
  };
  // The size is the low 32 bits of length minus offset, read as signed: 2^32 - 2 becomes
  // 0xFFFFFFFE, which is -2. A negative size can therefore mean a very long source or an offset
  // past the end, and longerThan32Bits is false for both -2 and -50. It turns true only from a
  // difference of 2^32, as in 2^32 + 100 - 100.
  const Case cases[] = {
      {k4GiB - 2, 0, false, -2},
      {k4GiB + 99, 100, false, -1},  // 0xFFFFFFFF bytes from the offset: the most 32 bits name
      {k4GiB + 100, 100, true, 0},   // one more
      {k4GiB + 100, 0, true, 100},   // the size's low half alone would say 100
      {100, 150, false, -50},        // an offset past the end
  };
  for (const Case& c : cases) {
    // Each length gets its own file, created empty and then extended without writing data.
    SourceFile file(0);
    ASSERT_TRUE(test::SetFileLength(file.path(), c.length)) << c.length;
    InputSource source;
    ASSERT_TRUE(source.Open(file.path().c_str(), c.offset, 0)) << c.length << " from " << c.offset;
    EXPECT_EQ(source.longerThan32Bits, c.longer) << c.length << " from " << c.offset;
    EXPECT_EQ(source.size, c.size) << c.length << " from " << c.offset;
  }
}

TEST(InputSourceFile, EveryInputKindButOneIsAFileName) {
  SourceFile file(10);
  // 3 and 7 have the lowest bit set just as 1 does, so that bit alone must not select memory. The
  // expression 0x81 & ~1 gives 0x80, a high bit with the low ones clear.
  for (Flags flag : {0u, 2u, 3u, 7u, 0x81u & ~1u, 0xFFFFFFF8u}) {
    InputSource source;
    EXPECT_TRUE(source.Open(file.path().c_str(), 0, flag)) << flag;
    EXPECT_TRUE(source.isFile) << flag;
  }
}

TEST(InputSourceFile, AMissingFileFailsWithReadErrorAndTheSystemsValue) {
  TempFolder folder;
  InputSource source;
  EXPECT_FALSE(source.Open(folder.File("missing.gra").c_str(), 0, 0));
  EXPECT_EQ(source.errorCode, kReadError);
  EXPECT_EQ(source.lastError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(source.isOpen);
  // The handle keeps the invalid value after the failure, so nothing is left that a later close
  // could act on.
  EXPECT_EQ(source.handle, INVALID_HANDLE_VALUE);
}

TEST(InputSourceFile, ReadsFillPastTheEndWithZeros) {
  SourceFile file(6);
  InputSource source;
  ASSERT_TRUE(source.Open(file.path().c_str(), 2, 0));
  // From offset 2 of a 6-byte file four bytes remain, 2 to 5, and six zeros complete the ten. The
  // next read starts at the end and gets zeros alone.
  EXPECT_EQ(ReadBytes(source, 10), (Bytes{2, 3, 4, 5, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ReadBytes(source, 3), (Bytes{0, 0, 0}));
  // A count of 0 comes with the data pointer of an empty vector, which may be null.
  Bytes untouched = ReadBytes(source, 0);
  EXPECT_TRUE(untouched.empty());
}

TEST(InputSourceFile, SeeksCountFromTheBaseOrFromTheFilesStart) {
  SourceFile file(50);
  InputSource source;
  ASSERT_TRUE(source.Open(file.path().c_str(), 20, 0));
  // Relative positions add the base: 20 + 5 reads byte 25. The absolute seek below goes to byte 5,
  // before the base, which a file source permits.
  ASSERT_TRUE(source.SeekRelative(5));
  EXPECT_EQ(ReadBytes(source, 1), Bytes{25});
  ASSERT_TRUE(source.SeekAbsolute(5));
  EXPECT_EQ(ReadBytes(source, 1), Bytes{5});
  // Returning to relative 0 reads byte 20, which shows that the absolute seek did not move the
  // base.
  ASSERT_TRUE(source.SeekRelative(0));
  EXPECT_EQ(ReadBytes(source, 1), Bytes{20});
  ASSERT_TRUE(source.SeekAbsolute(1000)) << "a file accepts positions past its end";
  EXPECT_EQ(ReadBytes(source, 2), (Bytes{0, 0}));
  // Cast to a signed 32-bit distance, 0x80000000 is -2^31, a place before the file's start, and
  // the system refuses it.
  EXPECT_FALSE(source.SeekAbsolute(0x80000000u)) << "a negative 32-bit distance";
  EXPECT_EQ(source.errorCode, kReadError);
}

TEST(InputSourceFile, OpenOnAnOpenSourceChangesNothing) {
  SourceFile file(10);
  InputSource source;
  ASSERT_TRUE(source.Open(file.path().c_str(), 3, 0));
  HANDLE handle = source.handle;
  // The null input and the memory kind would replace the file if they were looked at; an open
  // source returns true before using its arguments. The attach below passes a value above 0xFFFF,
  // which on a closed source would be taken as a head buffer and clear isFile.
  EXPECT_TRUE(source.Open(static_cast<const char*>(nullptr), 999, 1));
  EXPECT_TRUE(source.Attach(0x12345678));
  EXPECT_EQ(source.handle, handle);
  EXPECT_EQ(source.baseOffset, 3u);
  EXPECT_TRUE(source.isFile);
  EXPECT_TRUE(source.Close());
  EXPECT_TRUE(source.Close()) << "closing a closed source";
  EXPECT_FALSE(source.isOpen);
  EXPECT_TRUE(source.Open(file.path().c_str(), 0, 0)) << "a closed source opens again";
}

TEST(InputSourceBorrowed, ReadsFromTheHandlesPositionAndPutsItBack) {
  SourceFile file(30);
  HANDLE handle = file.OpenHandle();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // The position at the time of attaching becomes the base, so the size is what follows it: 30 -
  // 12 = 18.
  ASSERT_EQ(SetFilePointer(handle, 12, nullptr, FILE_BEGIN), 12u);
  {
    InputSource source;
    ASSERT_TRUE(source.Attach(reinterpret_cast<HeadOrHandle>(handle)));
    EXPECT_TRUE(source.isBorrowed && source.isFile);
    EXPECT_EQ(source.baseOffset, 12u);
    EXPECT_EQ(source.size, 18);
    EXPECT_EQ(ReadBytes(source, 2), (Bytes{12, 13}));
    ASSERT_TRUE(source.SeekRelative(10));
    EXPECT_EQ(ReadBytes(source, 1), Bytes{22});
    // The last read left the handle at 12 + 10 + 1 = 23, so finding it at 12 afterwards proves
    // that Close moved it back.
    EXPECT_TRUE(source.Close());
    EXPECT_EQ(FilePosition(handle), 12u);
    EXPECT_EQ(source.handle, INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(FilePosition(handle), 12u) << "the handle is still open and in place";
  // A successful CloseHandle shows that the source gave the handle back without closing it.
  EXPECT_TRUE(CloseHandle(handle));
}

TEST(InputSourceBorrowed, TheDestructorPutsTheHandleBackToo) {
  SourceFile file(30);
  HANDLE handle = file.OpenHandle();
  SetFilePointer(handle, 7, nullptr, FILE_BEGIN);
  {
    InputSource source;
    ASSERT_TRUE(source.Attach(reinterpret_cast<HeadOrHandle>(handle)));
    // This leaves the handle at 27. No Close follows, so only the destructor can bring it back to
    // 7.
    ReadBytes(source, 20);
  }
  EXPECT_EQ(FilePosition(handle), 7u);
  CloseHandle(handle);
}

TEST(InputSourceAttach, ValuesUpTo0xFFFFAreHandlesAndLargerOnesHeadBuffers) {
  InputSource asHandle;
  EXPECT_FALSE(asHandle.Attach(0xFFFF)) << "no such handle";
  EXPECT_EQ(asHandle.errorCode, kReadError);
  EXPECT_FALSE(asHandle.isOpen);

  InputSource asHead;
  // The address is made up and points at nothing usable. Attaching must therefore only store the
  // range from it to kHeadSize bytes on; a read here could crash the test.
  ASSERT_TRUE(asHead.Attach(0x10000));  // only remembered, never read here
  EXPECT_FALSE(asHead.isFile);
  EXPECT_EQ(asHead.size, kHeadSize);
  EXPECT_EQ(asHead.blockStart, reinterpret_cast<const std::uint8_t*>(0x10000));
  EXPECT_EQ(asHead.blockEnd - asHead.blockStart, kHeadSize);
  EXPECT_TRUE(asHead.Close());
}

TEST(InputSourceMemory, ReadsCopyAndFillWithZerosPastTheEnd) {
  const std::uint8_t block[] = {1, 2, 3, 4, 5, 6};
  InputSource source;
  ASSERT_TRUE(source.Open(reinterpret_cast<const char*>(block), sizeof block, 1));
  EXPECT_FALSE(source.isFile);
  EXPECT_EQ(source.size, 6);
  EXPECT_EQ(ReadBytes(source, 2), (Bytes{1, 2}));
  // Four bytes are left after the first read, and the remaining six are zeros. The read still
  // succeeds, so errorCode stays 0.
  EXPECT_EQ(ReadBytes(source, 10), (Bytes{3, 4, 5, 6, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ReadBytes(source, 2), (Bytes{0, 0})) << "at the end, zeros until a seek";
  ASSERT_TRUE(source.SeekRelative(1));
  EXPECT_EQ(ReadBytes(source, 2), (Bytes{2, 3}));
  EXPECT_EQ(source.errorCode, 0);
}

// A view gives the bytes where they lie only when all of them are there, and
// moves on as a read would; otherwise nothing moves, and a read still fills.
TEST(InputSourceMemory, ViewsOnlyBytesThatAreAllThere) {
  const std::uint8_t block[] = {1, 2, 3, 4, 5, 6};
  InputSource source;
  ASSERT_TRUE(source.Open(reinterpret_cast<const char*>(block), sizeof block, 1));
  EXPECT_EQ(source.ViewMemory(2), block);
  EXPECT_EQ(source.ViewMemory(5), nullptr) << "four are left";
  // Getting block + 2 shows that the refused view of five bytes left the cursor in place.
  EXPECT_EQ(source.ViewMemory(4), block + 2);
  // An empty view at the end gives the end address and not null, so null keeps the one meaning
  // that the bytes are not there.
  EXPECT_EQ(source.ViewMemory(0), block + 6);
  EXPECT_EQ(source.ViewMemory(1), nullptr);
  EXPECT_EQ(ReadBytes(source, 2), (Bytes{0, 0}));
  EXPECT_EQ(source.errorCode, 0);

  SourceFile file(10);
  InputSource fromFile;
  ASSERT_TRUE(fromFile.Open(file.path().c_str(), 0, 0));
  EXPECT_EQ(fromFile.ViewMemory(1), nullptr) << "a file is read, never viewed";
  // The refused view did not advance the file either: reading starts at byte 0.
  EXPECT_EQ(ReadBytes(fromFile, 2), (Bytes{0, 1}));
}

TEST(InputSourceMemory, SeeksBelowTheLengthOnly) {
  const std::uint8_t block[] = {9, 8, 7, 6};
  struct Case {
    bool absolute;
    std::uint32_t position;
    bool ok;
  };
  // The length itself, 4, is already refused, unlike in a file, where a position past the end is
  // accepted. A block has base 0 here, so both kinds of seek name the same byte.
  const Case cases[] = {
      {false, 0, true}, {false, 3, true}, {false, 4, false}, {true, 3, true}, {true, 4, false}, {true, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    InputSource source;
    ASSERT_TRUE(source.Open(reinterpret_cast<const char*>(block), sizeof block, 1));
    // Moves the cursor to 1 first, so that a refused seek which reset it to the start would be
    // noticed.
    ReadBytes(source, 1);
    bool ok = c.absolute ? source.SeekAbsolute(c.position) : source.SeekRelative(c.position);
    EXPECT_EQ(ok, c.ok) << c.position;
    if (c.ok) {
      EXPECT_EQ(source.cursor, block + c.position);
    } else {
      EXPECT_EQ(source.errorCode, kMemoryError);
      // The refusal involves no system call, so the recorded system value is 0 and not a leftover
      // from earlier.
      EXPECT_EQ(source.lastError, 0u);
      EXPECT_EQ(source.cursor, block + 1) << "cursor unchanged";
    }
  }
}

TEST(InputSourceMemory, AnEmptyBlockReadsZerosAndRefusesEverySeek) {
  // The array holds one byte because C++ has no empty arrays. Its value 42 would appear in the
  // read if the length of 0 were ignored.
  const std::uint8_t block[1] = {42};
  InputSource source;
  ASSERT_TRUE(source.Open(reinterpret_cast<const char*>(block), 0, 1));
  EXPECT_EQ(ReadBytes(source, 3), (Bytes{0, 0, 0}));
  // Even position 0 is refused, since a seek needs a position below the length and 0 is not below
  // 0.
  EXPECT_FALSE(source.SeekRelative(0));
  EXPECT_EQ(source.errorCode, kMemoryError);
}

TEST(InputSourceMemory, ANegativeLengthNamesNoBytes) {
  const std::uint8_t block[4] = {1, 2, 3, 4};
  InputSource source;
  // The length of -1 is taken as 0. Used as an unsigned count it would reach far beyond the four
  // bytes.
  ASSERT_TRUE(source.Open(reinterpret_cast<const char*>(block), -1, 1));
  EXPECT_EQ(source.size, 0);
  EXPECT_EQ(ReadBytes(source, 2), (Bytes{0, 0}));
}

TEST(InputSourceErrors, ALaterFailureOverwritesAndSuccessNeverClears) {
  InputSource source;
  SetLastError(55);
  // Without a second argument SetError takes the thread's last error, here 55; the later call
  // passes 0 and replaces it.
  source.SetError(kReadError);
  EXPECT_EQ(source.errorCode, kReadError);
  EXPECT_EQ(source.lastError, 55u);
  source.SetError(kNotRecognised, 0);
  EXPECT_EQ(source.errorCode, kNotRecognised);
  EXPECT_EQ(source.lastError, 0u);
  const std::uint8_t block[2] = {};
  ASSERT_TRUE(source.Open(reinterpret_cast<const char*>(block), 2, 1));
  ReadBytes(source, 1);
  // Neither the successful Open nor the read clears the earlier code. A caller must go by the
  // return value, as a nonzero errorCode may come from an older failure.
  EXPECT_EQ(source.errorCode, kNotRecognised);
}

#if SPI_FAULT_INJECTION
using test::PlatformScope;

// Each failure row: which call fails, in which operation, and what remains.
TEST(InputSourceFailures, EveryFailureRecordsItsCodeAndTheSystemsValue) {
  SourceFile file(40);
  constexpr DWORD kValue = 0xBEEF;
  struct Case {
    const char* what;
    int call;
    unsigned nth;
    Length offset;
    std::int32_t code;
  };
  // The positioning row needs a nonzero offset, because opening at 0 makes no such call and the
  // fault would never fire. In the last row the file is already open and positioned when the size
  // call fails, so Open has to close it again.
  const Case cases[] = {
      {"open: file cannot be opened", kCallCreateFileA, 1, 0, kReadError},
      {"open: positioning at the offset fails", kCallSetFilePointer, 1, 10, kReadError},
      {"open: size not obtained", kCallGetFileSize, 1, 10, kOtherError},
  };
  for (const Case& c : cases) {
    PlatformScope scope;
    // Armed after the test file is written, so the fault can only strike a call made by Open.
    PlatformInjectFault(c.call, c.nth, kValue, kFaultFail);
    InputSource source;
    EXPECT_FALSE(source.Open(file.path().c_str(), c.offset, 0)) << c.what;
    // Guards against a row that passes for another reason: the planned call must really have been
    // reached.
    EXPECT_TRUE(PlatformFaultFired()) << c.what;
    EXPECT_EQ(source.errorCode, c.code) << c.what;
    EXPECT_EQ(source.lastError, kValue) << c.what;
    EXPECT_FALSE(source.isOpen) << c.what;
    EXPECT_EQ(PlatformOpenHandles(), scope.handlesAtStart()) << c.what << ": file left open";
  }
}

TEST(InputSourceFailures, OpenWithOffsetZeroMakesNoPositioningCall) {
  SourceFile file(40);
  PlatformScope scope;
  InputSource source;
  ASSERT_TRUE(source.Open(file.path().c_str(), 0, 0));
  EXPECT_EQ(PlatformCallCount(kCallSetFilePointer), 0u);
  EXPECT_EQ(PlatformCallCount(kCallGetFileSize), 1u);
}

TEST(InputSourceFailures, AFailedAttachLeavesTheHandleWhereItWas) {
  SourceFile file(40);
  HANDLE handle = file.OpenHandle();
  SetFilePointer(handle, 9, nullptr, FILE_BEGIN);
  struct Case {
    const char* what;
    int call;
    std::int32_t code;
  };
  // Both rows share one handle, so a failed attach that moved it would also upset the row after
  // it.
  for (const Case& c : {Case{"position not obtained", kCallSetFilePointer, kReadError},
                        Case{"size not obtained", kCallGetFileSize, kOtherError}}) {
    PlatformScope scope;
    PlatformInjectFault(c.call, 1, 31, kFaultFail);
    InputSource source;
    EXPECT_FALSE(source.Attach(reinterpret_cast<HeadOrHandle>(handle))) << c.what;
    EXPECT_EQ(source.errorCode, c.code) << c.what;
    EXPECT_EQ(source.lastError, 31u) << c.what;
    EXPECT_FALSE(source.isOpen);
    // Ends the injected fault before the handle's position is asked for, so that the check itself
    // is not disturbed.
    PlatformReset();
    EXPECT_EQ(FilePosition(handle), 9u) << c.what;
  }
  EXPECT_TRUE(CloseHandle(handle)) << "still open";
}

TEST(InputSourceFailures, ReadsAndSeeksFailWithReadError) {
  SourceFile file(40);
  struct Case {
    const char* what;
    int call;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    bool (*operation)(InputSource&);
  };
  const Case cases[] = {
      {"read", kCallReadFile, [](InputSource& s) { std::uint8_t b[4]; return s.Read(b, 4); }},
      {"seek relative", kCallSetFilePointer, [](InputSource& s) { return s.SeekRelative(1); }},
      {"seek absolute", kCallSetFilePointer, [](InputSource& s) { return s.SeekAbsolute(1); }},
  };
  for (const Case& c : cases) {
    PlatformScope scope;
    InputSource source;
    ASSERT_TRUE(source.Open(file.path().c_str(), 0, 0));
    // Armed only once the source is open, so the failure belongs to the operation under test.
    // Unlike a failed open, a failed read or seek leaves the source open, and the caller still has
    // to close it.
    PlatformInjectFault(c.call, 1, 99, kFaultFail);
    EXPECT_FALSE(c.operation(source)) << c.what;
    EXPECT_EQ(source.errorCode, kReadError) << c.what;
    EXPECT_EQ(source.lastError, 99u) << c.what;
    EXPECT_TRUE(source.isOpen) << c.what;
  }
}

TEST(InputSourceFailures, AFailedRestoreOfABorrowedHandleClosesAllTheSame) {
  SourceFile file(40);
  HANDLE handle = file.OpenHandle();
  {
    PlatformScope scope;
    InputSource source;
    ASSERT_TRUE(source.Attach(reinterpret_cast<HeadOrHandle>(handle)));
    // Attach makes a SetFilePointer call of its own to learn the position. Arming the fault after
    // it makes the restoring call in Close the one that fails.
    PlatformInjectFault(kCallSetFilePointer, 1, 12, kFaultFail);
    // A false result reports the failed restore, not a source that stayed open: closing runs to
    // its end, and trying again would gain nothing.
    EXPECT_FALSE(source.Close());
    EXPECT_EQ(source.errorCode, kOtherError);
    EXPECT_EQ(source.lastError, 12u);
    EXPECT_FALSE(source.isOpen);
    EXPECT_EQ(PlatformCallCount(kCallCloseHandle), 0u) << "a borrowed handle is never closed";
  }
  EXPECT_TRUE(CloseHandle(handle));
}

TEST(InputSourceFailures, TheDestructorClosesAnOwnFile) {
  SourceFile file(10);
  PlatformScope scope;
  {
    InputSource source;
    ASSERT_TRUE(source.Open(file.path().c_str(), 0, 0));
    EXPECT_EQ(PlatformOpenHandles(), scope.handlesAtStart() + 1);
  }
  // Counted after the inner block, where the destructor has run: the source's own file is closed
  // exactly once, while a borrowed handle is left to its owner.
  EXPECT_EQ(PlatformCallCount(kCallCloseHandle), 1u);
}
#endif

}  // namespace
}  // namespace spi
