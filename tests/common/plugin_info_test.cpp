#include "common/plugin_info.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace spi {
namespace {

TEST(HasExtension, ComparesTheSuffixWithoutCaseAndNothingElse) {
  struct Case {
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {"picture.gra", true},
      {"PICTURE.GRA", true},
      {"Picture.GrA", true},
      {"a.gra", true},
      {"C:\\games\\cg\\title.gra", true},
      {"dir.low\\x.gra", true},
      {"x.low.gra", true},
      {".gra", false},       // not strictly longer than the suffix
      {"gra", false},
      {"picturegra", false},  // the three letters without the dot
      {"picture.gra ", false},
      {"picture.gr", false},
      {"picture.graa", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasExtension(c.name, ".gra"), c.expected) << '"' << c.name << '"';
  EXPECT_TRUE(HasExtension("ARCHIVE.LOW", ".low"));
  EXPECT_FALSE(HasExtension("archive.gra", ".low"));
}

// Under a Latin-1 locale the C runtime's case-blind comparison takes \xC1
// and \xE1 for one letter; the modules fold ASCII letters only, whatever
// locale their host has set.
TEST(HasExtension, LettersOnlyMatchAcrossCaseInTheAsciiRange) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
#if defined(_WIN32)
  ASSERT_NE(std::setlocale(LC_ALL, "French_France.1252"), nullptr);
#endif
  EXPECT_FALSE(HasExtension("a.gr\xC1", ".gr\xE1"));
  EXPECT_FALSE(HasExtension("a.gr@", ".gr`"));  // 0x40 and 0x60 are not a letter pair
  EXPECT_TRUE(HasExtension("A.GRI", ".gri")) << "I and i, whatever the locale";
  std::setlocale(LC_ALL, before.c_str());
}

constexpr PluginInfoTable kTable = {"00IN", "name", "*.GRA", "Description", nullptr};

TEST(CopyPluginInfo, CutsAtTheBufferAndFillsTheRestWithNul) {
  struct Case {
    int index, length, returned;
    const char* text;
  };
  const Case cases[] = {
      {0, 5, 4, "00IN"}, {0, 4, 3, "00I"}, {0, 1, 0, ""}, {3, 100, 11, "Description"}, {2, 6, 5, "*.GRA"},
  };
  for (const Case& c : cases) {
    char buffer[101];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(CopyPluginInfo(kTable, c.index, buffer, c.length), c.returned);
    EXPECT_STREQ(buffer, c.text);
    for (int i = c.returned; i < c.length; ++i) ASSERT_EQ(buffer[i], '\0') << "byte " << i;
    EXPECT_EQ(buffer[c.length], '#');
  }
}

TEST(CopyPluginInfo, AnIndexPastTheEndOrNoRoomWritesNothing) {
  for (int index : {-1, 4, 5, 1 << 30}) {
    char buffer[8] = "#######";
    EXPECT_EQ(CopyPluginInfo(kTable, index, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "#######");
  }
  char buffer[8] = "#######";
  EXPECT_EQ(CopyPluginInfo(kTable, 0, buffer, 0), 0);
  EXPECT_EQ(CopyPluginInfo(kTable, 0, buffer, -5), 0);
  EXPECT_STREQ(buffer, "#######");
}

}  // namespace
}  // namespace spi
