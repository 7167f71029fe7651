// ostrel's GetPicture through the module file: the bitmap it hands over,
// its progress calls, its failures, and the pictures that the steps as
// written would have read or written out of bounds.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "tests/image/ostrel_host.h"
#include "tests/support/page_end.h"

namespace spi::test {
namespace {

using Calls = std::vector<ProgressRecorder::Step>;

// The progress calls of a picture: intermediate calls at these step
// numbers, then the final call (count, count).
Calls ExpectedCalls(const std::vector<int>& steps, int count) {
  Calls calls;
  for (int step : steps) calls.push_back({step, count});
  calls.push_back({count, count});
  return calls;
}

// The delivered pixel block of a decoded stream: rows of `width` bytes,
// each padded with zeros to a multiple of 4.
Bytes PaddedRows(const Bytes& stream, std::size_t width) {
  const std::size_t stride = (width + 3) / 4 * 4;
  Bytes block;
  for (std::size_t at = 0; at < stream.size(); at += width) {
    block.insert(block.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                 stream.begin() + static_cast<std::ptrdiff_t>(at + width));
    block.resize(block.size() + stride - width, 0);
  }
  return block;
}

class OstrelPicture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ostrel.loaded()) << OstrelPath(); }

  static void ExpectNoHandles(const Bitmap& bitmap, const std::string& what) {
    EXPECT_EQ(bitmap.infoHandle, nullptr) << what;
    EXPECT_EQ(bitmap.pixelHandle, nullptr) << what;
  }

  Ostrel ostrel;
};

TEST_F(OstrelPicture, TheEightByFourExampleDecodesWhole) {
  ProgressRecorder recorder;
  const Bitmap bitmap = ostrel.GetPicture(EightByFourExample(), &recorder);
  ASSERT_EQ(bitmap.result, kSuccess);

  EXPECT_EQ(bitmap.infoLocks, 1u);
  EXPECT_EQ(bitmap.pixelLocks, 1u);
  ASSERT_EQ(bitmap.infoSize, 1064u);
  ASSERT_EQ(bitmap.pixelSize, 32u);
  const std::uint32_t header[] = {40, 8, 4, 1, 8, 0, 32, 0, 0, 256, 0};
  const std::size_t offsets[] = {0, 4, 8, 12, 14, 16, 20, 24, 28, 32, 36};
  for (std::size_t i = 0; i < 11; ++i)
    EXPECT_EQ(bitmap.InfoField(offsets[i], offsets[i] == 12 || offsets[i] == 14 ? 2 : 4), header[i])
        << "field at " << offsets[i];
  EXPECT_EQ(Bytes(bitmap.info.begin() + 40, bitmap.info.begin() + 44), (Bytes{0x60, 0x20, 0x40, 0x00}));
  EXPECT_EQ(Bytes(bitmap.info.begin() + 44, bitmap.info.end()), Bytes(1020, 0)) << "every other colour is zero";
  EXPECT_EQ(bitmap.pixels, kEightByFourPixels);

  EXPECT_EQ(recorder.calls, ExpectedCalls({0, 4, 4, 8, 8, 12, 12, 16, 16, 20, 20, 24, 24, 28, 28}, 32));
  for (HostValue value : recorder.hostValues) EXPECT_EQ(value, recorder.value());
}

// The palette's three stored bytes of every entry land in the right places
// of its RGBQUAD, including the last entries, which overlap their own input.
TEST_F(OstrelPicture, EveryPaletteEntryIsConvertedInPlace) {
  GraPicture picture = AllLiterals(8, 4);
  for (int i = 0; i < 256; ++i)
    picture.SetColour(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                      static_cast<std::uint8_t>(i ^ 0x5A));
  const Bitmap bitmap = ostrel.GetPicture(picture.Serialize());
  ASSERT_EQ(bitmap.result, kSuccess);
  for (std::size_t i = 0; i < 256; ++i) {
    const Bytes quad(bitmap.info.begin() + static_cast<std::ptrdiff_t>(40 + 4 * i),
                     bitmap.info.begin() + static_cast<std::ptrdiff_t>(44 + 4 * i));
    ASSERT_EQ(quad, (Bytes{static_cast<std::uint8_t>(i ^ 0x5A), static_cast<std::uint8_t>(i),
                           static_cast<std::uint8_t>(255 - i), 0}))
        << "entry " << i;
  }
}

