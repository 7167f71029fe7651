// ASCII case folding at the edges of the letters, in both widths: A to Z
// fold, the bytes beside them ('@' before A, '[' after Z) and everything
// else stay, and no unit above 0x7F folds to or from a letter.
#include "common/ascii.h"

#include <gtest/gtest.h>

#include "common/host_contract.h"

namespace spi {
namespace {

TEST(FoldAscii, FoldsTheCapitalsAloneInBothWidths) {
  struct Case {
    unsigned unit, folded;
  };
  const Case cases[] = {
      {'@', '@'}, {'A', 'a'}, {'M', 'm'}, {'Z', 'z'}, {'[', '['}, {'`', '`'}, {'a', 'a'}, {'z', 'z'},
      {'{', '{'}, {0, 0},     {0x7F, 0x7F}, {0xC0, 0xC0}, {0xDA, 0xDA}, {0x130, 0x130}, {0x212A, 0x212A},
  };
  for (const Case& c : cases) {
    if (c.unit < 0x80) {
      EXPECT_EQ(FoldAscii(static_cast<char>(c.unit)), static_cast<char>(c.folded)) << c.unit;
    }
    EXPECT_EQ(static_cast<unsigned>(FoldAscii(static_cast<WideChar>(c.unit))), c.folded) << c.unit;
  }
}

TEST(FoldAscii, EqualIgnoringCaseComparesFoldedUnitsToTheEnd) {
  struct Case {
    const char *a, *b;
    bool equal;
  };
  const Case cases[] = {
      {"Z.LOW", "z.low", true}, {"AZ", "az", true},  {"@", "`", false},   {"[", "{", false},
      {"Z", "Z", true},         {"Z", "ZZ", false},  {"", "", true},      {"Y.z", "y.Z", true},
  };
  for (const Case& c : cases) EXPECT_EQ(EqualIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace spi
