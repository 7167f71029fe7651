// The modder's round trip on every target: extract --png, edit, pack --like
// back into the game's own bytes. The model archive holds a picture whose
// bytes are not what our encoder makes of its pixels (a foreign encoder's),
// name bytes after the NUL, and bytes after the last entry, so that only a
// faithful repack gives it back identical. Beside it: entry patterns and
// several archives in extract, encode -o and pack --as.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "authoring/gra_encoder.h"
#include "authoring/gra_writer.h"
#include "authoring/low_writer.h"
#include "authoring/patterns.h"
#include "tests/support/files.h"
#include "tests/tools/png_read.h"
#include "tests/tools/run_command.h"

namespace spi::test {
namespace {

namespace fs = std::filesystem;
using authoring::LowWriter;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr int kWidth = 32, kHeight = 16;

// Palette indices top-down from the bottom-up order that GRA decodes in, and back.
Bytes Flipped(const Bytes& rows) {
  Bytes flipped;
  for (int y = kHeight; y-- > 0;) flipped.insert(flipped.end(), rows.begin() + y * kWidth, rows.begin() + (y + 1) * kWidth);
  return flipped;
}

Bytes Gra(const Bytes& bottomUp, const authoring::Palette& palette = authoring::PatternPalette()) {
  auto encoded = authoring::EncodeGra(kWidth, kHeight, bottomUp, palette);
  EXPECT_TRUE(encoded.ok) << encoded.error;
  return encoded.bytes;
}

// A picture as another encoder codes it: every group of four pixels as
// literals, and a few code bytes sent again as deltas of 0, which our
// encoder never does. Only keeping the entry's bytes gives them back.
Bytes ForeignGra() {
  const Bytes codes(kWidth * kHeight / 4, 0x00);
  authoring::GraPicture picture = authoring::PictureFromCodes(
      kWidth, kHeight, codes, LowWriter::Pattern(7, static_cast<std::int32_t>(authoring::LiteralBytesFor(codes))),
      {0, 5, 9});
  for (int i = 0; i < 256; ++i)
    picture.SetColour(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                      static_cast<std::uint8_t>(i * 7));
  return picture.Serialize();
}

// One entry of a model archive: its 16 name bytes as they stand and its data.
struct Entry {
  std::string nameBytes;
  Bytes data;
};

Bytes Archive(const std::vector<Entry>& entries, const Bytes& after = {}) {
  LowWriter archive;
  for (const Entry& e : entries) archive.Add(e.nameBytes, e.data);
  Bytes bytes = archive.Build();
  bytes.insert(bytes.end(), after.begin(), after.end());
  return bytes;
}

const Bytes kAfterTheEntries = {'p', 'a', 'd', 0, 0, 0};

// game.low: TITLE.GRA as another encoder coded it, FACE.GRA and TEXT.TXT with bytes after
// their names' NUL, and data.
std::vector<Entry> GameEntries() {
  return {{"TITLE.GRA", ForeignGra()},
          {std::string("FACE.GRA\0\x01\x02\x03", 12),
           Gra(authoring::PatternPixels(authoring::Pattern::kNoise, kWidth, kHeight, 9))},
          {std::string("TEXT.TXT\0old", 12), Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
          {"DATA.BIN", LowWriter::Pattern(4, 3000)}};
}

// odd.low: entries that extract does not write, two of one name and one
// whose data the file ends before, around one that it does.
std::vector<Entry> OddEntries() {
  return {{"A.TXT", Bytes{'1'}}, {"A.TXT", Bytes{'2'}}, {"B.TXT", Bytes{'b'}}};
}
constexpr std::int32_t kShortSize = 100;
Bytes OddArchive(const Bytes& b) {
  LowWriter archive;
  for (const Entry& e : OddEntries()) archive.Add(e.nameBytes, e.nameBytes == "B.TXT" ? b : e.data);
  archive.AddSized("C.BIN", kShortSize, Bytes(10, 'c'));
  return archive.Build();
}

class SpiRepackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const SpiProgram& p : programs_) ASSERT_TRUE(fs::exists(p.path)) << p.path;
    WriteFileBytes(Input("game.low"), Archive(GameEntries(), kAfterTheEntries));
    WriteFileBytes(Input("odd.low"), OddArchive({'b'}));
  }
  std::string Input(const std::string& name) const { return inputs_.File(name); }
  std::string Folder(const SpiProgram& p, const std::string& what) const {
    const std::string folder = (fs::path(scratch_.path()) / p.label / what).string();
    fs::create_directories(folder);
    return folder;
  }
  static std::string In(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }
  static std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

