// The GRA header check, directly: its tests in both modes, and its reading
// through an InputSource.
#include "image/gra_header.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/support/files.h"
#include "authoring/gra_writer.h"
#include "tests/support/platform_probe.h"

namespace spi {
namespace {

using authoring::GraField;
using authoring::GraPicture;

// A consistent header for an 8 x 4 picture with 6 delta and 10 literal
// bytes: 809 bytes of data.
GraHeader Consistent() {
  // 8 x 4 is 32 pixels, and a flag byte covers 32 of them, so the flag section is one byte. Each
  // offset is the previous section's end: 792 + 1 = 793, 793 + 6 = 799, and 799 + 10 = 809 is the
  // source size that agrees.
  GraHeader header;
  header.width = 8;
  header.height = 4;
  header.flagsOffset = 792;
  header.deltasOffset = 793;
  header.deltasSize = 6;
  header.literalsOffset = 799;
  header.literalsSize = 10;
  return header;
}

// One row of the table, with an expected answer for each mode because the modes differ: only the
// whole-source mode compares the sections' end with sourceSize, and only the head-only mode
// refuses an empty literal section.
struct HeaderCase {
  const char* name;
  GraHeader header;
  std::int32_t sourceSize;
  GraRefusal headOnly, wholeSource;  // the rule each mode finds broken, or kNone
};

constexpr GraRefusal kPasses = GraRefusal::kNone;

// Applies the change to a fresh consistent header, so rows can't affect one another. Nothing is
// recomputed afterwards: a change that moves a section must also set the offsets behind it and the
// row's source size, or another rule breaks too.
template <class Change>
GraHeader With(Change change) {
  GraHeader header = Consistent();
  change(header);
  return header;
}

const HeaderCase kHeaderCases[] = {
    {"consistent", Consistent(), 809, kPasses, kPasses},
    {"one byte more data", Consistent(), 810, kPasses, GraRefusal::kDataSize},
    {"one byte less data", Consistent(), 808, kPasses, GraRefusal::kDataSize},
    {"zero width", With([](GraHeader& h) { h.width = 0; }), 809, GraRefusal::kSize, GraRefusal::kSize},
    {"negative width", With([](GraHeader& h) { h.width = -8; }), 809, GraRefusal::kSize, GraRefusal::kSize},
    {"zero height", With([](GraHeader& h) { h.height = 0; }), 809, GraRefusal::kSize, GraRefusal::kSize},
    {"negative height", With([](GraHeader& h) { h.height = -4; }), 809, GraRefusal::kSize, GraRefusal::kSize},
    {"flag section not at 792", With([](GraHeader& h) { ++h.flagsOffset, ++h.deltasOffset, ++h.literalsOffset; }), 810,
     GraRefusal::kFlagsOffset, GraRefusal::kFlagsOffset},
    {"delta offset off by one", With([](GraHeader& h) { ++h.deltasOffset, ++h.literalsOffset; }), 810,
     GraRefusal::kDeltasOffset, GraRefusal::kDeltasOffset},
    {"literal offset off by one", With([](GraHeader& h) { ++h.literalsOffset; }), 810, GraRefusal::kLiteralsOffset,
     GraRefusal::kLiteralsOffset},
    {"empty literal section", With([](GraHeader& h) { h.literalsSize = 0; }), 799, GraRefusal::kEmptyLiterals,
     kPasses},
    {"100 x 75 has a 234-byte flag section",
     With([](GraHeader& h) { h.width = 100, h.height = 75, h.deltasOffset = 1026, h.literalsOffset = 1032; }), 1042,
     kPasses, kPasses},
    {"100 x 75 with 235 flag bytes",
     With([](GraHeader& h) { h.width = 100, h.height = 75, h.deltasOffset = 1027, h.literalsOffset = 1033; }), 1043,
     GraRefusal::kDeltasOffset, GraRefusal::kDeltasOffset},
    {"fewer than 32 pixels have no flag section",
     With([](GraHeader& h) { h.width = 5, h.height = 6, h.deltasOffset = 792, h.literalsOffset = 798; }), 808, kPasses,
     kPasses},
    // Section sizes whose sums agree are still refused when negative.
    {"negative delta size",
     With([](GraHeader& h) { h.deltasSize = -1, h.literalsOffset = 792 + 1 - 1, h.literalsSize = 18; }), 810,
     GraRefusal::kNegativeSection, GraRefusal::kNegativeSection},
    {"negative literal size", With([](GraHeader& h) { h.literalsSize = -5; }), 794, GraRefusal::kEmptyLiterals,
     GraRefusal::kNegativeSection},
    // Sums that agree only in 32-bit arithmetic, past the top.
    {"delta sum wraps", With([](GraHeader& h) {
       // The true sum, 2^31, doesn't fit a signed 32-bit value and would wrap to INT32_MIN, which
       // is the literal offset set next. A check adding in 32 bits would find the two equal; the
       // expected refusal needs a wider sum.
       h.deltasSize = INT32_MAX - 792;  // 793 + that is 2^31
       h.literalsOffset = INT32_MIN;
       // INT32_MIN + INT32_MAX is -1, the source size of this row, so the last sum agrees as well
       // and only the literal offset can give the header away.
       h.literalsSize = INT32_MAX;
     }),
     -1, GraRefusal::kLiteralsOffset, GraRefusal::kLiteralsOffset},
    {"literal sum wraps to a negative size", With([](GraHeader& h) {
       // Adding 793 gives exactly 0x7FFFFF00, which still fits, so the literal offset is right and
       // the head-only mode passes. Only the end of the literals overflows, and the whole-source
       // mode alone looks at that.
       h.deltasSize = 0x7FFFFF00 - 793;
       h.literalsOffset = 0x7FFFFF00;
       h.literalsSize = 0x7FFFFF00 - 50;  // 0xFFFFFE00 - 50, as 32 bits: -562
     }),
     -562, kPasses, GraRefusal::kDataSize},
};

// GoogleTest accepts only letters, digits and underscores in a parameter's name and requires the
// names to differ, so two descriptions must not differ in punctuation alone. "zero width" becomes
// "zero_width".
std::string CaseName(const char* description) {
  std::string name;
  // The cast matters because isalnum is undefined for a negative char.
  for (const char* c = description; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in HeaderCase's namespace;
// without it a failing row would be printed as raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class HeaderCheck : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderCheck, PassesExactlyWhenItsSectionsFollowOneAnother) {
  const HeaderCase& c = GetParam();
  EXPECT_EQ(CheckGraHeaderFields(c.header, false, c.sourceSize), c.headOnly) << "head-only mode";
  EXPECT_EQ(CheckGraHeaderFields(c.header, true, c.sourceSize), c.wholeSource) << "whole-source mode";
}

INSTANTIATE_TEST_SUITE_P(Headers, HeaderCheck, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& param) { return CaseName(param.param.name); });

TEST(ParseGraHeader, ReadsLittleEndianSignedFields) {
  GraPicture picture;
  // 0x8001 has the sign bit set and reads as -32768 + 1 = -32767. The height's two bytes differ,
  // so a swapped order would show as 0x0201.
  picture.Override(GraField::kWidth, 0x8001)
      .Override(GraField::kHeight, 0x0102)
      .Override(GraField::kFlagsOffset, 0x01020304)
      .Override(GraField::kDeltasOffset, -2)
      .Override(GraField::kDeltasSize, 0x7FFFFFFF)
      .Override(GraField::kLiteralsOffset, INT32_MIN)
      .Override(GraField::kLiteralsSize, 5);
  const test::Bytes bytes = picture.Header();
  // ParseGraHeader gets a pointer without a length, so the test stops here if the buffer is not a
  // whole header.
  ASSERT_EQ(bytes.size(), kGraHeaderSize);
  const GraHeader header = ParseGraHeader(bytes.data());
  EXPECT_EQ(header.width, -32767);
  EXPECT_EQ(header.height, 0x0102);
  EXPECT_EQ(header.flagsOffset, 0x01020304);
  EXPECT_EQ(header.deltasOffset, -2);
  EXPECT_EQ(header.deltasSize, 0x7FFFFFFF);
  EXPECT_EQ(header.literalsOffset, INT32_MIN);
  EXPECT_EQ(header.literalsSize, 5);
}

TEST(CheckGraHeader, LeavesTheSourceAtThePaletteOnSuccess) {
  GraPicture picture;
  picture.width = 8, picture.height = 4, picture.flags = {0}, picture.literals = {1, 2};
  // A marker in the palette's first byte: reading it back below shows where the check left the
  // source.
  picture.palette[0] = 0x5C;
  const test::Bytes bytes = picture.Serialize();
  InputSource source;
  ASSERT_TRUE(source.Open(reinterpret_cast<const char*>(bytes.data()), static_cast<Length>(bytes.size()), 1));
  GraHeader header;
  ASSERT_TRUE(CheckGraHeader(source, header, true));
  EXPECT_EQ(header.literalsSize, 2);
  std::uint8_t next = 0;
  ASSERT_TRUE(source.Read(&next, 1));
  EXPECT_EQ(next, 0x5C);
  EXPECT_EQ(source.errorCode, 0);
}

TEST(CheckGraHeader, AFailedTestRecordsTwoWithLastErrorZero) {
  const test::Bytes shortData(10, 0xFF);  // filled up with zeros: width 0xFFFF... then 0
  InputSource source;
  ASSERT_TRUE(source.Open(reinterpret_cast<const char*>(shortData.data()), 10, 1));
  // A nonzero value beforehand, so that the 0 expected below must have been written by the check.
  source.lastError = 1234;
  GraHeader header;
  EXPECT_FALSE(CheckGraHeader(source, header, false));
  EXPECT_EQ(source.errorCode, kNotRecognised);
  EXPECT_EQ(source.lastError, 0u);
}

#if SPI_FAULT_INJECTION
TEST(CheckGraHeader, AReadErrorKeepsItsOwnCode) {
  test::PlatformScope scope;
  test::TempFolder folder;
  const std::string path = folder.File("picture.gra");
  // An all-zero header has zero width and would be refused by the field tests anyway, so
  // kReadError below shows that the failed read is what gets reported.
  test::WriteFileBytes(path, test::Bytes(900, 0));
  InputSource source;
  ASSERT_TRUE(source.Open(path.c_str(), 0, 0));
  PlatformInjectFault(kCallReadFile, 1, ERROR_READ_FAULT, kFaultFail);
  GraHeader header;
  EXPECT_FALSE(CheckGraHeader(source, header, true));
  EXPECT_EQ(source.errorCode, kReadError);
  // The system's error is kept here, whereas a failed field test sets it to 0.
  EXPECT_EQ(source.lastError, ERROR_READ_FAULT);
}
#endif

}  // namespace
}  // namespace spi
