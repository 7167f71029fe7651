// spi for people who make files: encode and pack (native), list --json and
// extract --png (every target), and Ctrl-C during a long decode.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "authoring/gra_encoder.h"
#include "authoring/low_packer.h"
#include "authoring/patterns.h"
#include "tests/support/files.h"
#include "tests/tools/png_read.h"
#include "tests/tools/run_command.h"

extern char** environ;

namespace spi::test {
namespace {

namespace fs = std::filesystem;
using authoring::Pattern;

const SpiProgram& NativeSpi() {
  static const SpiProgram native = AllSpiPrograms().front();
  return native;
}

// A palette PNG of few colours, so that copies and kept code bytes come up.
struct PngPicture {
  std::uint32_t width, height;
  Bytes palette, indices;
};

PngPicture SomePalettePicture(std::uint32_t width, std::uint32_t height) {
  std::mt19937 random(7);
  PngPicture p{width, height, {}, {}};
  for (int i = 0; i < 256; ++i) p.palette.insert(p.palette.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i)});
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      p.indices.push_back(static_cast<std::uint8_t>(x < width / 2 ? (y / 4) % 7 : random() % 200));
  return p;
}

TEST(SpiEncode, APalettePngComesBackUnchangedThroughConvert) {
  TempFolder folder;
  const PngPicture in = SomePalettePicture(96, 40);
  ASSERT_TRUE(WritePalettePng(folder.File("in.png"), in.width, in.height, in.palette, in.indices));
  auto r = NativeSpi().Run({"encode", folder.File("in.png"), folder.File("out.gra")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = NativeSpi().Run({"convert", folder.File("out.gra"), folder.File("back.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  PalettePng back = ReadPalettePng(folder.File("back.png"));
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.width, in.width);
  EXPECT_EQ(back.height, in.height);
  EXPECT_EQ(back.palette, in.palette);
  EXPECT_EQ(back.indices, in.indices) << "upright, same indices";
}

TEST(SpiEncode, AFullColourPngIsQuantised) {
  TempFolder folder;
  const std::uint32_t width = 64, height = 32;
  Bytes rgb;  // a two-way ramp: 512 colours, more than a palette holds
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 8), 128});
  ASSERT_TRUE(WriteRgbPng(folder.File("rgb.png"), width, height, rgb));
  for (bool dither : {false, true}) {
    std::vector<std::string> args = {"encode", folder.File("rgb.png"), folder.File("rgb.gra")};
    if (dither) args.insert(args.begin() + 1, "--dither");
    auto r = NativeSpi().Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    r = NativeSpi().Run({"convert", folder.File("rgb.gra"), folder.File("back.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    PalettePng back = ReadPalettePng(folder.File("back.png"));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.width, width);
    EXPECT_EQ(back.height, height);
    // Quantised, the top-left corner still comes out dark and the bottom-right bright.
    const std::uint8_t* first = &back.palette[3 * back.indices.front()];
    const std::uint8_t* last = &back.palette[3 * back.indices.back()];
    EXPECT_LT(first[0] + first[1], last[0] + last[1]);
  }
}

TEST(SpiEncode, SizesTheFormatCannotHoldGetTheEncodersMessage) {
  TempFolder folder;
  struct Case {
    std::uint32_t width, height;
    const char* rule;
  };
  for (Case c : {Case{30, 32, "must be a multiple of 4"}, Case{12, 4, "must be a multiple of 32"}}) {
    const PngPicture in = SomePalettePicture(c.width, c.height);
    ASSERT_TRUE(WritePalettePng(folder.File("in.png"), in.width, in.height, in.palette, in.indices));
    auto r = NativeSpi().Run({"encode", folder.File("in.png"), folder.File("out.gra")});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.errLines(), 1) << r.err;
    EXPECT_NE(r.err.find(c.rule), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(folder.File("out.gra")));
  }
}

TEST(SpiPack, RefusalsAreOneLineEachAndNothingIsWritten) {
  TempFolder folder;
  WriteFileBytes(folder.File("README"), {1});
  WriteFileBytes(folder.File("EMPTY.TXT"), {});
  WriteFileBytes(folder.File("GOOD.TXT"), {2});
  WriteFileBytes(folder.File("A.B.C"), {3});
  auto r = NativeSpi().Run({"pack", folder.File("out.low"), folder.File("README"), folder.File("GOOD.TXT"),
                            folder.File("EMPTY.TXT"), folder.File("A.B.C")});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.errLines(), 3) << r.err;
  EXPECT_NE(r.err.find("README: cannot be an entry: a name holds exactly one full stop"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("EMPTY.TXT: cannot be an entry: an entry holds at least one byte"), std::string::npos);
  EXPECT_FALSE(FileExists(folder.File("out.low")));
}

// The JSON of spi list --json, read back: an array of flat objects.
class Json {
 public:
  explicit Json(const std::string& text) : text_(text) {}
  bool ParseEntries(std::vector<std::map<std::string, std::string>>* out) {
    Space();
    if (!Take('[')) return false;
    Space();
    if (Take(']')) return End();
    do {
      std::map<std::string, std::string> object;
      Space();
      if (!Take('{')) return false;
      do {
        std::string key, value;
        Space();
        if (!String(&key)) return false;
        Space();
        if (!Take(':')) return false;
        Space();
        if (!(Peek() == '"' ? String(&value) : Number(&value))) return false;
        object[key] = value;
        Space();
      } while (Take(','));
      if (!Take('}')) return false;
      out->push_back(object);
      Space();
    } while (Take(','));
    return Take(']') && End();
  }

 private:
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool Take(char c) { return Peek() == c ? (++at_, true) : false; }
  void Space() {
    while (std::isspace(static_cast<unsigned char>(Peek()))) ++at_;
  }
  bool End() {
    Space();
    return at_ == text_.size();
  }
  bool Number(std::string* out) {
    while (std::isdigit(static_cast<unsigned char>(Peek()))) *out += text_[at_++];
    return !out->empty();
  }
  bool String(std::string* out) {
    if (!Take('"')) return false;
    while (Peek() != '"') {
      if (Peek() == '\0') return false;
      char c = text_[at_++];
      if (c == '\\') {
        char e = text_[at_++];
        if (e == 'u') {
          *out += static_cast<char>(std::stoi(text_.substr(at_, 4), nullptr, 16));
          at_ += 4;
        } else {
          *out += e;
        }
      } else {
        *out += c;
      }
    }
    return Take('"');
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

class SpiArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const SpiProgram& p : programs_) ASSERT_TRUE(fs::exists(p.path)) << p.path;
    picture_ = authoring::PatternPixels(Pattern::kStrokes, 64, 32, 3);
    entries_ = {
        {"TITLE.GRA", authoring::EncodeGra(64, 32, picture_, authoring::PatternPalette()).bytes},
        {"NOT_A_PIC.GRA", {1, 2, 3, 4}},
        {"ODD name.txt", {'x'}},
        {"DATA.BIN", Bytes(100, 9)},
    };
    auto packed = authoring::PackLow(entries_);
    ASSERT_TRUE(packed.ok) << packed.error;
    WriteFileBytes(inputs_.File("game.low"), packed.bytes);
  }

  std::vector<SpiProgram> programs_ = AllSpiPrograms();
  Bytes picture_;
  std::vector<authoring::PackEntry> entries_;
  TempFolder inputs_, outputs_;
};

TEST_F(SpiArchiveTest, ListJsonParsesBackToTheEntries) {
  // Names may hold control characters and quotes' neighbours: JSON escapes them.
  entries_.push_back({"CTRL\x01\x1F.\x7F'", {1, 2}});
  WriteFileBytes(inputs_.File("game.low"), authoring::PackLow(entries_).bytes);
  for (const SpiProgram& p : programs_) {
    auto r = p.Run({"list", "--json", inputs_.File("game.low")});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    std::vector<std::map<std::string, std::string>> parsed;
    ASSERT_TRUE(Json(r.out).ParseEntries(&parsed)) << p.label << ": " << r.out;
    ASSERT_EQ(parsed.size(), entries_.size()) << p.label;
    std::uint64_t position = 4 + 20 * entries_.size();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      EXPECT_EQ(parsed[i]["name"], entries_[i].name) << p.label;
      EXPECT_EQ(parsed[i]["position"], std::to_string(position)) << p.label;
      EXPECT_EQ(parsed[i]["size"], std::to_string(entries_[i].bytes.size())) << p.label;
      position += entries_[i].bytes.size();
    }
  }
}

TEST_F(SpiArchiveTest, ExtractPngWritesPicturesAsPngAndTheRestAsTheyAre) {
  Bytes upright;
  for (int y = 31; y >= 0; --y) upright.insert(upright.end(), &picture_[y * 64u], &picture_[y * 64u] + 64);
  for (const SpiProgram& p : programs_) {
    const std::string folder = outputs_.File(p.label);
    fs::create_directories(folder);
    auto r = p.Run({"extract", "--png", "-o", folder, inputs_.File("game.low")});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    EXPECT_EQ(FolderEntries(folder),
              (std::vector<std::string>{"DATA.BIN", "NOT_A_PIC.GRA", "ODD name.txt", "TITLE.png"}))
        << p.label;
    PalettePng png = ReadPalettePng((fs::path(folder) / "TITLE.png").string());
    ASSERT_TRUE(png.ok) << p.label << ": " << png.error;
    EXPECT_EQ(png.indices, upright) << p.label;
    EXPECT_EQ(ReadFileBytes((fs::path(folder) / "NOT_A_PIC.GRA").string()), entries_[1].bytes) << p.label;
    EXPECT_EQ(ReadFileBytes((fs::path(folder) / "DATA.BIN").string()), entries_[3].bytes) << p.label;
  }
}

TEST_F(SpiArchiveTest, PackThenExtractGivesBackTheFiles) {
  TempFolder made;
  std::vector<std::string> args = {"pack", made.File("made.low")};
  for (const auto& e : entries_) {
    WriteFileBytes(made.File(e.name), e.bytes);
    args.push_back(made.File(e.name));
  }
  auto r = NativeSpi().Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(made.File("made.low")), ReadFileBytes(inputs_.File("game.low"))) << "the same archive";
  for (const SpiProgram& p : programs_) {
    const std::string folder = outputs_.File("pack-" + p.label);
    fs::create_directories(folder);
    r = p.Run({"extract", "-o", folder, made.File("made.low")});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    for (const auto& e : entries_) EXPECT_EQ(ReadFileBytes((fs::path(folder) / e.name).string()), e.bytes) << p.label;
  }
}

TEST(SpiInterrupt, CtrlCDuringADecodeLeavesNoFileAndFails) {
  TempFolder folder;
  const int width = 1024, height = 1024;
  auto encoded = authoring::EncodeGra(width, height, authoring::PatternPixels(Pattern::kGradient, width, height, 1),
                                      authoring::PatternPalette());
  ASSERT_TRUE(encoded.ok);
  WriteFileBytes(folder.File("big.gra"), encoded.bytes);
  const std::string spi = NativeSpi().path, in = folder.File("big.gra"), out = folder.File("big.png");
  std::vector<std::string> env = {"SPI_SLOW_PROGRESS_MS=150"};
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {spi, "convert", in, out};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, spi.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // well inside the 17 slowed progress calls
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "spi stops through the progress callback, not by the signal";
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"big.gra"}) << "no output, partial or whole";
}

}  // namespace
}  // namespace spi::test