  std::vector<SpiProgram> programs_ = AllSpiPrograms();
  TempFolder inputs_, scratch_;
};

TEST_F(SpiRepackTest, ExtractEditAndPackLikeGiveTheGamesBytesWhereNothingChanged) {
  const Bytes newText = {'n', 'e', 'w', ' ', 't', 'e', 'x', 't', '\n'};
  // The foreign picture as the module decodes it, with one pixel of the top
  // row at another index: the edit, and what our encoder makes of it.
  const SpiProgram& native = programs_.front();
  const std::string title = In(Folder(native, "title"), "TITLE.png");
  ASSERT_EQ(native.Run({"extract", "--png", "-o", FolderOf(title), Input("game.low"), "TITLE.GRA"}).status, 0);
  const PalettePng decoded = ReadPalettePng(title);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  Bytes editedTopDown = decoded.indices;
  editedTopDown[1] ^= 1;
  authoring::Palette palette;
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = {decoded.palette[3 * i], decoded.palette[3 * i + 1], decoded.palette[3 * i + 2]};
  struct Case {
    const char* what;
    const char* model;  // game.low, extracted with --png first; odd.low, its files written by the case
    std::vector<std::string> flags;
    std::function<void(const std::string& work)> edit;
    int status;
    Bytes expected;        // the new archive, when status is 0
    const char* words;     // in the one line, when status is not 0; in -v's lines else
  };
  auto withEntry = [](std::size_t index, Bytes data) {
    std::vector<Entry> entries = GameEntries();
    entries[index].data = std::move(data);
    return Archive(entries, kAfterTheEntries);
  };
  std::vector<Entry> appended = GameEntries();
  appended.push_back({"NEW.TXT", {'+'}});
  const auto nothing = [](const std::string&) {};
  const Case cases[] = {
      {"unchanged", "game.low", {"--png"}, nothing, 0, Archive(GameEntries(), kAfterTheEntries), ""},
      {"one pixel edited", "game.low", {"--png"},
       [&](const std::string& work) {
         ASSERT_TRUE(WritePalettePng(In(work, "TITLE.png"), kWidth, kHeight, decoded.palette, editedTopDown));
       },
       0, withEntry(0, Gra(Flipped(editedTopDown), palette)), ""},
      {"a text replaced, under a lower-case name", "game.low", {"--png"},
       [&](const std::string& work) {
         fs::remove(In(work, "TEXT.TXT"));
         WriteFileBytes(In(work, "text.txt"), newText);
       },
       0, withEntry(2, newText), ""},
      {"files missing", "game.low", {"--png", "-v"},
       [](const std::string& work) {
         fs::remove(In(work, "DATA.BIN"));
         fs::remove(In(work, "FACE.png"));
       },
       0, Archive(GameEntries(), kAfterTheEntries), "DATA.BIN: kept as it is"},
      {"a PNG wins over the file of the entry's own name", "game.low", {"--png"},
       [](const std::string& work) { WriteFileBytes(In(work, "TITLE.GRA"), {'x'}); }, 0,
       Archive(GameEntries(), kAfterTheEntries), ""},
      {"--as gives an entry a file of another name", "game.low", {"--png", "--as", "data.bin", "{work}/../other"},
       [&](const std::string& work) { WriteFileBytes(In(work, "../other"), newText); }, 0, withEntry(3, newText), ""},
      {"--as wins over the PNG in DIR", "game.low", {"--png", "--as", "title.gra", "{work}/../title.gra"},
       [](const std::string& work) { WriteFileBytes(In(work, "../title.gra"), GameEntries()[1].data); }, 0,
       withEntry(0, GameEntries()[1].data), ""},
      {"an extra file", "game.low", {"--png"},
       [](const std::string& work) { WriteFileBytes(In(work, "NEW.TXT"), {'+'}); }, 1, {}, "has no entry NEW.TXT"},
      {"an extra file with --append", "game.low", {"--png", "--append"},
       [](const std::string& work) { WriteFileBytes(In(work, "NEW.TXT"), {'+'}); }, 0,
       Archive(appended, kAfterTheEntries), ""},
      {"without --png a PNG is a file the archive lacks", "game.low", {},
       [](const std::string& work) { fs::remove(In(work, "TITLE.png")); }, 1, {}, "has no entry FACE.png"},
      {"entries extract does not write keep their bytes", "odd.low", {},
       [](const std::string& work) {
         WriteFileBytes(In(work, "B.TXT"), {'B', '!'});
         WriteFileBytes(In(work, "A.TXT"), {'?'});  // which of the two? Neither: a line says so
       },
       0,
       [] {
         Bytes expected = OddArchive({'B', '!'});
         expected.resize(expected.size() + kShortSize - 10, 0);  // read as zeros, as the module reads them
         return expected;
       }(),
       "A.TXT: not used: entry A.TXT keeps its bytes"},
  };
  for (const SpiProgram& p : programs_) {
    for (std::size_t k = 0; k < std::size(cases); ++k) {
      const Case& c = cases[k];
      const std::string label = p.label + ": " + c.what;
      const std::string top = Folder(p, "case" + std::to_string(k)), work = In(top, "work"), made = In(top, "new.low");
      fs::create_directories(work);
      if (std::string(c.model) == "game.low") {
        const CommandResult r = p.Run({"extract", "--png", "-o", work, Input(c.model)});
        ASSERT_EQ(r.status, 0) << label << ": " << r.err;
      }
      c.edit(work);
      std::vector<std::string> args = {"pack", "--like", Input(c.model)};
      for (std::string flag : c.flags) {
        if (flag.compare(0, 6, "{work}") == 0) flag = work + flag.substr(6);
        args.push_back(flag);
      }
      args.insert(args.end(), {made, work});
      const CommandResult r = p.Run(args);
      EXPECT_EQ(r.status, c.status) << label << ": " << r.err;
      if (c.status != 0) {
        EXPECT_EQ(r.errLines(), 1) << label << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, c.words)) << label << ": " << r.err;
        EXPECT_FALSE(FileExists(made)) << label;
        continue;
      }
      EXPECT_TRUE(Contains(r.err, c.words)) << label << ": " << r.err;
      if (*c.words == '\0') {
        EXPECT_EQ(r.errLines(), 0) << label << ": " << r.err;
      }
      EXPECT_TRUE(ReadFileBytes(made) == c.expected)
          << label << ": " << ReadFileBytes(made).size() << " bytes, expected " << c.expected.size();
    }
    // The edited picture decodes to the edit.
    const std::string edited = Folder(p, "case1");
    ASSERT_EQ(p.Run({"extract", "--png", "-o", In(edited, "back"), In(edited, "new.low"), "title.gra"}).status, 0)
        << p.label;
    EXPECT_EQ(ReadPalettePng(In(In(edited, "back"), "TITLE.png")).indices, editedTopDown) << p.label;
  }
}

