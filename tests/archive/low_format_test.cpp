// The archive module's pure pieces, linked in directly: how much of a
// directory the walker reads, the device-name test and the target path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "archive/extract.h"
#include "archive/low_directory.h"
#include "common/device_names.h"
#include "authoring/low_writer.h"
#include "common/input_source.h"

namespace spi {
namespace {

using authoring::Bytes;
using authoring::LowWriter;

// Where the walk left a memory source: the bytes it consumed.
std::size_t BytesConsumed(const InputSource& source) { return static_cast<std::size_t>(source.cursor - source.blockStart); }

// The walker reads the count and exactly the entries it examines, piece by
// piece, and stops at the piece that holds the first invalid entry.
TEST(WalkDirectory, ReadsExactlyTheEntriesItExamines) {
  struct Case {
    std::size_t entries;
    std::size_t invalidAt;  // entries means none
    // With 0 the walk covers the whole directory; with a limit it covers just the entries that fit
    // in the head, whatever the count says.
    std::uint32_t headLimit;
    bool valid;
    // The count takes 4 bytes and an entry 20, a 16-byte name and a 4-byte size, so three entries
    // end at 4 + 20 * 3 = 64.
    std::size_t consumed;
  };
  constexpr std::size_t kPiece = kLowEntriesPerPiece;
  // An invalid entry costs the whole piece that holds it: at index 5 one piece is consumed, at
  // index kPiece two. With the head limit 102 of 200 entries are examined, 4 + 20 * 102 = 2044
  // bytes, so an invalid entry at index 150 goes unseen and the walk still succeeds.
  const Case cases[] = {
      {3, 3, 0, true, 4 + 20 * 3},
      {kPiece, kPiece, 0, true, 4 + 20 * kPiece},
      {kPiece + 1, kPiece + 1, 0, true, 4 + 20 * (kPiece + 1)},
      {3 * kPiece, 3 * kPiece, 0, true, 4 + 20 * 3 * kPiece},
      {3 * kPiece, 5, 0, false, 4 + 20 * kPiece},               // the second piece is never read
      {3 * kPiece, kPiece, 0, false, 4 + 20 * 2 * kPiece},      // the first entry of the second piece
      {3, 3, kLowHeadLimit, true, 4 + 20 * 3},
      {200, 200, kLowHeadLimit, true, 4 + 20 * 102},
      {200, 150, kLowHeadLimit, true, 4 + 20 * 102},
  };
  for (const Case& c : cases) {
    LowWriter archive;
    archive.AddNumbered(c.invalidAt, 1);
    // INVALID has no full stop, which makes its name invalid. The entries after it bring the total
    // back to c.entries: for an invalid entry at 5, that is 5 + 1 + (entries - 6).
    if (c.invalidAt < c.entries) archive.Add("INVALID", 1).AddNumbered(c.entries - c.invalidAt - 1, 1);
    const LowWriter::Bytes bytes = archive.Build();
    InputSource source;
    // With kInputMemory the pointer is the archive itself, not a path, and the second argument is
    // its length.
    ASSERT_TRUE(source.Open(reinterpret_cast<const char*>(bytes.data()), static_cast<Length>(bytes.size()),
                            kInputMemory));
    DirectoryQuery query;
    query.headLimit = c.headLimit;
    EXPECT_EQ(WalkDirectory(source, query).ok, c.valid) << c.entries << " entries, invalid at " << c.invalidAt;
    EXPECT_EQ(source.errorCode, c.valid ? kSuccess : kNotRecognised);
    // The cursor is checked after a refusal too: it stays behind the last piece read and is not
    // moved back.
    EXPECT_EQ(BytesConsumed(source), c.consumed) << c.entries << " entries, invalid at " << c.invalidAt;
  }
}

TEST(WalkDirectory, APositionMatchFillsTheRecordOfThatEntryOnly) {
  LowWriter archive;
  constexpr std::size_t kPiece = kLowEntriesPerPiece;
  archive.AddNumbered(2 * kPiece + 100, 7);
  const LowWriter::Bytes bytes = archive.Build();
  // Both sides of the first piece boundary and the two ends of the directory: an index counted
  // from the piece instead of the directory would give the wrong entry from kPiece on.
  for (std::size_t index : {std::size_t{0}, kPiece - 1, kPiece, 2 * kPiece + 99}) {
    InputSource source;
    ASSERT_TRUE(source.Open(reinterpret_cast<const char*>(bytes.data()), static_cast<Length>(bytes.size()),
                            kInputMemory));
    DirectoryQuery query;
    query.position = archive.Position(index);
    const DirectoryWalk walk = WalkDirectory(source, query);
    ASSERT_TRUE(walk.ok);
    EXPECT_EQ(walk.entry.position, archive.Position(index));
    char expected[17];
    std::snprintf(expected, sizeof expected, "F%05u.BIN", static_cast<unsigned>(index));
    // The string is built from nameLength, so the comparison does not count on a NUL after the
    // name.
    EXPECT_EQ(std::string(walk.entry.name, walk.entry.nameLength), expected);
  }
}

// The walker says which rule a directory breaks; every one of them is code 2
// at the exports.
TEST(WalkDirectory, NamesTheRuleADirectoryBreaks) {
  struct Case {
    const char* what;
    Bytes archive;
    DirectoryRefusal refusal;
    // Stays kNone unless refusal is kName; a directory refused for its count, a size or an end has
    // no name to blame.
    LowNameRefusal name;
  };
  // The name under test sits between two valid entries, so a refusal can come from that name
  // alone, and the walker must have got past the first entry to find it.
  auto withName = [](const std::string& name) {
    LowWriter archive;
    archive.Add("A.TXT", 5).Add(name, 40).Add("C.BIN", 70);
    return archive.Build();
  };
  // SetCount changes the count while the archive still has its single entry, so 65536 must be
  // refused for the number itself.
  auto withCount = [](std::int32_t count) {
    LowWriter archive;
    archive.Add("A.TXT", 5).SetCount(count);
    return archive.Build();
  };
  // Three entries, the last of which ends exactly at `end`.
  auto endingAt = [](std::uint64_t end) {
    // Data starts at 4 + 20 * 3 = 64, and A.TXT takes 5 bytes. For an end of 0x100000000 the rest
    // is 4294967296 - 69 - 2147483647 = 2147483580, which still fits a signed 32-bit size; B.BIG
    // takes the largest such size to make that possible.
    const std::uint64_t rest = end - 64 - 5 - INT32_MAX;
    LowWriter archive;
    archive.Add("A.TXT", 5).AddSized("B.BIG", INT32_MAX).AddSized("C.BIG", static_cast<std::int32_t>(rest));
    return archive.Build();
  };
  LowWriter zeroSize;
  zeroSize.Add("A.TXT", 5).AddSized("B.DAT", 0);
  // A valid name has exactly one full stop, so none and two give the same refusal. The names with
  // a forbidden character or a high byte do have their one full stop, which leaves that character
  // as the sole reason. Names of 16 characters fill the field and leave no room for a NUL.
  const Case cases[] = {
      {"valid", withName("B.DAT"), DirectoryRefusal::kNone, LowNameRefusal::kNone},
      {"count 0", withCount(0), DirectoryRefusal::kCount, LowNameRefusal::kNone},
      {"count 65536", withCount(65536), DirectoryRefusal::kCount, LowNameRefusal::kNone},
      {"size 0", zeroSize.Build(), DirectoryRefusal::kSize, LowNameRefusal::kNone},
      {"empty name", withName(""), DirectoryRefusal::kName, LowNameRefusal::kEmpty},
      {"no full stop", withName("README"), DirectoryRefusal::kName, LowNameRefusal::kFullStops},
      {"two full stops", withName("A.B.C"), DirectoryRefusal::kName, LowNameRefusal::kFullStops},
      {"16 characters, no full stop", withName("ABCDEFGHIJKLMNOP"), DirectoryRefusal::kName,
       LowNameRefusal::kFullStops},
      {"a slash", withName("A/B.C"), DirectoryRefusal::kName, LowNameRefusal::kForbidden},
      {"a backslash", withName("A.B\\"), DirectoryRefusal::kName, LowNameRefusal::kForbidden},
      {"a question mark", withName("A.B?C"), DirectoryRefusal::kName, LowNameRefusal::kForbidden},
      {"a byte of 0x80", withName("\x80.B"), DirectoryRefusal::kName, LowNameRefusal::kHighByte},
      {"the 16th byte high", withName("ABCDEFGHIJKLMN.\xE9"), DirectoryRefusal::kName, LowNameRefusal::kHighByte},
      {"16 full stops", withName("................"), DirectoryRefusal::kName, LowNameRefusal::kFullStops},
      {"an entry ending past 0xFFFFFFFF", endingAt(0x100000000u), DirectoryRefusal::kEnd, LowNameRefusal::kNone},
      {"an entry ending at 0xFFFFFFFF", endingAt(0xFFFFFFFFu), DirectoryRefusal::kNone, LowNameRefusal::kNone},
  };
  for (const Case& c : cases) {
    InputSource source;
    ASSERT_TRUE(source.Open(reinterpret_cast<const char*>(c.archive.data()), static_cast<Length>(c.archive.size()),
                            kInputMemory));
    const DirectoryWalk walk = WalkDirectory(source, DirectoryQuery{});
    EXPECT_EQ(walk.ok, c.refusal == DirectoryRefusal::kNone) << c.what;
    EXPECT_EQ(walk.refusal, c.refusal) << c.what;
    EXPECT_EQ(walk.nameRefusal, c.name) << c.what;
    // The source carries one general code for all refusals; the precise rule is found in the
    // walk's result alone.
    EXPECT_EQ(source.errorCode, walk.ok ? kSuccess : kNotRecognised) << c.what;
  }
}

TEST(DeviceNames, TheStemBeforeTheFirstFullStopDecides) {
  struct Case {
    const char* name;
    bool reserved;
  };
  // Case is ignored and spaces at the end of the stem are dropped, but a leading space, an inner
  // space or a tab makes it another name. COM and LPT need exactly one digit, 0 included: COM10
  // and COM are ordinary. A lone 0xB9 byte is not UTF-8 for a superscript, and a name that ends
  // after 0xC2 must not match either.
  const Case cases[] = {
      {"CON.TXT", true},   {"con.txt", true},   {"cOn.", true},       {"PRN.A", true},    {"AUX.B", true},
      {"NUL.C", true},     {"NUL", true},       {"NUL   .X", true},   {"COM1.A", true},   {"COM9.A", true},
      {"lpt1.a", true},    {"LpT9.a", true},    {"CON.TXT.X", true},  {"COM0.A", true},   {"LPT0.A", true},
      {"COM10.A", false},  {"COMX.A", false},   {"CO.N", false},      {".CON", false},    {" CON.A", false},
      {"CONX.A", false},   {"CON_.A", false},   {"C ON.A", false},    {"noname", false},  {"", false},
      {"NU.L", false},     {"AUX\t.A", false},  {"PRNN.A", false},    {"LPT.A", false},   {"COM\xB9.A", false},
      {"CONIN$.TXT", true}, {"conout$", true},  {"CONOUT$  .A", true}, {"CONIN.A", false}, {"CONOUT$X.A", false},
      {"CONIN$$", false},
      // The superscript ports, in UTF-8.
      {"COM\xC2\xB9", true}, {"com\xC2\xB2.txt", true}, {"LpT\xC2\xB3 .a", true}, {"COM\xC2\xB4.A", false},
      {"COM\xC2\xB9\xC2\xB9", false}, {"COM\xC3\xB9", false}, {"COM\xC2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWindowsDeviceName(c.name), c.reserved) << "'" << c.name << "'";
  // And in UTF-16: one unit each.
  EXPECT_TRUE(IsWindowsDeviceName(u"COM\u00b9.TXT"));
  EXPECT_TRUE(IsWindowsDeviceName(u"lpt\u00b3"));
  EXPECT_TRUE(IsWindowsDeviceName(u"COM\u00b2  .x"));
  // Superscript four names no port, unlike one to three.
  EXPECT_FALSE(IsWindowsDeviceName(u"COM\u2074.TXT"));
  // The low byte of U+01B9 is 0xB9, so a test that cut units to bytes would take this for
  // superscript one.
  EXPECT_FALSE(IsWindowsDeviceName(u"COM\u01b9.TXT"));
}

TEST(TargetPath, JoinsWithOneBackslashAndRefusesWhatDoesNotFit) {
  struct Case {
    std::string folder, name;
    bool fits;
    std::string joined;
  };
  const std::string folder243(243, 'f'), folder242(242, 'f');
  // An empty folder adds no backslash, while a folder that already ends in one gets a second. The
  // limit counts the NUL: 242 + 1 + 16 = 259 characters fit, 243 + 1 + 16 = 260 do not.
  const Case cases[] = {
      {"C:\\out", "B.DAT", true, "C:\\out\\B.DAT"},
      {"C:\\out\\", "B.DAT", true, "C:\\out\\\\B.DAT"},
      {"", "B.DAT", true, "B.DAT"},
      {"", "ABCDEFGHIJKL.TXT", true, "ABCDEFGHIJKL.TXT"},
      {folder242, "ABCDEFGHIJKL.TXT", true, folder242 + "\\ABCDEFGHIJKL.TXT"},  // 259 and the NUL
      {folder243, "ABCDEFGHIJKL.TXT", false, ""},                              // 260 and the NUL
      {std::string(258, 'f'), "A", false, ""},
      {std::string(257, 'f'), "A", true, std::string(257, 'f') + "\\A"},
      {std::string(5000, 'f'), "A", false, ""},
  };
  for (const Case& c : cases) {
    // Eight extra characters behind the real buffer, filled with '#', reveal a write past its end.
    char target[kMaxTargetPath + 8];
    std::memset(target, '#', sizeof target);
    // JoinTargetPath takes a reference to an array of kMaxTargetPath, so the larger array is
    // passed as one of that size.
    auto& bounded = *reinterpret_cast<char(*)[kMaxTargetPath]>(target);
    EXPECT_EQ(JoinTargetPath(c.folder.c_str(), c.name.c_str(), bounded), c.fits)
        << c.folder.size() << " + " << c.name;
    if (c.fits) {
      EXPECT_EQ(std::string(target), c.joined);
    }
    // Runs for refused joins as well, where a folder of 5000 characters would overrun the most.
    for (std::size_t i = kMaxTargetPath; i < sizeof target; ++i) ASSERT_EQ(target[i], '#') << "wrote past the buffer";
  }
  char target[kMaxTargetPath];
  // A null folder is refused, whereas an empty one is accepted and yields the bare name.
  EXPECT_FALSE(JoinTargetPath(nullptr, "A.B", target));
}

// The W exports' join: the same rule in UTF-16 units, the entry's name
// widened; a surrogate pair takes two of the 260.
TEST(TargetPath, WideFoldersCountUtf16Units) {
  using Wide = std::basic_string<WideChar>;
  // One character, U+1F4C2, in two units.
  const Wide pair = {0xD83D, 0xDCC2};
  struct Case {
    const char* label;
    Wide folder;
    bool fits;
  };
  // The backslash and the name add 17 units. The pair and 241 letters make 243 + 17 = 260 units
  // but 259 characters, so counting characters would wrongly accept them. The last folder takes
  // 121 + 17 = 138 units but 121 * 3 + 17 = 380 bytes in UTF-8, so counting bytes would wrongly
  // refuse it.
  const Case cases[] = {
      {"242 + 1 + 16 = 259 units, and the NUL", Wide(242, 'f'), true},
      {"260 units", Wide(243, 'f'), false},
      {"259 units in 258 characters", pair + Wide(240, 'f'), true},
      {"260 units in 259 characters", pair + Wide(241, 'f'), false},
      {"138 units, 380 bytes of UTF-8", Wide(121, 0xD55C), true},
  };
  for (const Case& c : cases) {
    WideChar target[kMaxTargetPath + 8];
    std::fill(std::begin(target), std::end(target), WideChar{'#'});
    auto& bounded = *reinterpret_cast<WideChar(*)[kMaxTargetPath]>(target);
    EXPECT_EQ(JoinTargetPath(c.folder.c_str(), "ABCDEFGHIJKL.TXT", bounded), c.fits) << c.label;
    if (c.fits) {
      const std::string name = "\\ABCDEFGHIJKL.TXT";
      // The name is plain ASCII, so copying each char into one unit gives the widened form.
      EXPECT_EQ(Wide(target), c.folder + Wide(name.begin(), name.end()));
    }
    // Counts elements with std::size, since sizeof would count bytes and run past the array of
    // wider units.
    for (std::size_t i = kMaxTargetPath; i < std::size(target); ++i)
      ASSERT_EQ(target[i], WideChar{'#'}) << "past the buffer";
  }
  WideChar target[kMaxTargetPath];
  EXPECT_FALSE(JoinTargetPath(nullptr, "A.B", target));
}

}  // namespace
}  // namespace spi