struct PacingCase {
  const char* name;
  GraPicture picture;
  Calls calls;
};

// 8 x 8 with a work buffer under 64 bytes: two literal groups, then every
// group copies the row above.
GraPicture SmallEightByEight() {
  Bytes codes(16, 0x44);
  codes[0] = codes[1] = 0;
  return PictureFromCodes(8, 8, codes, {1, 2, 3, 4, 5, 6, 7, 8});
}

// 4 x 4 with a work buffer of 65 bytes: R = 16 / 32 would be 0.
GraPicture FourByFourWithSpareLiterals() {
  GraPicture picture;
  picture.width = picture.height = 4;
  for (int i = 0; i < 64; ++i) picture.literals.push_back(static_cast<std::uint8_t>(i));  // 0 first: flags clear
  return picture;
}

std::vector<int> EveryOther(int first, int last) {
  std::vector<int> steps;
  for (int step = first; step <= last; step += 2) steps.push_back(step);
  return steps;
}

std::vector<int> TwiceEach(int from, int to, int by) {
  std::vector<int> steps = {0};
  for (int step = from; step <= to; step += by) steps.insert(steps.end(), {step, step});
  return steps;
}

const PacingCase kPacingCases[] = {
    // R = 4: calls before the groups at 0, 8, ..., 120; step = offset / 4.
    {"16 x 8", AllLiterals(16, 8), ExpectedCalls(EveryOther(0, 30), 32)},
    // R = 3: calls before the groups at 0, 8, 12, 20, 24, ..., 84, 92; step = offset / 3.
    {"12 x 8", AllLiterals(12, 8), ExpectedCalls(EveryOther(0, 30), 32)},
    // S = n = 64, R = 1: one call before the first group, two before each other.
    {"8 x 8, small work buffer", SmallEightByEight(), ExpectedCalls(TwiceEach(4, 60, 4), 64)},
    {"4 x 4, fewer than 32 pixels", FourByFourWithSpareLiterals(), ExpectedCalls(TwiceEach(4, 12, 4), 16)},
};

void PrintTo(const PacingCase& c, std::ostream* out) { *out << c.name; }

class OstrelPacing : public OstrelPicture, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(OstrelPacing, CallsAtTheThresholdsAndDecodesTheSameWithoutACallback) {
  const Bytes bytes = GetParam().picture.Serialize();
  ProgressRecorder recorder;
  const Bitmap paced = ostrel.GetPicture(bytes, &recorder);
  ASSERT_EQ(paced.result, kSuccess);
  EXPECT_EQ(recorder.calls, GetParam().calls);
  const Bitmap unpaced = ostrel.GetPicture(bytes);
  ASSERT_EQ(unpaced.result, kSuccess);
  EXPECT_EQ(unpaced.pixels, paced.pixels);
}

INSTANTIATE_TEST_SUITE_P(Pictures, OstrelPacing, ::testing::ValuesIn(kPacingCases),
                         [](const auto& param) { return CaseName(param.param.name); });

TEST_F(OstrelPicture, TheMultipleOf32PicturesOfAnySizeGetSixteenCallsAndTheFinal) {
  ProgressRecorder recorder;
  ASSERT_EQ(ostrel.GetPicture(AllLiterals(320, 200).Serialize(), &recorder).result, kSuccess);
  ASSERT_EQ(recorder.calls.size(), 17u);
  EXPECT_EQ(recorder.calls.back(), (ProgressRecorder::Step{32, 32}));
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(recorder.calls[i].step, static_cast<int>(2 * i)) << "call " << i;
}

