// ostrel's picture queries through the module file: IsSupported,
// GetPictureInfo and GetPreview.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/image/ostrel_host.h"
#include "tests/support/wide_names.h"

namespace spi::test {
namespace {

// The head of a file as a host passes it: the first 2048 bytes, zero-filled
// past the end of a shorter file.
Bytes HeadOf(const Bytes& file) {
  // A head is exactly kHeadSize bytes whatever the file's length, so the smaller of the two sizes
  // bounds the copy: a long file is truncated and a short one keeps the zeros behind it.
  Bytes head(kHeadSize, 0);
  std::memcpy(head.data(), file.data(), std::min(file.size(), head.size()));
  return head;
}

// At 320 x 200 the file is longer than one head, so HeadOf cuts its sections off. The width and
// height differ, so swapped fields would show.
Bytes Picture320x200() { return AllLiterals(320, 200).Serialize(); }

class OstrelQueries : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp makes GoogleTest skip the test body, so no export is called through
  // a module that failed to load.
  void SetUp() override { ASSERT_TRUE(ostrel.loaded()) << OstrelPath(); }
  Ostrel ostrel;
};

TEST_F(OstrelQueries, IsSupportedTestsTheSuffixBeforeTheHead) {
  // The head holds a valid picture, so a 0 in the table below can come only from the name.
  const Bytes head = HeadOf(EightByFourExample());
  struct Case {
    const char* name;
    int expected;
  };
  // The suffix matches in any letter case, but it must be the very end of the name and have
  // something before it: ".gra" alone and a trailing space both give 0.
  const Case cases[] = {
      {"picture.gra", 1}, {"PICTURE.GRA", 1},     {"p.GrA", 1},      {"C:\\pictures\\cg01.gra", 1},
      {".gra", 0},        {"picture.gra ", 0},    {"picturegra", 0}, {"picture.gr", 0},
      {"picture.png", 0}, {"picture.gra.png", 0}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ostrel.IsSupported(c.name, head), c.expected) << c.name;
  EXPECT_EQ(ostrel.IsSupported(nullptr, head), 0) << "no name at all";
}

// A 64-bit host can pass an offset of 2^32 or more; file positions are
// 32-bit, so the picture there cannot be reached, and the one at the offset's
// low half is not taken in its place.
#if UINTPTR_MAX > 0xFFFFFFFFu  // offsets are 32-bit in a 32-bit module
TEST_F(OstrelQueries, AnOffsetPast32BitsCannotBeReached) {
  TempFolder folder;
  const Bytes picture = EightByFourExample();
  // The 100 filler bytes put the picture at offset 100 and nowhere else, so a read from the wrong
  // place cannot find it by luck.
  Bytes file(100, 0xEE);
  file.insert(file.end(), picture.begin(), picture.end());
  WriteFileBytes(folder.File("at100.gra"), file);
  const std::string path = folder.File("at100.gra");
  // Cut to 32 bits, these offsets would become 100 (the picture), 0 (readable filler) and
  // 0xFFFFFFFF. The first would then succeed, so kReadError shows that the upper half was taken
  // into account.
  for (std::uint64_t offset : {(std::uint64_t{1} << 32) + 100, std::uint64_t{1} << 32, ~std::uint64_t{0}}) {
    PictureInfo info{};
    EXPECT_EQ(ostrel.GetPictureInfo(path.c_str(), static_cast<Length>(offset), kFromFile, &info), kReadError)
        << offset;
    EXPECT_EQ(ostrel.GetPicture(path.c_str(), static_cast<Length>(offset), kFromFile).result, kReadError) << offset;
  }
  // This control call shows that the file is intact and readable at 100, so the errors above come
  // from the offsets alone.
  PictureInfo info{};
  EXPECT_EQ(ostrel.GetPictureInfo(path.c_str(), 100, kFromFile, &info), kSuccess) << "the low half itself";
}
#endif

#if SPI_FAULT_INJECTION
TEST_F(OstrelQueries, IsSupportedWithoutTheSuffixNeverTouchesTheHandle) {
  PlatformScope scope;
  // The value 4 is not a handle this test opened. A result of 0 would not prove much, since a
  // failed read could give it too; the call count below is what shows that the suffix alone
  // decided.
  EXPECT_EQ(ostrel.IsSupported("picture.bmp", HeadOrHandle{4}), 0);
  EXPECT_EQ(PlatformCallCount(kCallAny), 0u);
}
#endif

TEST_F(OstrelQueries, IsSupportedChecksTheHeaderInHeadOnlyMode) {
  // An empty literal section is refused here, although GetPictureInfo accepts the same picture, as
  // its own test below expects.
  GraPicture noLiterals = AllLiterals(8, 4);
  noLiterals.literals.clear();
  GraPicture negativeDeltas = AllLiterals(8, 4);  // sums agree, one size below 0
  // The flag byte ends at 793, where the deltas start, and 793 + -1 = 792 matches the overridden
  // literals offset. Only a check on the sign of the size can refuse this header.
  negativeDeltas.Override(GraField::kDeltasSize, -1).Override(GraField::kLiteralsOffset, 792);
  GraPicture wrappingDeltas = AllLiterals(8, 4);  // agrees only in 32-bit arithmetic
  // 793 + (INT32_MAX - 792) is 2147483648, one more than INT32_MAX. Wrapped to 32 bits it equals
  // INT32_MIN, the overridden literals offset, so the sum has to be formed in a wider type to be
  // seen as wrong.
  wrappingDeltas.Override(GraField::kDeltasSize, INT32_MAX - 792).Override(GraField::kLiteralsOffset, INT32_MIN);
  const Bytes whole = EightByFourExample();
  // The first 30 bytes still contain the whole header. HeadOf fills the rest with zeros, and the
  // answer stays 1 because a head does not tell how long the file is; GetPictureInfo, which knows
  // the length, refuses a picture that is one byte short.
  const Bytes cut(whole.begin(), whole.begin() + 30);

  struct Case {
    const char* name;
    Bytes head;
    int expected;
  };
  const Case cases[] = {
      {"the 8 x 4 example", HeadOf(whole), 1},
      {"a picture longer than the head", HeadOf(Picture320x200()), 1},
      {"a picture cut short after its header", HeadOf(cut), 1},
      {"zero-filled head", Bytes(kHeadSize, 0), 0},
      {"empty literal section", HeadOf(noLiterals.Serialize()), 0},
      {"negative delta size", HeadOf(negativeDeltas.Serialize()), 0},
      {"delta sum past 32 bits", HeadOf(wrappingDeltas.Serialize()), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ostrel.IsSupported("x.gra", c.head), c.expected) << c.name;
}

TEST_F(OstrelQueries, IsSupportedReadsAHandleFromItsPositionAndLeavesItThere) {
  TempFolder folder;
  const std::string path = folder.File("inside.bin");
  const Bytes picture = EightByFourExample();
  Bytes file(100, 0xEE);
  file.insert(file.end(), picture.begin(), picture.end());
  WriteFileBytes(path, file);
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // The same argument carries either a head or a handle, told apart by value, so the handle must
  // not exceed kLargestHandle or the calls below would not test the handle path.
  ASSERT_LE(reinterpret_cast<HeadOrHandle>(handle), kLargestHandle);
  const auto value = reinterpret_cast<HeadOrHandle>(handle);

  // The new handle stands at 0, in the filler, so the refusal shows that reading starts at the
  // current position. The position has to be put back after a refusal as well as after a match.
  EXPECT_EQ(ostrel.IsSupported("inside.gra", value), 0) << "at 0 the file starts with 0xEE bytes";
  EXPECT_EQ(FilePosition(handle), 0u);
  ASSERT_EQ(SetFilePointer(handle, 100, nullptr, FILE_BEGIN), 100u);
  EXPECT_EQ(ostrel.IsSupported("inside.gra", value), 1);
  EXPECT_EQ(FilePosition(handle), 100u);
  // The file was opened without FILE_SHARE_DELETE, so on Windows it cannot be deleted until this
  // handle is closed.
  CloseHandle(handle);
}

TEST_F(OstrelQueries, GetPictureInfoFillsTheWholeRecord) {
  const Bytes picture = Picture320x200();
  TempFolder folder;
  const std::string path = folder.File("picture.gra");
  WriteFileBytes(path, picture);
  Bytes inside(37, 0xEE);  // the same picture at offset 37 of a larger file
  inside.insert(inside.end(), picture.begin(), picture.end());
  const std::string insidePath = folder.File("inside.bin");
  WriteFileBytes(insidePath, inside);

  struct Source {
    const char* name;
    const char* input;
    // With kFromMemory this is the number of bytes at input; with a file it is the position where
    // the picture starts.
    Length lengthOrOffset;
    Flags flag;
  };
  // The last row passes 0x86 with a path and must give the same record as kFromFile: those bits do
  // not make the input memory.
  const Source sources[] = {
      {"memory", AsInput(picture), LengthOf(picture), kFromMemory},
      {"file", path.c_str(), 0, kFromFile},
      {"file at an offset", insidePath.c_str(), 37, kFromFile},
      {"file, other input kind bits", path.c_str(), 0, 0x6 | 0x80},
  };
  for (const Source& s : sources) {
    PictureInfo info;
    // Filling the record with 0xEE first exposes any byte the export leaves unwritten, because the
    // comparison below covers the whole structure.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(ostrel.GetPictureInfo(s.input, s.lengthOrOffset, s.flag, &info), kSuccess) << s.name;
    PictureInfo expected;
    // Apart from width, height and colour depth, each byte of the record has to come back as zero,
    // which the export must write itself over the 0xEE fill.
    std::memset(&expected, 0, sizeof expected);
    expected.width = 320;
    expected.height = 200;
    expected.colorDepth = 8;
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0) << s.name;
  }
}

TEST_F(OstrelQueries, GetPictureInfoAnswersTheHeaderCheckAndLeavesTheRecordOnFailure) {
  const Bytes whole = EightByFourExample();
  Bytes longer = whole;
  longer.push_back(0);
  GraPicture noLiterals = AllLiterals(8, 4);
  noLiterals.literals.clear();
  GraPicture narrow = AllLiterals(3, 32);  // queries answer for any positive size
  GraPicture zeroHeight = AllLiterals(8, 4);
  zeroHeight.Override(GraField::kHeight, 0);
  GraPicture negativeWidth = AllLiterals(8, 4);
  negativeWidth.Override(GraField::kWidth, -8);
  GraPicture negativeLiterals = AllLiterals(8, 4);  // 792 bytes, and 793 + -1 = 792
  // Without flags and literals the file is 792 bytes long. Both offsets are set to 793, so the
  // empty delta section agrees with them and 793 + -1 lands exactly on the end of the file; only
  // the negative size gives the header away.
  negativeLiterals.flags.clear();
  negativeLiterals.literals.clear();
  negativeLiterals.Override(GraField::kDeltasOffset, 793)
      .Override(GraField::kLiteralsOffset, 793)
      .Override(GraField::kLiteralsSize, -1);

  struct Case {
    const char* name;
    Bytes bytes;
    Result expected;
    std::int32_t width, height;
  };
  // The flag section holds one byte per 32 whole pixels: 100 x 75 is 7500 pixels, giving 234 bytes
  // with 12 pixels left over, while 5 x 6 is 30 pixels and gives none. Width and height are
  // compared only in rows that expect success.
  const Case cases[] = {
      {"the 8 x 4 example", whole, kSuccess, 8, 4},
      {"a width of 3", narrow.Serialize(), kSuccess, 3, 32},
      {"100 x 75 (234 flag bytes)", AllLiterals(100, 75).Serialize(), kSuccess, 100, 75},
      {"5 x 6 (no flag section)", AllLiterals(5, 6).Serialize(), kSuccess, 5, 6},
      {"empty literal section", noLiterals.Serialize(), kSuccess, 8, 4},
      {"one byte short", Bytes(whole.begin(), whole.end() - 1), kNotRecognised, 0, 0},
      {"one byte long", longer, kNotRecognised, 0, 0},
      {"shorter than a header", Bytes(whole.begin(), whole.begin() + 20), kNotRecognised, 0, 0},
      {"empty", Bytes(), kNotRecognised, 0, 0},
      {"zero height", zeroHeight.Serialize(), kNotRecognised, 0, 0},
      {"negative width", negativeWidth.Serialize(), kNotRecognised, 0, 0},
      {"negative literal size", negativeLiterals.Serialize(), kNotRecognised, 0, 0},
  };
  for (const Case& c : cases) {
    PictureInfo info;
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(ostrel.GetPictureInfo(AsInput(c.bytes), LengthOf(c.bytes), kFromMemory, &info), c.expected) << c.name;
    if (c.expected == kSuccess) {
      EXPECT_EQ(info.width, c.width) << c.name;
      EXPECT_EQ(info.height, c.height) << c.name;
    } else {
      // On failure the record must still hold the fill from before the call, so a host never sees
      // a half-written result.
      PictureInfo untouched;
      std::memset(&untouched, 0xEE, sizeof untouched);
      EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << c.name;
    }
  }
}

// A source of more than 0xFFFFFFFF bytes from its offset on is no picture,
// whatever the low 32 bits of its size say: here they say exactly the
// picture's size. The files are sparse and take no disk.
TEST_F(OstrelQueries, ASourcePast32BitsIsNotRecognised) {
  TempFolder folder;
  const Bytes picture = EightByFourExample();
  for (std::size_t offset : {std::size_t{0}, std::size_t{37}}) {
    const std::string what = "a picture at " + std::to_string(offset);
    Bytes bytes(offset + picture.size(), 0xEE);
    std::copy(picture.begin(), picture.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    const std::string path = folder.File("past32-" + std::to_string(offset) + ".gra");
    WriteFileBytes(path, bytes);
    const WideString wide = WideFromSystem(path);
    const auto at = static_cast<Length>(offset);
    PictureInfo info{};
    // The same file has to succeed before it is lengthened; otherwise the refusals below could
    // have some other cause.
    ASSERT_EQ(ostrel.GetPictureInfo(path.c_str(), at, kFromFile, &info), kSuccess) << what << ", as written";

    // The length counts the filler too. From offset 37 there remain 2^32 + 37 + picture size - 37
    // bytes, whose low 32 bits are exactly the picture size, so a truncated size would pass the
    // header check.
    ASSERT_TRUE(SetFileLength(path, (std::uint64_t{1} << 32) + bytes.size())) << what;
    PictureInfo record, wideRecord;
    std::memset(&record, 0xEE, sizeof record);
    std::memset(&wideRecord, 0xEE, sizeof wideRecord);
    const PictureInfo untouched = record;
    EXPECT_EQ(ostrel.GetPictureInfo(path.c_str(), at, kFromFile, &record), kNotRecognised) << what;
    EXPECT_EQ(ostrel.GetPictureInfoW(wide.c_str(), at, kFromFile, &wideRecord), kNotRecognised) << what << ", W";
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0) << what << ": the record was written";
    EXPECT_EQ(std::memcmp(&wideRecord, &untouched, sizeof wideRecord), 0) << what << ": the W record was written";
    for (const Bitmap& bitmap : {ostrel.GetPicture(path.c_str(), at, kFromFile), ostrel.GetPictureW(wide.c_str(), at, kFromFile)}) {
      EXPECT_EQ(bitmap.result, kNotRecognised) << what;
      EXPECT_EQ(bitmap.infoHandle, nullptr) << what;
      EXPECT_EQ(bitmap.pixelHandle, nullptr) << what;
    }
  }
}

// A missing record or handle variable, A and W, from memory and from a file:
// 8 before anything is read or written; a variable that is there keeps its
// value.
TEST_F(OstrelQueries, MissingHostPointersAreRefusedNotFollowed) {
  // The picture is valid in both forms, so kOtherError can only be the answer to the missing
  // pointers.
  const Bytes picture = EightByFourExample();
  TempFolder folder;
  const std::string path = folder.File("picture.gra");
  WriteFileBytes(path, picture);
  const WideString widePath = WideFromSystem(path);
  // A recognisable marker that is compared but never used as a handle.
  const HLOCAL stale = reinterpret_cast<HLOCAL>(static_cast<std::uintptr_t>(0x5A5A5A50));
  struct Case {
    const char* label;
    bool info, pixels;
  };
  const Case cases[] = {{"no BITMAPINFO variable", false, true},
                        {"no pixel variable", true, false},
                        {"neither variable", false, false}};
  for (Flags kind : {kFromMemory, kFromFile}) {
    const std::string source = kind == kFromFile ? ", file" : ", memory";
    const char* input = kind == kFromFile ? path.c_str() : AsInput(picture);
    // For memory input the W exports take the data's own address in the name parameter, so the
    // bytes are cast and not converted.
    const auto* wideInput = kind == kFromFile ? widePath.c_str() : reinterpret_cast<const WideChar*>(picture.data());
    const Length lengthOrOffset = kind == kFromFile ? 0 : LengthOf(picture);
#if SPI_FAULT_INJECTION
    // Counting starts afresh with each scope, and this one opens after WriteFileBytes, so the zero
    // expected below concerns the exports alone.
    PlatformScope scope;
#endif
    EXPECT_EQ(ostrel.GetPictureInfo(input, lengthOrOffset, kind, nullptr), kOtherError) << "no record" << source;
    EXPECT_EQ(ostrel.GetPictureInfoW(wideInput, lengthOrOffset, kind, nullptr), kOtherError) << "no record, W" << source;
    for (const Case& c : cases) {
      const std::string what = c.label + source;
      HLOCAL info = stale, pixels = stale;
      EXPECT_EQ(ostrel.GetPictureInto(input, lengthOrOffset, kind, c.info ? &info : nullptr, c.pixels ? &pixels : nullptr),
                kOtherError)
          << what;
      EXPECT_EQ(ostrel.GetPictureIntoW(wideInput, lengthOrOffset, kind, c.info ? &info : nullptr,
                                       c.pixels ? &pixels : nullptr),
                kOtherError)
          << what << ", W";
      // A variable whose address was withheld cannot change, so these two checks matter for the
      // one that was passed: it must not be cleared or filled before the refusal.
      EXPECT_EQ(info, stale) << what;
      EXPECT_EQ(pixels, stale) << what;
    }
#if SPI_FAULT_INJECTION
    EXPECT_EQ(PlatformCallCount(kCallAny), 0u) << "the input was opened" << source;
#endif
  }
}

TEST_F(OstrelQueries, GetPictureInfoOfAMissingFileIsAReadError) {
  TempFolder folder;
  PictureInfo info;
  // A file that cannot be opened gives kReadError, distinct from the kNotRecognised that empty
  // input gets.
  EXPECT_EQ(ostrel.GetPictureInfo(folder.File("missing.gra").c_str(), 0, kFromFile, &info), kReadError);
}

TEST_F(OstrelQueries, GetPreviewIsNotImplemented) {
  // A valid picture is passed so that the refusal cannot be blamed on the input.
  const Bytes picture = EightByFourExample();
  HLOCAL info = reinterpret_cast<HLOCAL>(static_cast<std::uintptr_t>(0x1234)), pixels = info;
  EXPECT_EQ(ostrel.GetPreview(AsInput(picture), LengthOf(picture), kFromMemory, &info, &pixels, nullptr, 0),
            kNotImplemented);
  EXPECT_EQ(info, reinterpret_cast<HLOCAL>(static_cast<std::uintptr_t>(0x1234))) << "nothing written";
  // Null arguments get the same answer, not kOtherError as in GetPictureInfo: no argument is
  // checked first.
  EXPECT_EQ(ostrel.GetPreview(nullptr, 0, 0, nullptr, nullptr, nullptr, 0), kNotImplemented);
}

}  // namespace
}  // namespace spi::test