TEST_F(SpiRepackTest, ExtractTakesPatternsAndSeveralArchives) {
  fs::copy_file(Input("game.low"), Input("second.low"));
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after extract -o OUT
    int status;
    std::vector<std::string> written;  // under OUT, folders with a slash
    const char* words;                 // in the one line, when status is not 0
  };
  const Case cases[] = {
      {"a pattern, without regard to case", {Input("game.low"), "*.gra"}, 0, {"FACE.GRA", "TITLE.GRA"}, ""},
      {"? and a name beside it", {Input("game.low"), "t?xt.*", "data.bin"}, 0, {"DATA.BIN", "TEXT.TXT"}, ""},
      {"a pattern that matches nothing", {Input("game.low"), "*.GRA", "*.WAV"}, 1, {"FACE.GRA", "TITLE.GRA"},
       "has no entry that matches *.WAV"},
      {"several archives, a folder each",
       {"--archives", Input("game.low"), Input("second.low")},
       0,
       {"game/DATA.BIN", "game/FACE.GRA", "game/TEXT.TXT", "game/TITLE.GRA", "second/DATA.BIN", "second/FACE.GRA",
        "second/TEXT.TXT", "second/TITLE.GRA"},
       ""},
  };
  for (const SpiProgram& p : programs_) {
    for (std::size_t k = 0; k < std::size(cases); ++k) {
      const Case& c = cases[k];
      const std::string label = p.label + ": " + c.what, out = In(Folder(p, "case" + std::to_string(k)), "out");
      std::vector<std::string> args = {"extract", "-o", out};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const CommandResult r = p.Run(args);
      EXPECT_EQ(r.status, c.status) << label << ": " << r.err;
      EXPECT_EQ(r.errLines(), c.status == 0 ? 0 : 1) << label << ": " << r.err;
      EXPECT_TRUE(Contains(r.err, c.words)) << label << ": " << r.err;
      std::vector<std::string> found;
      std::error_code error;
      for (const auto& entry : fs::recursive_directory_iterator(out, error))
        if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), out).generic_string());
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, c.written) << label;
    }
  }
}