TEST_F(OstrelPicture, AnyNonzeroAnswerOfTheCallbackAborts) {
  struct Case {
    const char* name;
    int abortAtCall, abortResult;
  };
  const Case cases[] = {
      {"first call", 1, 1},
      {"first call, negative", 1, -1},
      {"a middle call", 7, 2},
      {"final call", 16, 1},
  };
  for (const Case& c : cases) {
#if SPI_FAULT_INJECTION
    PlatformScope scope;  // and nothing is left allocated
#endif
    ProgressRecorder recorder;
    recorder.abortAtCall = c.abortAtCall;
    recorder.abortResult = c.abortResult;
    const Bitmap bitmap = ostrel.GetPicture(EightByFourExample(), &recorder);
    EXPECT_EQ(bitmap.result, kAborted) << c.name;
    EXPECT_EQ(recorder.calls.size(), static_cast<std::size_t>(c.abortAtCall)) << c.name << ": no call after";
    ExpectNoHandles(bitmap, c.name);
  }
}

TEST_F(OstrelPicture, FileInputDecodesAsMemoryDoes) {
  GraPicture encoded = PictureFromCodes(8, 4, {0x00, 0x10, 0x44, 0x41, 0x44, 0x00, 0x61, 0x55},
                                        {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x20, 0x21, 0x22, 0x23});
  encoded.SetColour(0, 0x20, 0x40, 0x60);
  const Bytes picture = encoded.Serialize();
  ASSERT_EQ(picture, EightByFourExample()) << "the writer encodes the example's code bytes as stored";
  TempFolder folder;
  const std::string alone = folder.File("alone.gra"), inside = folder.File("inside.bin");
  WriteFileBytes(alone, picture);
  Bytes larger(501, 0xEE);
  larger.insert(larger.end(), picture.begin(), picture.end());
  WriteFileBytes(inside, larger);

  const Bitmap fromMemory = ostrel.GetPicture(picture);
  ASSERT_EQ(fromMemory.result, kSuccess);
  for (const auto& [path, offset] : {std::pair{alone, Length{0}}, std::pair{inside, Length{501}}}) {
    const Bitmap fromFile = ostrel.GetPicture(path.c_str(), offset, kFromFile);
    ASSERT_EQ(fromFile.result, kSuccess) << path;
    EXPECT_EQ(fromFile.info, fromMemory.info) << path;
    EXPECT_EQ(fromFile.pixels, fromMemory.pixels) << path;
  }
  EXPECT_EQ(ostrel.GetPicture(inside.c_str(), 500, kFromFile).result, kNotRecognised) << "one byte early";
}

TEST_F(OstrelPicture, FailuresLeaveBothHostVariablesNull) {
  const Bytes whole = EightByFourExample();
  Bytes longer = whole;
  longer.push_back(0);
  TempFolder folder;
  const std::string missing = folder.File("missing.gra"), longerFile = folder.File("longer.gra");
  WriteFileBytes(longerFile, longer);
  struct Case {
    const char* name;
    const char* input;
    Length lengthOrOffset;
    Flags flag;
    Result expected;
  };
  const Case cases[] = {
      {"missing file", missing.c_str(), 0, kFromFile, kReadError},
      {"one byte short", AsInput(whole), LengthOf(whole) - 1, kFromMemory, kNotRecognised},
      {"one byte long", AsInput(longer), LengthOf(longer), kFromMemory, kNotRecognised},
      {"one byte long, file", longerFile.c_str(), 0, kFromFile, kNotRecognised},
      {"shorter than a header", AsInput(whole), 23, kFromMemory, kNotRecognised},
      {"empty", AsInput(whole), 0, kFromMemory, kNotRecognised},
  };
  for (const Case& c : cases) {
#if SPI_FAULT_INJECTION
    PlatformScope scope;
#endif
    const Bitmap bitmap = ostrel.GetPicture(c.input, c.lengthOrOffset, c.flag);
    EXPECT_EQ(bitmap.result, c.expected) << c.name;
    ExpectNoHandles(bitmap, c.name);
  }
}

