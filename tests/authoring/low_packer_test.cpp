// The LOW packer, checked through the real archive module: what it writes
// lists with the same names, sizes and positions and extracts byte for byte.
#include "authoring/low_packer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/files.h"
#include "tests/support/host_blocks.h"
#include "tests/support/module.h"
#include "tests/support/platform_probe.h"

namespace spi::test {
namespace {

using authoring::PackEntry;
using authoring::PackLow;

// Packs entries in memory and reads the result back through the archive module, comparing names,
// sizes, positions and contents. Listing takes the archive straight from memory, while extraction
// needs it written to a file and uses the positions that the listing gave. The refusal tests work
// without the module: they check the packer's messages, then the planner's limits on entry count
// and positions.
class LowPackerTest : public ::testing::Test {
 protected:
  LowPackerTest() : vanrik_(VanrikPath()) {}

  std::vector<fileInfo> List(const std::vector<std::uint8_t>& archive) {
    HLOCAL list = nullptr;
    Result code = Call(vanrik_.Get<GetArchiveInfoFn>("GetArchiveInfo"), reinterpret_cast<const char*>(archive.data()),
                       static_cast<Length>(archive.size()), kInputMemory, &list);
    EXPECT_EQ(code, kSuccess);
    // A failed listing gives no records, so the caller's count check stops the test before it
    // indexes into them.
    return code == kSuccess ? ReadList(list) : std::vector<fileInfo>{};
  }

  // GetFile reads archives from files only; the entry comes back in memory.
  Bytes Extract(const std::string& file, std::uint64_t position) {
    HLOCAL block = nullptr;
    // With file input the number passed is the entry's position in the archive, not a length. With
    // memory output the destination is the address of the block variable, cast to the type of a
    // path.
    Result code = Call(vanrik_.Get<GetFileFn>("GetFile"), file.c_str(), static_cast<Length>(position),
                       reinterpret_cast<char*>(&block), kOutputMemory, ProgressCallback{nullptr}, HostValue{0});
    EXPECT_EQ(code, kSuccess);
    return BlockBytes(block);
  }

  Module vanrik_;
};

TEST_F(LowPackerTest, ArchivesListAndExtractToWhatWentIn) {
  ASSERT_TRUE(vanrik_.loaded());
  std::vector<PackEntry> entries = {
      {"ABCDEFGHIJKL.TXT", {1, 2, 3}},  // 16 characters, stored without NUL
      {".A", {4}},
      {"A.", std::vector<std::uint8_t>(1000, 5)},
      {" .X", {6, 7}},
      {"A B.C", {8}},
      {"a.b", {9, 9, 9, 9}},
      {"\x01~!.#", {10}},
  };
  auto packed = PackLow(entries);
  ASSERT_TRUE(packed.ok) << packed.error;
  TempFolder folder;
  const std::string file = folder.File("packed.low");
  WriteFileBytes(file, packed.bytes);

  std::vector<fileInfo> records = List(packed.bytes);
  ASSERT_EQ(records.size(), entries.size());
  // Data starts after a 4-byte count and 20 bytes per entry, then follows in order without gaps.
  // Seven entries put the first at 144, the second at 147 and the third at 148.
  std::uint64_t position = 4 + 20 * entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Comparing as C strings also requires a NUL after the 16-character name, which has none in
    // the archive.
    EXPECT_STREQ(records[i].filename, entries[i].name.c_str());
    EXPECT_EQ(records[i].position, position);
    EXPECT_EQ(records[i].filesize, entries[i].bytes.size());
    EXPECT_EQ(Extract(file, records[i].position), entries[i].bytes) << entries[i].name;
    position += entries[i].bytes.size();
  }
}

TEST(LowPackerRefusals, NamesEntriesAndTheRuleTheyBreak) {
  struct Case {
    std::vector<PackEntry> entries;
    const char* message;
  };
  // Entries are numbered from 1 in the messages. The second case puts a valid entry first, to show
  // that the number follows the broken one. The name with a NUL is built with an explicit length,
  // as a plain literal would end at "A".
  const Case cases[] = {
      {{}, "an archive holds at least one entry"},
      {{{"README", {1}}}, "entry 1 \"README\": a name holds exactly one full stop"},
      {{{"A.TXT", {1}}, {"A.B.C", {1}}}, "entry 2 \"A.B.C\": a name holds exactly one full stop"},
      {{{"", {1}}}, "entry 1 \"\": a name needs at least one character"},
      {{{"ABCDEFGHIJKLM.TXT", {1}}}, "a name has at most 16 characters"},
      {{{"A/B.C", {1}}}, "a name holds none of"},
      {{{"A\\B.C", {1}}}, "a name holds none of"},
      {{{"A?.C", {1}}}, "a name holds none of"},
      {{{"\xE9.TXT", {1}}}, "entry 1 \"\\xE9.TXT\": a name holds only characters below 0x80"},
      {{{std::string("A\0.B", 4), {1}}}, "a name holds no NUL"},
      {{{"EMPTY.BIN", {}}}, "entry 1 \"EMPTY.BIN\": an entry holds at least one byte"},
  };
  for (const Case& c : cases) {
    auto packed = PackLow(c.entries);
    EXPECT_FALSE(packed.ok) << c.message;
    EXPECT_NE(packed.error.find(c.message), std::string::npos) << packed.error;
    // A refusal leaves no partial archive, even when an earlier entry was valid.
    EXPECT_TRUE(packed.bytes.empty());
  }
}

TEST(LowPackerRefusals, CountAndPositionLimits) {
  // Planning takes names and sizes without data, so limits near 2^31 bytes can be tried without
  // allocating that much.
  std::vector<authoring::EntrySize> many(65536, {"X.Y", 1});
  EXPECT_EQ(authoring::PlanLow(many).error, "65536 entries: an archive holds at most 65535");
  many.pop_back();
  EXPECT_TRUE(authoring::PlanLow(many).ok) << "65535 entries";

  // Positions must stay below 2^31: the second entry may start at 2^31 - 1, not at 2^31.
  const std::uint64_t firstSize = 0x80000000u - 44 - 1;
  // Two entries make a directory of 4 + 2 * 20 = 44 bytes, so the second starts at 44 + firstSize
  // = 2^31 - 1. Its one byte then ends at 2^31, which is accepted because the limit applies to
  // where an entry starts.
  auto fits = authoring::PlanLow({{"A.A", firstSize}, {"B.B", 1}});
  ASSERT_TRUE(fits.ok) << fits.error;
  EXPECT_EQ(fits.positions[1], 0x7FFFFFFFu);
  // One byte more in the first entry moves the second to 2^31. The message names the second, whose
  // position breaks the limit, although the first one grew.
  auto reaches = authoring::PlanLow({{"A.A", firstSize + 1}, {"B.B", 1}});
  EXPECT_EQ(reaches.error, "entry 2 \"B.B\": positions and sizes must stay below 2^31 bytes");
}

}  // namespace
}  // namespace spi::test
