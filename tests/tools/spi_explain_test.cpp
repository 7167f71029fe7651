// The words that spi puts after a refusal: each broken rule of a GRA header
// and of a LOW directory named with its numbers, foreign files named by
// kind, and a plug-in folder of the other build's modules.
#include <gtest/gtest.h>

#include <functional>

#include "authoring/gra_encoder.h"
#include "authoring/low_writer.h"
#include "authoring/patterns.h"
#include "common/little_endian.h"
#include "image/gra_format.h"
#include "tests/support/pictures.h"
#include "tools/spi/explain.h"

namespace spi::tool {
namespace {

using authoring::LowWriter;
using Bytes = std::vector<std::uint8_t>;

Bytes Picture(int width, int height) {
  return test::PatternPicture(width, height, authoring::Pattern::kStrokes, 5);
}

// Overwrites four bytes in place and does not grow b, so at + 4 must lie within it. The value is
// signed so that a case can write -1, stored as FF FF FF FF.
void Put32(Bytes& b, std::uint32_t at, std::int32_t value) {
  WriteLe32(b.data() + at, static_cast<std::uint32_t>(value));
}
// The two-byte counterpart of Put32, for the width and height: -2 is stored as FE FF.
void Put16(Bytes& b, std::uint32_t at, std::int16_t value) {
  WriteLe16(b.data() + at, static_cast<std::uint16_t>(value));
}

// Passes the buffer's length for both size arguments, so the bytes at hand are the whole file.
// With headOnly a picture that is cut short still passes, as the "cut short, head only" case
// shows.
std::string Gra(const Bytes& b, bool headOnly = false) {
  return ExplainGraRefusal(b.data(), b.size(), b.size(), headOnly);
}

// Every case damages its own copy of one valid picture and gives the start of the sentence
// expected for it, so a case may leave out the numbers at the end.
TEST(ExplainGra, EachRuleOfTheHeaderIsNamedWithItsNumbers) {
  // The 80 flag bytes are 64 * 40 / 32, one bit for every four pixels, and 792 + 80 = 872. Another
  // picture size moves the delta section and changes the numbers written out in the cases below.
  const Bytes valid = Picture(64, 40);  // flags at 792, 80 bytes of them: deltas at 872
  // The length depends on how well the encoder packs the pattern, so the expected words are built
  // from it instead of holding a fixed number.
  const auto total = std::to_string(valid.size());
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    std::string words;  // "" when the header passes
    bool headOnly = false;
  };
  const Case cases[] = {
      {"valid", [](Bytes&) {}, ""},
      {"one byte short", [](Bytes& b) { b.pop_back(); },
       "ends 1 byte early: the header gives " + total + " bytes, the file has " + std::to_string(valid.size() - 1)},
      {"three bytes short", [](Bytes& b) { b.resize(b.size() - 3); }, "ends 3 bytes early: "},
      {"five bytes after", [](Bytes& b) { b.insert(b.end(), 5, 0); },
       "has 5 bytes after the picture's end (the header gives " + total + " bytes, the file has " +
           std::to_string(valid.size() + 5) + ")"},
      {"one byte after", [](Bytes& b) { b.push_back(0); }, "has 1 byte after the picture's end"},
      {"cut short, head only", [](Bytes& b) { b.pop_back(); }, "", true},
      {"width 0", [](Bytes& b) { Put16(b, kGraWidthAt, 0); },
       "the header gives a width of 0 (a picture is at least 1 x 1)"},
      {"height -2", [](Bytes& b) { Put16(b, kGraHeightAt, -2); }, "the header gives a height of -2"},
      {"flags offset", [](Bytes& b) { Put32(b, kGraFlagsOffsetAt, 800); },
       "the header puts the flag section at 800, not at 792"},
      {"deltas offset", [](Bytes& b) { Put32(b, kGraDeltasOffsetAt, 871); },
       "the header puts the delta section at 871, where the flag section of a 64 x 40 picture ends at 872"},
      {"negative delta size", [](Bytes& b) { Put32(b, kGraDeltasSizeAt, -1); },
       "the header gives the delta section a size of -1"},
      {"literals offset", [](Bytes& b) { Put32(b, kGraLiteralsOffsetAt, 1); },
       "the header puts the literal section at 1, where the delta section ends at "},
      {"empty literals, head only", [](Bytes& b) { Put32(b, kGraLiteralsSizeAt, 0); },
       "the header gives the literal section a size of 0", true},
      {"shorter than a header", [](Bytes& b) { b.resize(10); },
       "is 10 bytes long, shorter than a GRA header (24 bytes)"},
  };
  for (const Case& c : cases) {
    // A fresh copy each time keeps one case's damage out of the next.
    Bytes bytes = valid;
    c.change(bytes);
    const std::string words = Gra(bytes, c.headOnly);
    // An empty expectation needs the full comparison: comparing a prefix of length 0 succeeds for
    // any text, so the valid picture would pass even if it were refused.
    if (c.words.empty())
      EXPECT_EQ(words, "") << c.what;
    else
      EXPECT_EQ(words.compare(0, c.words.size(), c.words), 0) << c.what << ": " << words;
  }
}

TEST(ExplainGra, APictureTooNarrowToDecodeIsNamedAfterItsHeaderPasses) {
  // 2 x 16: a header that passes, and no row memory to decode with.
  Bytes bytes(kGraFlagsOffset + 1 + 1, 0);
  Put16(bytes, kGraWidthAt, 2);
  Put16(bytes, kGraHeightAt, 16);
  // The sections follow each other without a gap: 2 * 16 = 32 pixels need one flag byte at 792,
  // the deltas are empty at 793, and one literal byte at 793 ends the file at 794 bytes.
  Put32(bytes, kGraFlagsOffsetAt, kGraFlagsOffset);
  Put32(bytes, kGraDeltasOffsetAt, kGraFlagsOffset + 1);
  Put32(bytes, kGraDeltasSizeAt, 0);
  Put32(bytes, kGraLiteralsOffsetAt, kGraFlagsOffset + 1);
  // An empty literal section would be refused by the header rules before the width is looked at,
  // while an empty delta section is accepted.
  Put32(bytes, kGraLiteralsSizeAt, 1);
  EXPECT_EQ(Gra(bytes), "is 2 pixels wide; the plug-in decodes pictures of 4 pixels or wider");
  EXPECT_EQ(Gra(bytes, true), "") << "IsSupported takes it";
}

TEST(ExplainGra, TheHolderOfTheBytesIsNamed) {
  Bytes bytes = Picture(32, 8);
  // One missing byte is enough to draw a message that tells the file's length, and that is where
  // the holder is named.
  bytes.pop_back();
  EXPECT_NE(ExplainGraRefusal(bytes.data(), bytes.size(), bytes.size(), false, {"standard input"})
                .find("standard input has "),
            std::string::npos);
}

// With atMost at 0 the whole directory is checked; a positive value ends the check after that many
// entries, so 102 lets a bad entry 103 pass.
std::string Low(const Bytes& b, std::uint32_t atMost = 0) {
  return ExplainLowRefusal(b.data(), b.size(), b.size(), atMost);
}

TEST(ExplainLow, TheFirstBrokenEntryIsNamedWithItsCause) {
  struct Case {
    const char* what;
    std::function<Bytes()> archive;
    std::string words;
    std::uint32_t atMost = 0;
  };
  // The returned lambda keeps its own copy of the name. It runs later, in the loop, when the
  // string that the parameter referred to is gone. The valid A.TXT in front makes the bad entry
  // number 2, which shows that counting starts at 1.
  auto withBadName = [](const std::string& name) {
    return [name] { return LowWriter().Add("A.TXT", 3).Add(name, 2).Build(); };
  };
  const Case cases[] = {
      {"valid", [] { return LowWriter().Add("A.TXT", 3).Add("B.BIN", 70).Build(); }, ""},
      {"entry 103 of 200 with an invalid name",
       [] {
         // 102 good entries, then README, then 97 more make 200; the good ones after it show that
         // the message names the bad entry and not the last one.
         LowWriter w;
         w.AddNumbered(102, 1).Add("README", 1).AddNumbered(97, 1);
         return w.Build();
       },
       "entry 103 has an invalid name: \"README\" has no full stop (a name has exactly one)"},
      {"entry 103 beyond the head's 102", [] { return LowWriter().AddNumbered(102, 1).Add("README", 1).Build(); }, "",
       102},
      {"two full stops", withBadName("A.B.C"), "entry 2 has an invalid name: \"A.B.C\" has 2 full stops"},
      {"a slash", withBadName("A/B.C"),
       "entry 2 has an invalid name: \"A/B.C\" holds /, a character that no name may hold"},
      {"a high byte", withBadName("\xe9t\xe9.TXT"),
       "entry 2 has an invalid name: \"\\xE9t\\xE9.TXT\" has a byte of 0x80 or above"},
      {"empty", withBadName(""), "entry 2 has an invalid name: it is empty"},
      {"size 0", [] { return LowWriter().Add("A.TXT", 3).AddSized("B.BIN", 0).Build(); },
       "entry 2 (\"B.BIN\") has a size of 0 (a size is at least 1)"},
      {"size -5", [] { return LowWriter().AddSized("A.TXT", -5).Build(); }, "entry 1 (\"A.TXT\") has a size of -5"},
      {"past 32-bit positions",
       [] {
         // The directory takes 4 + 3 * 20 = 64 bytes. With the first two sizes, 2147483647 and
         // 2147483392, the second entry ends at 4294967103, still 192 below the limit; the 500
         // bytes of the third are the first to cross it.
         return LowWriter().AddSized("A.BIN", 0x7FFFFFFF).AddSized("B.BIN", 0x7FFFFF00).AddSized("C.BIN", 500).Build();
       },
       "entry 3 (\"C.BIN\") ends past byte 4294967295, where 32-bit positions end"},
      {"count 0", [] { return LowWriter().Add("A.TXT", 3).SetCount(0).Build(); },
       "its first 4 bytes give 0 entries; an archive holds 1 to 65535"},
      {"count 65536", [] { return LowWriter().Add("A.TXT", 3).SetCount(65536).Build(); },
       "its first 4 bytes give 65536 entries"},
      {"shorter than a count",
       [] {
         return Bytes{1, 0};
       },
       "is 2 bytes long, shorter than a LOW archive's entry count (4 bytes)"},
  };
  for (const Case& c : cases) {
    const std::string words = Low(c.archive(), c.atMost);
    if (c.words.empty())
      EXPECT_EQ(words, "") << c.what;
    else
      EXPECT_EQ(words.compare(0, c.words.size(), c.words), 0) << c.what << ": " << words;
  }
}

TEST(ExplainLow, ADirectoryThatTheFileCutsShortIsNamedAsSuch) {
  // Three entries declared; the file ends inside the second record.
  Bytes archive = LowWriter().Add("A.TXT", 3).Add("B.BIN", 4).Add("C.BIN", 5).Build();
  // 4 + 20 + 10 = 34 bytes, while the second record runs from byte 24 to 44. The whole directory
  // would take 4 + 3 * 20 = 64, the other number in the message.
  archive.resize(kLowCountSize + kLowEntrySize + 10);
  EXPECT_EQ(Low(archive),
            "entry 2 ends past the end of the file: a directory of 3 entries takes 64 bytes, the file "
            "has 34");
  // Cut after 17 bytes of the second record: its size's first byte is
  // there, so it reads as a valid entry, and the third is the one cut off.
  archive = LowWriter().Add("A.TXT", 3).Add("B.BIN", 4).Add("C.BIN", 5).Build();
  // The size has to be small for this: 4 fits in its low byte, which comes first, whereas 256
  // would leave only a 0 there.
  archive.resize(kLowCountSize + kLowEntrySize + kLowSizeAt + 1);
  // 40 is the length of the expected text, so the two must change together.
  EXPECT_EQ(Low(archive).compare(0, 40, "entry 3 ends past the end of the file: a"), 0) << Low(archive);
}

TEST(NameFileKind, ForeignFilesAreNamedWithTheCommandThatTakesThem) {
  auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
  // The letters BM alone do not make a BMP, as the case with plain text after them shows. This
  // head therefore has the full 14 + 40 = 54 bytes of the two BMP headers, with the second one's
  // own size, 40, at byte 14.
  Bytes bmp = bytes("BM");
  bmp.resize(54, 0);
  bmp[14] = 40;
  struct Case {
    const char* what;
    Bytes head;
    std::string words;
  };
  const Case cases[] = {
      {"PNG", bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"), "a PNG picture: spi encode makes a GRA from it"},
      {"BMP", bmp, "a BMP picture: spi encode makes a GRA from a PNG of it"},
      {"GIF", bytes("GIF89a\x10\0"), "a GIF picture: spi encode makes a GRA from a PNG of it"},
      {"JPEG", bytes("\xff\xd8\xff\xe0\0\x10JFIF"), "a JPEG picture: spi encode makes a GRA from a PNG of it"},
      {"ZIP", bytes("PK\x03\x04\x14\0"), "a ZIP archive: spi pack makes a LOW from the files it holds"},
      {"empty", {}, "an empty file"},
      {"BM and then text", bytes("BMW is a car, not a picture"), ""},
      {"a GRA picture", Picture(32, 8), ""},
  };
  // Unlike the refusals above, these words are compared whole, so any change to the wording has to
  // be made here too.
  for (const Case& c : cases) EXPECT_EQ(NameFileKind(c.head.data(), c.head.size(), c.head.size()), c.words) << c.what;
}

TEST(ExplainNoPlugins, AFolderOfTheOtherBuildsModulesNamesTheSpiThatLoadsThem) {
  struct Case {
    std::vector<std::string> files;
    // The module extension that the running spi loads; a file with it in the folder leaves the
    // result empty.
    std::string own;
    std::string words;
  };
  // Extensions match in either case (vanrik.SPH counts as .sph), and files that are no modules are
  // passed over: readme.txt changes nothing beside modules and gives no words alone. With two
  // foreign kinds the sentence names both, and the spi for each.
  const Case cases[] = {
      {{"ostrel.sph", "vanrik.SPH", "readme.txt"},
       ".spi",
       "it holds 64-bit plug-ins (.sph) only, which this spi cannot load; the 64-bit spi.exe (64bit\\spi.exe of the "
       "release zip) loads them"},
      {{"ostrel.spi", "vanrik.spi"},
       ".sph",
       "it holds 32-bit plug-ins (.spi) only, which this spi cannot load; the 32-bit spi.exe (32bit\\spi.exe of the "
       "release zip) loads them"},
      {{"ostrel.spi", "ostrel.sph"},
       ".so",
       "it holds 32-bit plug-ins (.spi) and 64-bit plug-ins (.sph) only, which this spi cannot load; the 32-bit "
       "spi.exe (32bit\\spi.exe of the release zip) or the 64-bit spi.exe (64bit\\spi.exe of the release zip) loads "
       "them"},
      {{"ostrel.so"},
       ".spi",
       "it holds Linux modules (.so) only, which this spi cannot load; the Linux build's spi "
       "loads them"},
      {{"broken.spi", "ostrel.sph"}, ".spi", ""},  // a module of its own that did not load: not the cause
      {{"readme.txt"}, ".spi", ""},
      {{}, ".so", ""},
  };
  // The cases have no label, so a failure is told apart by the extension and the number of files.
  for (const Case& c : cases) EXPECT_EQ(ExplainNoPlugins(c.files, c.own), c.words) << c.own << " " << c.files.size();
}

}  // namespace
}  // namespace spi::tool