// ---- pictures the steps as written would mishandle ----

// 8 x 4 whose first pair copies from before the first pixel, and whose
// literal section ends after three bytes, while the row memory after it
// holds code bytes 30 and 00.
GraPicture CopiesBeforeTheStartAndLiteralsPastTheEnd() {
  return PictureFromCodes(8, 4, {0x30, 0x00, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}, {0x61, 0x62, 0x63});
}

// 8 x 4 whose second delta byte lies past the one-byte delta section: the
// delta cursor reads the first literal byte (0x10, so code byte 10).
GraPicture DeltasReadOnIntoTheLiterals() {
  GraPicture picture;
  picture.width = 8, picture.height = 4;
  picture.flags = {0xC0};
  picture.deltas = {0x00};
  picture.literals = {0x10, 0x21, 0x22, 0x23, 0x24, 0x25};
  return picture;
}

// 100 x 75: 1875 groups and 234 flag bytes; the last three groups take their
// flag bits from the byte after the flag section, the first delta byte E0,
// which is also the first delta they take. Everything else is literal.
GraPicture LastFlagByteIsTheFirstDeltaByte() {
  GraPicture picture;
  picture.width = 100, picture.height = 75;
  picture.flags.assign(234, 0);
  picture.deltas = {0xE0, 0x00, 0x00};
  for (int i = 0; i < 7498; ++i) picture.literals.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  return picture;
}

Bytes LastFlagByteStream() {
  const GraPicture picture = LastFlagByteIsTheFirstDeltaByte();
  const Bytes& l = picture.literals;
  Bytes stream(l.begin(), l.begin() + 7488);                                          // 1872 literal groups
  stream.insert(stream.end(), {l[7488 - 804], l[7488 - 804 + 1], l[7488], l[7489]});  // E0: 402 pairs back, literal
  stream.insert(stream.end(), l.begin() + 7490, l.begin() + 7498);                    // two literal groups
  return stream;
}

// 32 x 32 whose data is its 32 flag bytes of 0 alone: every group takes
// four literals that are not there, and the delta cursor stands at the end
// of the data, which from memory is the end of the host's block.
GraPicture DataEndsWithTheFlags() {
  GraPicture picture;
  picture.width = picture.height = 32;
  picture.flags.assign(32, 0);
  return picture;
}

// 5 x 5: 25 pixels in 7 groups, the last writing one pixel; no flag
// section, so the flag byte is the first literal byte, 0.
GraPicture FiveByFive() {
  GraPicture picture;
  picture.width = picture.height = 5;
  for (int i = 0; i < 25; ++i) picture.literals.push_back(static_cast<std::uint8_t>(i));
  return picture;
}

// 6 x 16 (u = 1): one literal group, then code byte 44 copies 2u = 2 pairs
// back in the stream, which is not a row of the picture.
GraPicture SixBySixteen() {
  Bytes codes(24, 0x44);
  codes[0] = 0x00;
  return PictureFromCodes(6, 16, codes, {0x71, 0x72, 0x73, 0x74});
}

Bytes Repeated(const Bytes& pattern, std::size_t length) {
  Bytes out;
  while (out.size() < length) out.push_back(pattern[out.size() % pattern.size()]);
  return out;
}