TEST_F(SpiRepackTest, EncodeIntoAFolderAndPackWithNamesOfItsOwn) {
  for (const SpiProgram& p : programs_) {
    const std::string top = Folder(p, "encode"), pngs = In(top, "pngs");
    ASSERT_EQ(p.Run({"extract", "--png", "-o", pngs, Input("game.low"), "*.gra"}).status, 0) << p.label;
    // Each PNG as encode of one IN and OUT makes it, named after it.
    for (const char* suffix : {"", ".gra"}) {
      const std::string out = In(top, std::string("out") + suffix);
      std::vector<std::string> args = {"encode", "-o", out};
      if (*suffix) args.insert(args.end(), {"--suffix", suffix});
      args.insert(args.end(), {In(pngs, "FACE.png"), In(pngs, "TITLE.png")});
      const CommandResult r = p.Run(args);
      EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
      const std::string extension = *suffix ? suffix : ".GRA";
      EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"FACE" + extension, "TITLE" + extension})) << p.label;
      ASSERT_EQ(p.Run({"encode", In(pngs, "FACE.png"), In(top, "one.gra")}).status, 0) << p.label;
      EXPECT_EQ(ReadFileBytes(In(out, "FACE" + extension)), ReadFileBytes(In(top, "one.gra"))) << p.label;
      fs::remove(In(top, "one.gra"));
    }
    // --as names an entry apart from its file, where it stands.
    const std::string text = In(top, "words.txt"), data = In(top, "DATA.BIN");
    WriteFileBytes(text, {'w'});
    WriteFileBytes(data, {'d', 'd'});
    const CommandResult r = p.Run({"pack", In(top, "named.low"), "--as", "README.TXT", text, data});
    EXPECT_EQ(r.status, 0) << p.label << ": " << r.err;
    EXPECT_EQ(ReadFileBytes(In(top, "named.low")), Archive({{"README.TXT", {'w'}}, {"DATA.BIN", {'d', 'd'}}}))
        << p.label;
  }
}

}  // namespace
}  // namespace spi::test
