// GetPluginInfo and GetPluginInfoW of both modules, through the loaded module files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/module.h"

namespace spi::test {
namespace {

// Looks the two functions up in a loaded module and calls them on buffers filled with '#', so that
// units written and units left alone can be told apart. The A function is held to the strings in
// kModules, the W function to the A function's answers. The fixture loads the module anew for each
// test, and each test asserts that it loaded before calling anything.
struct Identity {
  const char* path;
  // A string's position is the index passed to GetPluginInfo.
  const char* strings[4];
};

// The version in the identity strings is the project's major and minor.
#define SPI_TEST_STRING(x) #x
// This extra level expands the version macros before # turns them into text: 1 and 2 give "1.2",
// where SPI_TEST_STRING used directly would give the macro's name.
#define SPI_TEST_VERSION(major, minor) SPI_TEST_STRING(major) "." SPI_TEST_STRING(minor)
#define SPI_SHORT_VERSION SPI_TEST_VERSION(SPI_VERSION_MAJOR, SPI_VERSION_MINOR)

const Identity kModules[] = {
    {OstrelPath(),
     {"00IN", "ostrel " SPI_SHORT_VERSION " GRA image plug-in  (c) 2026 the ostrel authors", "*.GRA", "Dravo CG (.GRA)"}},
    {VanrikPath(),
     {"00AM", "vanrik " SPI_SHORT_VERSION " LOW archive plug-in  (c) 2026 the vanrik authors", "*.LOW",
      "Dravo CG Archive (*.LOW)"}},
};

class IdentityTest : public ::testing::TestWithParam<Identity> {
 protected:
  IdentityTest() : module_(GetParam().path) {}
  int Info(int index, char* buffer, int length) {
    auto fn = module_.Get<GetPluginInfoFn>("GetPluginInfo");
    if (fn == nullptr) {
      ADD_FAILURE() << "GetPluginInfo not exported";
      // No test expects this value, whereas 0 would pass for the answer to a missing string.
      return -1000;
    }
    return Call(fn, index, buffer, length);
  }
  Module module_;
};

TEST_P(IdentityTest, EveryIndexGivesItsWholeString) {
  ASSERT_TRUE(module_.loaded()) << GetParam().path;
  for (int index = 0; index < 4; ++index) {
    char buffer[100];
    std::memset(buffer, '#', sizeof buffer);
    const std::string expected = GetParam().strings[index];
    EXPECT_EQ(Info(index, buffer, sizeof buffer), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(buffer), expected);
    // The whole rest of the buffer must be zero, not just the terminator: after a four-character
    // string, bytes 4 to 99.
    for (std::size_t i = expected.size(); i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '\0') << "byte " << i;
  }
}

TEST_P(IdentityTest, SmallBuffersCutTheStringAndEndItWithNul) {
  ASSERT_TRUE(module_.loaded());
  const std::string kind = GetParam().strings[0];  // four characters
  struct Case {
    int length;
    int returned;
  };
  // The length includes the NUL, the result does not: length 4 returns 3 with "00I" for "00IN",
  // and length 1 has room for the NUL alone.
  for (Case c : {Case{5, 4}, Case{4, 3}, Case{2, 1}, Case{1, 0}}) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(Info(0, buffer, c.length), c.returned) << "length " << c.length;
    EXPECT_EQ(std::string(buffer), kind.substr(0, static_cast<std::size_t>(c.returned)));
    EXPECT_EQ(buffer[c.length], '#') << "wrote past a buffer of " << c.length;
  }
}

TEST_P(IdentityTest, NoStringOrNoRoomLeavesTheBufferUntouched) {
  ASSERT_TRUE(module_.loaded());
  struct Case {
    int index, length;
  };
  // The first three cases have room but no such string, 4 being one past the last index; the other
  // three name a string but give no room.
  for (Case c : {Case{4, 8}, Case{-1, 8}, Case{100, 8}, Case{0, 0}, Case{0, -1}, Case{3, -100}}) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(Info(c.index, buffer, c.length), 0) << "index " << c.index << " length " << c.length;
    // The size is passed explicitly because an untouched buffer holds no NUL to stop at.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
  }
}

// GetPluginInfoW writes the A twin's characters as UTF-16 and counts in
// WCHARs: for every index and every buffer length, negative and 0 included,
// the same result, the same characters cut at the same place, the same NULs,
// and the same units left untouched.
TEST_P(IdentityTest, TheWTwinAnswersAsTheATwinForEveryBufferLength) {
  ASSERT_TRUE(module_.loaded());
  auto infoW = module_.Get<GetPluginInfoWFn>("GetPluginInfoW");
  ASSERT_NE(infoW, nullptr);
  std::vector<int> lengths = {-100, -1, 0, 1, 2, 3, 4, 5, 6, 100};
  // Lengths around each string's end: four characters add 3, 4, 5 and 6, of which 5 is the first
  // to hold the string and its NUL.
  for (const char* text : GetParam().strings)
    for (int k = -1; k <= 2; ++k) lengths.push_back(static_cast<int>(std::strlen(text)) + k);
  for (int index : {-1, 0, 1, 2, 3, 4, 100})
    for (int length : lengths) {
      char narrow[128];
      WideChar wide[128];
      std::memset(narrow, '#', sizeof narrow);
      std::fill(std::begin(wide), std::end(wide), WideChar{'#'});
      const int expected = Info(index, narrow, length);
      EXPECT_EQ(Call(infoW, index, wide, length), expected) << "index " << index << " length " << length;
      // All 128 units are compared, so a write past the given length shows up as a difference from
      // the '#' in the other buffer.
      for (std::size_t i = 0; i < 128; ++i)
        ASSERT_EQ(wide[i], static_cast<WideChar>(static_cast<unsigned char>(narrow[i])))
            << "index " << index << " length " << length << " unit " << i;
    }
}

// The suffix comes from the position in kModules, so ostrel has to stay the first entry.
INSTANTIATE_TEST_SUITE_P(Modules, IdentityTest, ::testing::ValuesIn(kModules),
                         [](const auto& param) { return std::string(param.index == 0 ? "ostrel" : "vanrik"); });

}  // namespace
}  // namespace spi::test