Bytes Counting(std::size_t length) {
  Bytes out;
  for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

GraPicture NegativeDeltaSize() {  // sums agree: 793 + -1 = 792, 792 + 33 = 825
  GraPicture picture = AllLiterals(8, 4);
  picture.Override(GraField::kDeltasSize, -1).Override(GraField::kLiteralsOffset, 792);
  picture.Override(GraField::kLiteralsSize, 33);
  return picture;
}

GraPicture NegativeLiteralSize() {  // 792 bytes; 793 + -1 = 792
  GraPicture picture = AllLiterals(8, 4);
  picture.flags.clear();
  picture.literals.clear();
  picture.Override(GraField::kDeltasOffset, 793)
      .Override(GraField::kLiteralsOffset, 793)
      .Override(GraField::kLiteralsSize, -1);
  return picture;
}

struct Fixture {
  const char* name;
  GraPicture picture;
  Result expected;
  Bytes pixels;  // the delivered pixel block, on success
};

const Fixture kFixtures[] = {
    {"copies before the first pixel and literals past the end give zeros", CopiesBeforeTheStartAndLiteralsPastTheEnd(),
     kSuccess, Repeated({0x00, 0x00, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00}, 32)},
    {"the delta cursor reads on into the literal section", DeltasReadOnIntoTheLiterals(), kSuccess,
     [] {
       Bytes pixels = {0x10, 0x21, 0x22, 0x23, 0x22, 0x23, 0x24, 0x25};
       pixels.resize(32, 0);
       return pixels;
     }()},
    {"100 x 75: the last flag byte is the first delta byte", LastFlagByteIsTheFirstDeltaByte(), kSuccess,
     LastFlagByteStream()},
    {"32 x 32 of flags alone: zeros, nothing read past the data", DataEndsWithTheFlags(), kSuccess,
     Bytes(1024, 0)},
    {"5 x 5: the last group writes the last pixel only; rows padded", FiveByFive(), kSuccess,
     PaddedRows(Counting(25), 5)},
    {"6 x 16: copies count over the stream; rows padded", SixBySixteen(), kSuccess,
     PaddedRows(Repeated({0x71, 0x72, 0x73, 0x74}, 96), 6)},
    {"width 3 is refused", AllLiterals(3, 32), kNotRecognised, {}},
    {"width 2 is refused", AllLiterals(2, 16), kNotRecognised, {}},
    {"width 1 is refused", AllLiterals(1, 32), kNotRecognised, {}},
    {"a negative delta size is refused", NegativeDeltaSize(), kNotRecognised, {}},
    {"a negative literal size is refused", NegativeLiteralSize(), kNotRecognised, {}},
};

void PrintTo(const Fixture& f, std::ostream* out) { *out << f.name; }

class OstrelFixture : public OstrelPicture, public ::testing::WithParamInterface<Fixture> {};

TEST_P(OstrelFixture, DecodesToItsExpectedBytesOrFails) {
  const Fixture& f = GetParam();
#if SPI_FAULT_INJECTION
  PlatformScope scope;
#endif
  const Bitmap bitmap = ostrel.GetPicture(f.picture.Serialize());
  ASSERT_EQ(bitmap.result, f.expected);
  if (f.expected != kSuccess) {
    ExpectNoHandles(bitmap, f.name);
#if SPI_FAULT_INJECTION
    EXPECT_EQ(PlatformCallCount(kCallLocalAlloc), 0u) << "refused before anything was allocated";
#endif
    return;
  }
  EXPECT_EQ(bitmap.pixelLocks, 1u);
  ASSERT_EQ(bitmap.pixelSize, f.pixels.size());
  EXPECT_EQ(bitmap.InfoField(20, 4), f.pixels.size()) << "biSizeImage";
  EXPECT_EQ(bitmap.InfoField(4, 4), static_cast<std::uint32_t>(f.picture.width)) << "biWidth";
  EXPECT_EQ(bitmap.pixels, f.pixels);
}

INSTANTIATE_TEST_SUITE_P(Malformed, OstrelFixture, ::testing::ValuesIn(kFixtures),
                         [](const auto& param) { return CaseName(param.param.name); });

// From memory the module decodes the sections where the host's block holds
// them: pictures whose last reads come at the very end of the data, ending
// where a page ends before one that no access may touch, decode as from any
// other block. Flags alone; a last unit of mixed code bytes whose literal
// reads end at the last byte; and pictures whose every group takes what it
// finds, in widths with whole and with broken units.
TEST_F(OstrelPicture, FromMemoryNothingPastTheHostsBlockIsRead) {
  const auto mixedCodes = [](int width, int height) {
    static const std::uint8_t kCodes[] = {0x44, 0x00, 0x11, 0x40, 0x45, 0x04, 0x22, 0x10, 0x01, 0x99, 0x12, 0x55};
    Bytes codes;
    for (std::size_t g = 0, groups = static_cast<std::size_t>(width) * height / 4; g < groups; ++g)
      codes.push_back(kCodes[(g / (1 + g % 7)) % sizeof kCodes]);
    return codes;
  };
  const auto exactPicture = [&](std::int16_t width, std::int16_t height) {
    const Bytes codes = mixedCodes(width, height);
    return PictureFromCodes(width, height, codes, Counting(authoring::LiteralBytesFor(codes)));
  };
  Bytes lastUnitCodes(32 * 40 / 4, 0x00);
  lastUnitCodes.back() = 0x40;
  struct Case {
    const char* what;
    GraPicture picture;
  };
  const Case cases[] = {
      {"flags alone", DataEndsWithTheFlags()},
      {"a mixed last unit", PictureFromCodes(32, 40, lastUnitCodes,
                                             Counting(authoring::LiteralBytesFor(lastUnitCodes) + 2))},
      {"256 x 64", exactPicture(256, 64)},
      {"248 x 64: a row memory of 62", exactPicture(248, 64)},
      {"250 x 64: rows spread", exactPicture(250, 64)},
  };
  for (const Case& c : cases) {
    const Bytes file = c.picture.Serialize();
    const Bitmap expected = ostrel.GetPicture(file);
    ASSERT_EQ(expected.result, kSuccess) << c.what;
    const PageEndBytes atPageEnd(file);
    ASSERT_TRUE(atPageEnd.ready());
    const Bitmap bitmap = ostrel.GetPicture(reinterpret_cast<const char*>(atPageEnd.data()), LengthOf(file), kFromMemory);
    ASSERT_EQ(bitmap.result, kSuccess) << c.what;
    EXPECT_EQ(bitmap.pixels, expected.pixels) << c.what;
  }
}

#if SPI_FAULT_INJECTION
// The 8 x 4 example at offset 16 of a file, so that opening it positions.
class OstrelFaults : public OstrelPicture {
 protected:
  OstrelFaults() {
    Bytes file(16, 0xEE);
    const Bytes picture = EightByFourExample();
    file.insert(file.end(), picture.begin(), picture.end());
    WriteFileBytes(path, file);
  }
  TempFolder folder;
  const std::string path = folder.File("inside.bin");
};

TEST_F(OstrelFaults, ASuccessReadsThreeTimesAndAllocatesThreeBlocks) {
  PlatformScope scope;
  const Bitmap bitmap = ostrel.GetPicture(path.c_str(), 16, kFromFile);
  ASSERT_EQ(bitmap.result, kSuccess);
  EXPECT_EQ(bitmap.pixels, kEightByFourPixels);
  EXPECT_EQ(PlatformCallCount(kCallReadFile), 3u);
  EXPECT_EQ(PlatformCallCount(kCallSetFilePointer), 1u) << "positioned once, when opened";
  EXPECT_EQ(PlatformCallCount(kCallLocalAlloc), 3u);
}

// The sizes of the blocks that are alive while a picture decodes, taken at
// the first progress call: those not alive before the call.
struct DecodingBlocks {
  std::set<HLOCAL> before;
  std::multiset<SIZE_T> sizes;
  bool taken = false;

  static int SPI_CALL Callback(int, int, HostValue value) {
    auto* self = reinterpret_cast<DecodingBlocks*>(value);
    if (!self->taken) self->sizes = self->NewSizes();
    self->taken = true;
    return 0;
  }
  std::multiset<SIZE_T> NewSizes() const {
    std::multiset<SIZE_T> found;
    HLOCAL block = nullptr;
    SIZE_T size = 0;
    for (unsigned i = 0; PlatformLiveBlock(i, &block, &size, nullptr); ++i)
      if (before.count(block) == 0) found.insert(size);
    return found;
  }
};

// The BITMAPINFO, the work buffer and the pixel block, each of its exact
// size. From a file the work buffer takes the sections (17 bytes here) and
// the row memory (2); from memory the sections are read where the host's
// block holds them, and the work buffer is the row memory alone.
TEST_F(OstrelFaults, TheWorkBufferFromMemoryIsTheRowMemoryAlone) {
  const Bytes picture = EightByFourExample();
  const auto getPicture = Module(OstrelPath()).Get<GetPictureFn>("GetPicture");
  for (bool fromMemory : {false, true}) {
    PlatformScope scope;
    DecodingBlocks blocks;
    HLOCAL block = nullptr;
    for (unsigned i = 0; PlatformLiveBlock(i, &block, nullptr, nullptr); ++i) blocks.before.insert(block);
    HLOCAL info = nullptr, pixels = nullptr;
    const Result result =
        fromMemory ? Call(getPicture, AsInput(picture), LengthOf(picture), kFromMemory, &info, &pixels,
                          &DecodingBlocks::Callback, reinterpret_cast<HostValue>(&blocks))
                   : Call(getPicture, path.c_str(), Length{16}, kFromFile, &info, &pixels, &DecodingBlocks::Callback,
                          reinterpret_cast<HostValue>(&blocks));
    ASSERT_EQ(result, kSuccess);
    FreeHostBlock(info);
    FreeHostBlock(pixels);
    const std::multiset<SIZE_T> expected = {1064, fromMemory ? SIZE_T{2} : SIZE_T{17 + 2}, 32};
    EXPECT_EQ(blocks.sizes, expected) << (fromMemory ? "from memory" : "from a file");
  }
}

TEST_F(OstrelFaults, EveryFailingCallGivesItsCodeAndFreesEverything) {
  struct Row {
    const char* where;
    PlatformCall call;
    unsigned nth;
    Result expected;
  };
  const Row rows[] = {
      {"file not opened", kCallCreateFileA, 1, kReadError},
      {"offset not reached", kCallSetFilePointer, 1, kReadError},
      {"size not obtained", kCallGetFileSize, 1, kOtherError},
      {"header not read", kCallReadFile, 1, kReadError},
      {"BITMAPINFO not allocated", kCallLocalAlloc, 1, kOutOfMemory},
      {"BITMAPINFO not locked", kCallLocalLock, 1, kMemoryError},
      {"palette not read", kCallReadFile, 2, kReadError},
      {"work buffer not allocated", kCallLocalAlloc, 2, kOutOfMemory},
      {"work buffer not locked", kCallLocalLock, 2, kMemoryError},
      {"sections not read", kCallReadFile, 3, kReadError},
      {"pixel block not allocated", kCallLocalAlloc, 3, kOutOfMemory},
      {"pixel block not locked", kCallLocalLock, 3, kMemoryError},
  };
  for (const Row& row : rows) {
    PlatformScope scope;
    PlatformInjectFault(row.call, row.nth, ERROR_GEN_FAILURE, kFaultFail);
    const Bitmap bitmap = ostrel.GetPicture(path.c_str(), 16, kFromFile);
    EXPECT_TRUE(PlatformFaultFired()) << row.where;
    EXPECT_EQ(bitmap.result, row.expected) << row.where;
    ExpectNoHandles(bitmap, row.where);
  }
}
#endif

}  // namespace
}  // namespace spi::test
