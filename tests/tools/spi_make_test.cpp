// spi for people who make files: encode and pack, list --json and extract
// --png, the same on every target; and Ctrl-C during a long decode.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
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

// POSIX leaves the declaration of environ to the program. It must stand at global scope, since
// inside the namespace it would not name the C library's variable in the same way.
extern char** environ;

namespace spi::test {
namespace {

namespace fs = std::filesystem;
using authoring::Pattern;

// Relies on AllSpiPrograms listing the native program first. The static is a copy, so the
// reference outlives the temporary vector, and the list is built for it only once.
const SpiProgram& NativeSpi() {
  static const SpiProgram native = AllSpiPrograms().front();
  return native;
}

// Palette PNGs of a few colours in stripes beside noise, so that copies and
// kept code bytes come up: a palette of colours entries, indices below it.
PngImage SomePalettePng(std::uint32_t width, std::uint32_t height, int bitDepth = 8, int colours = 256) {
  // The seed is fixed and the C++ standard defines the output of mt19937, so the same arguments
  // give the same picture on every run.
  std::mt19937 random(7);
  PngImage image;
  image.width = width;
  image.height = height;
  image.bitDepth = bitDepth;
  // The casts wrap at 256: entry 100 is (100, 300 - 256 = 44, 155). Red equals the index, so no
  // two entries are alike and a mixed-up index shows as a wrong colour.
  for (int i = 0; i < colours; ++i)
    image.palette.insert(image.palette.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                                             static_cast<std::uint8_t>(255 - i)});
  // The left half has stripes four rows high and the right half noise. The last remainder keeps
  // stripe indices inside small palettes: with 2 colours, row 20 gives 20 / 4 = 5, then 5 % 7 % 2
  // = 1.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      image.samples.push_back(static_cast<std::uint16_t>(x < width / 2 ? (y / 4) % 7 % colours : random() % colours));
  return image;
}

// The GRA picture that encoding the PNG must give: its indices bottom-up, its
// palette with black beyond the entries it declares.
Bytes ExpectedGra(const PngImage& image) {
  // The test y-- > 0 lets the unsigned counter run from height - 1 down to 0 and stop there; a
  // condition of y >= 0 would never be false.
  Bytes bottomUp;
  for (std::uint32_t y = image.height; y-- > 0;)
    for (std::uint32_t x = 0; x < image.width; ++x) bottomUp.push_back(static_cast<std::uint8_t>(image.samples[y * image.width + x]));
  authoring::Palette palette{};
  // The condition admits only whole triples. With 200 colours the palette has 600 bytes, so entry
  // 199 ends at byte 599 and entry 200 is left at zero.
  for (std::size_t i = 0; 3 * i + 2 < image.palette.size(); ++i)
    palette[i] = {image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2]};
  // The expected bytes come from calling the encoder library directly, so the callers compare what
  // a program wrote with what the library gives for the same pixels. Transparency in the PNG has
  // no part in it.
  auto encoded = authoring::EncodeGra(static_cast<int>(image.width), static_cast<int>(image.height), bottomUp, palette);
  EXPECT_TRUE(encoded.ok) << encoded.error;
  return encoded.bytes;
}

// How often a pixel's index differs from its left neighbour's. A smooth ramp
// mapped to the nearest colours comes out in bands; error diffusion breaks
// them up.
int IndexChanges(const PalettePng& png) {
  int changes = 0;
  // Pixels whose position is a multiple of the width are skipped: they start a row, and the index
  // before them belongs to the end of the previous row.
  for (std::size_t i = 1; i < png.indices.size(); ++i) changes += i % png.width != 0 && png.indices[i] != png.indices[i - 1];
  return changes;
}

class SpiMakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const SpiProgram& p : programs_) ASSERT_TRUE(fs::exists(p.path)) << p.path;
  }
  // A fresh output folder for one program and one case.
  std::string Output(const SpiProgram& p, const std::string& name) const {
    // The label keeps the programs apart. An existing folder is accepted and not emptied, so a
    // test that expects an empty folder must use each name once per program.
    const std::string folder = outputs_.File(p.label + "-" + name);
    fs::create_directories(folder);
    return folder;
  }

  std::vector<SpiProgram> programs_ = AllSpiPrograms();
  // Inputs and outputs are kept apart so that a listing of an output folder shows nothing but what
  // the program left there.
  TempFolder inputs_, outputs_;
};

TEST_F(SpiMakeTest, PalettePngsOfEveryBitDepthEncodeToTheSameGraOnEveryTarget) {
  struct Case {
    int bitDepth, colours;
    std::vector<std::uint8_t> alphas;
  };
  // 200 and 11 colours leave part of the index range without a palette entry. The last case adds
  // alpha values, which ExpectedGra ignores, so transparency must change neither indices nor
  // palette.
  const Case cases[] = {{1, 2, {}}, {2, 4, {}}, {4, 16, {}}, {8, 256, {}}, {8, 200, {}}, {4, 11, {0, 128}}};
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.bitDepth) + " bits, " + std::to_string(c.colours) + " colours" +
                              (c.alphas.empty() ? "" : ", tRNS");
    // The size keeps to the encoder's rules: 100 is a multiple of 4, and 100 x 40 = 4000 = 125 x
    // 32.
    PngImage image = SomePalettePng(100, 40, c.bitDepth, c.colours);  // rows of 1 and 2 bits end inside a byte
    image.alphas = c.alphas;
    const std::string in = inputs_.File("in.png");
    ASSERT_TRUE(WritePng(in, image)) << label;
    // Worked out once per picture and outside the program loop, so all targets are held to the
    // same bytes and thereby to each other.
    const Bytes expected = ExpectedGra(image);
    for (const SpiProgram& p : programs_) {
      const std::string gra = (fs::path(Output(p, label)) / "out.gra").string();
      auto r = p.Run({"encode", in, gra});
      ASSERT_EQ(r.status, 0) << p.label << ", " << label << ": " << r.err;
      EXPECT_EQ(ReadFileBytes(gra), expected) << p.label << ", " << label << ": indices and palette as they are";
    }
  }
}

TEST_F(SpiMakeTest, AnEncodedPalettePngComesBackUnchangedThroughConvert) {
  // Uses all 256 palette entries, so the palette read back can be compared whole, without allowing
  // for entries filled up with black.
  const PngImage in = SomePalettePng(96, 40);
  ASSERT_TRUE(WritePng(inputs_.File("in.png"), in));
  for (const SpiProgram& p : programs_) {
    const fs::path folder = Output(p, "round trip");
    auto r = p.Run({"encode", inputs_.File("in.png"), (folder / "out.gra").string()});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    r = p.Run({"convert", (folder / "out.gra").string(), (folder / "back.png").string()});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    PalettePng back = ReadPalettePng((folder / "back.png").string());
    ASSERT_TRUE(back.ok) << p.label << ": " << back.error;
    EXPECT_EQ(back.width, in.width) << p.label;
    EXPECT_EQ(back.height, in.height) << p.label;
    EXPECT_EQ(back.palette, in.palette) << p.label;
    // The PNG's samples are 16 bits wide and are narrowed to bytes here, which loses nothing as
    // indices stay below 256. The GRA holds its rows bottom-up, so equal indices also show that
    // convert turned them back.
    EXPECT_EQ(back.indices, Bytes(in.samples.begin(), in.samples.end())) << p.label << ": upright, same indices";
  }
}

// Pictures without a palette: a two-way ramp of 8192 colours, far more than a
// palette holds, in each colour type; each program's quantiser must come
// close to every pixel, and dithering must change the picture.
TEST_F(SpiMakeTest, FullColourAndGreyPngsAreQuantisedCloseToTheirColours) {
  struct Case {
    const char* what;
    int colourType, bitDepth;
    // Grey pictures store one colour sample per pixel instead of three, and their expected red,
    // green and blue are all the red ramp.
    bool grey;
  };
  const Case cases[] = {
      {"RGB", 2, 8, false},  {"RGBA", 6, 8, false},       {"RGB 16-bit", 2, 16, false},
      {"grey", 0, 8, true},  {"grey 2-bit", 0, 2, true},  {"grey and alpha 16-bit", 4, 16, true},
  };
  // The ramps fit these sizes without wrapping: red reaches 127 x 2 = 254, green 63 x 4 = 252, and
  // blue falls to 255 - 127 - 126 = 2. A larger picture would wrap and put sharp edges into the
  // ramp.
  const std::uint32_t width = 128, height = 64;
  for (const Case& c : cases) {
    PngImage image;
    image.width = width;
    image.height = height;
    image.colourType = c.colourType;
    image.bitDepth = c.bitDepth;
    std::vector<std::uint8_t> rgb;  // what each pixel shows, at 8 bits
    // The largest sample of the bit depth: 3 for 2 bits, 255 for 8 and 65535 for 16.
    const unsigned top = (1u << c.bitDepth) - 1;
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const auto r = static_cast<std::uint8_t>(x * 2), g = static_cast<std::uint8_t>(y * 4);
        const auto b = static_cast<std::uint8_t>(255 - x - 2 * y);
        const std::uint8_t wanted[3] = {r, c.grey ? r : g, c.grey ? r : b};
        std::uint16_t samples[3];
        // Scales to the bit depth with rounding, and the loop below scales back, so that the
        // precision lost in the PNG is not blamed on the quantiser. At 2 bits, 100 becomes (100 x
        // 3 + 127) / 255 = 1, which shows as (255 + 1) / 3 = 85.
        for (int k = 0; k < 3; ++k) samples[k] = static_cast<std::uint16_t>((wanted[k] * top + 127) / 255);
        image.samples.insert(image.samples.end(), samples, samples + (c.grey ? 1 : 3));
        // Colour types 4 and 6 carry alpha after the colour samples. The largest value makes each
        // pixel opaque, so the colours to compare with stay as computed.
        if (c.colourType == 4 || c.colourType == 6) image.samples.push_back(static_cast<std::uint16_t>(top));
        for (std::uint16_t sample : samples)  // as near as the bit depth comes
          rgb.push_back(static_cast<std::uint8_t>((sample * 255 + top / 2) / top));
      }
    const std::string in = inputs_.File("in.png");
    ASSERT_TRUE(WritePng(in, image)) << c.what;
    for (const SpiProgram& p : programs_) {
      const fs::path folder = Output(p, c.what);
      // Indexed by the dither flag: 0 holds the plain result, 1 the dithered one.
      Bytes gras[2];
      int changes[2] = {};
      for (bool dither : {false, true}) {
        const std::string gra = (folder / (dither ? "dither.gra" : "plain.gra")).string();
        std::vector<std::string> args = {"encode", in, gra};
        // Goes in after the command name and before the two paths.
        if (dither) args.insert(args.begin() + 1, "--dither");
        auto r = p.Run(args);
        ASSERT_EQ(r.status, 0) << p.label << ", " << c.what << ": " << r.err;
        gras[dither] = ReadFileBytes(gra);
        const std::string back = (folder / "back.png").string();
        // The native program decodes the output of every target, so a difference between targets
        // comes from their encoding. --force is needed because the dithered round writes over the
        // back.png of the plain one.
        r = NativeSpi().Run({"convert", "--force", gra, back});
        ASSERT_EQ(r.status, 0) << r.err;
        PalettePng png = ReadPalettePng(back);
        ASSERT_TRUE(png.ok) << png.error;
        ASSERT_EQ(png.width, width);
        ASSERT_EQ(png.height, height);
        // Channel by channel, the distance from what the pixel showed.
        double missed = 0;
        // Both operands are promoted to int before the subtraction, so the difference can be
        // negative and abs sees its true size. Dividing by three times the pixel count gives the
        // mean per channel, on the 0 to 255 scale.
        for (std::size_t i = 0; i < png.indices.size(); ++i)
          for (int k = 0; k < 3; ++k) missed += std::abs(png.palette[3 * png.indices[i] + k] - rgb[3 * i + k]);
        missed /= 3.0 * static_cast<double>(png.indices.size());
        // Dithering gets the looser limit because error diffusion deliberately gives single pixels
        // a colour other than the nearest, to come closer on average over an area.
        EXPECT_LT(missed, dither ? 8.0 : 6.0) << p.label << ", " << c.what << (dither ? ", dithered" : "");
        changes[dither] = IndexChanges(png);
      }
      if (!c.grey) {  // a grey ramp has at most 256 levels: its palette can be exact
        EXPECT_NE(gras[0], gras[1]) << p.label << ", " << c.what << ": --dither made no difference";
        EXPECT_GT(changes[1], 2 * changes[0]) << p.label << ", " << c.what << ": dithering breaks up the bands";
      }
    }
  }
}

TEST_F(SpiMakeTest, EncodeFailuresAreOneLineNamingTheFileAndWriteNothing) {
  const PngImage good = SomePalettePng(64, 32);
  ASSERT_TRUE(WritePng(inputs_.File("good.png"), good));
  const Bytes png = ReadFileBytes(inputs_.File("good.png"));
  WriteFileBytes(inputs_.File("text.png"), {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G', '\n'});
  // The first half of a good file keeps the PNG signature, so it must be refused as unreadable and
  // not as "not a PNG".
  WriteFileBytes(inputs_.File("cut.png"), Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2)));
  Bytes damaged = png;
  // A PNG ends with the 12 bytes of IEND, and the 4 before them are the CRC of the chunk in front.
  // The twentieth byte from the end is thus still chunk data, and an XOR with a value other than
  // zero is sure to change it.
  damaged[damaged.size() - 20] ^= 0x55;  // inside the last IDAT chunk: its CRC no longer holds
  WriteFileBytes(inputs_.File("damaged.png"), damaged);
  // Each of these three pictures breaks one rule only, so the message is certain. 30 is no
  // multiple of 4, but 30 x 32 is one of 32; 12 is a multiple of 4, but 12 x 4 = 48 is none of 32;
  // and 4 x 32768 passes both, with a height one above the limit.
  ASSERT_TRUE(WritePng(inputs_.File("narrow.png"), SomePalettePng(30, 32)));
  ASSERT_TRUE(WritePng(inputs_.File("odd.png"), SomePalettePng(12, 4)));
  ASSERT_TRUE(WritePng(inputs_.File("tall.png"), SomePalettePng(4, 32768)));
  struct Case {
    const char* file;
    const char* words;
  };
  const Case cases[] = {
      {"missing.png", "missing.png: no such file"},
      {"text.png", "text.png: not a PNG"},
      {"cut.png", "cut.png: not a readable PNG"},
      {"damaged.png", "damaged.png: not a readable PNG"},
      {"narrow.png", "width 30: must be a multiple of 4"},
      {"odd.png", "width x height = 48: must be a multiple of 32"},
      {"tall.png", "height 32768: must be from 1 to 32767"},
  };
  for (const SpiProgram& p : programs_)
    for (const Case& c : cases) {
      // Each case has its own output folder, so the check for emptiness below cannot be upset by
      // another case.
      const std::string folder = Output(p, c.file);
      auto r = p.Run({"encode", inputs_.File(c.file), (fs::path(folder) / "out.gra").string()});
      EXPECT_NE(r.status, 0) << p.label << ", " << c.file;
      EXPECT_EQ(r.errLines(), 1) << p.label << ", " << c.file << ": " << r.err;
      EXPECT_NE(r.err.find(c.words), std::string::npos) << p.label << ": " << r.err;
      // An empty folder rules out a partial or temporary file as well as out.gra itself.
      EXPECT_TRUE(FolderEntries(folder).empty()) << p.label << ", " << c.file << " left output";
    }
}

TEST_F(SpiMakeTest, PackRefusalsAreOneLineEachAndNothingIsWritten) {
  WriteFileBytes(inputs_.File("README"), {1});
  WriteFileBytes(inputs_.File("EMPTY.TXT"), {});
  WriteFileBytes(inputs_.File("GOOD.TXT"), {2});
  WriteFileBytes(inputs_.File("A.B.C"), {3});
  for (const SpiProgram& p : programs_) {
    const std::string folder = Output(p, "pack");
    // GOOD.TXT stands among four files that must be refused. The program has to go on past the
    // first refusal and name all four, yet write no archive for the good one alone.
    auto r = p.Run({"pack", (fs::path(folder) / "out.low").string(), inputs_.File("README"), inputs_.File("GOOD.TXT"),
                    inputs_.File("EMPTY.TXT"), inputs_.File("A.B.C"), inputs_.File("GONE.TXT")});
    EXPECT_NE(r.status, 0) << p.label;
    EXPECT_EQ(r.errLines(), 4) << p.label << ": " << r.err;
    for (const char* line : {"README: cannot be an entry: a name holds exactly one full stop",
                             "EMPTY.TXT: cannot be an entry: an entry holds at least one byte",
                             "A.B.C: cannot be an entry: a name holds exactly one full stop", "GONE.TXT: no such file"})
      EXPECT_NE(r.err.find(line), std::string::npos) << p.label << ": " << r.err;
    EXPECT_TRUE(FolderEntries(folder).empty()) << p.label;
  }
}

// The JSON of spi list --json, read back: an array of flat objects.
class Json {
 public:
  // Only refers to the text, which must outlive the parser; a temporary string would be gone
  // before ParseEntries ran.
  explicit Json(const std::string& text) : text_(text) {}
  // Accepts just the shape needed here and returns false at the first departure from it. An empty
  // array is fine; an empty object, a nested value or a trailing comma is not. Objects read before
  // a failure stay in out, so its content counts only when the result is true.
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
        // The next character decides the kind of value. Anything but a quote must begin with a
        // digit, so true, null and negative numbers fail. Numbers stay as their digits, which is
        // why the test compares them with std::to_string.
        if (!(Peek() == '"' ? String(&value) : Number(&value))) return false;
        // If a key comes twice in one object, the later value replaces the earlier.
        object[key] = value;
        Space();
      } while (Take(','));
      if (!Take('}')) return false;
      out->push_back(object);
      Space();
    } while (Take(','));
    // Text after the closing bracket makes the parse fail, so a stray message on standard output
    // is noticed.
    return Take(']') && End();
  }

 private:
  // Returns '\0' at the end of the text, so the callers can look ahead without checking bounds.
  // End compares positions instead, so a real NUL character is not taken for the end.
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool Take(char c) { return Peek() == c ? (++at_, true) : false; }
  // The cast matters: isspace is undefined for negative values, which a plain char can hold for
  // bytes above 127.
  void Space() {
    while (std::isspace(static_cast<unsigned char>(Peek()))) ++at_;
  }
  bool End() {
    Space();
    return at_ == text_.size();
  }
  // Appends to out, so the caller must pass an empty string; otherwise the final test would
  // succeed without a single digit.
  bool Number(std::string* out) {
    while (std::isdigit(static_cast<unsigned char>(Peek()))) *out += text_[at_++];
    return !out->empty();
  }
  bool String(std::string* out) {
    if (!Take('"')) return false;
    while (Peek() != '"') {
      // Without this check a string that lacks its closing quote would keep the loop running past
      // the end of the text.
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
    // Kept as a member, in the bottom-up row order that the encoder takes, so the PNG test can
    // compare the extracted picture with it.
    picture_ = authoring::PatternPixels(Pattern::kStrokes, 64, 32, 3);
    // The order is part of the tests: entries_[1] and entries_[3] are used by position, and
    // archives are compared byte for byte. NOT_A_PIC.GRA has a picture's extension but only four
    // bytes, and the third name holds a space and small letters.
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
  // Writes over the archive from SetUp, so that the file and entries_ agree again. The added entry
  // does not reach other tests, as each has its own fixture.
  WriteFileBytes(inputs_.File("game.low"), authoring::PackLow(entries_).bytes);
  for (const SpiProgram& p : programs_) {
    auto r = p.Run({"list", "--json", inputs_.File("game.low")});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    std::vector<std::map<std::string, std::string>> parsed;
    ASSERT_TRUE(Json(r.out).ParseEntries(&parsed)) << p.label << ": " << r.out;
    ASSERT_EQ(parsed.size(), entries_.size()) << p.label;
    // The first entry's data is expected after 4 bytes and 20 more per entry, so at 104 for these
    // five. Each further entry begins where the one before it ends, without a gap.
    std::uint64_t position = 4 + 20 * entries_.size();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      // operator[] gives an empty string for a key that is absent, so a missing field shows up as
      // a failed comparison.
      EXPECT_EQ(parsed[i]["name"], entries_[i].name) << p.label;
      EXPECT_EQ(parsed[i]["position"], std::to_string(position)) << p.label;
      EXPECT_EQ(parsed[i]["size"], std::to_string(entries_[i].bytes.size())) << p.label;
      position += entries_[i].bytes.size();
    }
  }
}

TEST_F(SpiArchiveTest, ExtractPngWritesPicturesAsPngAndTheRestAsTheyAre) {
  Bytes upright;
  // Copies rows of 64 from the last to the first, as a PNG begins with the top row and picture_
  // with the bottom one. The sizes 64 and 32 must match those in SetUp.
  for (int y = 31; y >= 0; --y) upright.insert(upright.end(), &picture_[y * 64u], &picture_[y * 64u] + 64);
  for (const SpiProgram& p : programs_) {
    const std::string folder = outputs_.File(p.label);
    fs::create_directories(folder);
    auto r = p.Run({"extract", "--png", "-o", folder, inputs_.File("game.low")});
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    // The whole listing is compared, so TITLE.GRA must not be left beside TITLE.png. NOT_A_PIC.GRA
    // keeps its name, and the status above is still 0: a file that cannot be decoded is written as
    // it is and is no error.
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

TEST_F(SpiArchiveTest, EveryTargetPacksTheSameArchiveAndExtractsTheOthers) {
  TempFolder made;
  std::vector<std::string> files;
  // The files bear the entries' names because pack names its entries after the files. They are
  // listed in the order of entries_, without which the archives could not be equal.
  for (const auto& e : entries_) {
    WriteFileBytes(made.File(e.name), e.bytes);
    files.push_back(made.File(e.name));
  }
  for (const SpiProgram& p : programs_) {
    std::vector<std::string> args = {"pack", made.File(p.label + ".low")};
    args.insert(args.end(), files.begin(), files.end());
    auto r = p.Run(args);
    ASSERT_EQ(r.status, 0) << p.label << ": " << r.err;
    // Compared with the archive the library packed in SetUp, not only among the programs, so a
    // mistake they all shared would show.
    EXPECT_EQ(ReadFileBytes(made.File(p.label + ".low")), ReadFileBytes(inputs_.File("game.low")))
        << p.label << ": the same archive, byte for byte";
  }
  // Each extracts what the next one packed.
  for (std::size_t i = 0; i < programs_.size(); ++i) {
    // The remainder closes the ring: with three programs, 0 reads from 1, 1 from 2 and 2 from 0.
    // All archives exist by now, since a failed pack ends the test in the loop above.
    const SpiProgram& p = programs_[i];
    const std::string folder = outputs_.File("pack-" + p.label);
    fs::create_directories(folder);
    auto r = p.Run({"extract", "-o", folder, made.File(programs_[(i + 1) % programs_.size()].label + ".low")});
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
  // The slowed progress stretches the decode so that the signal lands inside it. The setting comes
  // before the inherited variables, as common C libraries let getenv return the first match.
  std::vector<std::string> env = {"SPI_SLOW_PROGRESS_MS=150"};
  for (char** e = environ; *e; ++e) env.push_back(*e);
  // The vectors hold pointers into the strings of env and args. Each list of strings must be
  // complete before its pointers are taken, since growing it afterwards could move the strings.
  // Both arrays end with a null pointer, as posix_spawn requires.
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {spi, "convert", in, out};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself and does not set errno, so 0 is the only success.
  ASSERT_EQ(posix_spawn(&pid, spi.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  // At 150 ms each, 17 calls take 2550 ms, so 700 ms leaves time for the program to start and
  // plenty of decoding still to do.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // well inside the 17 slowed progress calls
  kill(pid, SIGINT);
  int status = 0;
  // Waits until the program has ended, so the folder is listed only after its cleanup, and no
  // zombie process is left behind.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "spi stops through the progress callback, not by the signal";
  // 130 is 128 + 2, SIGINT being signal 2: the status a shell reports for a command stopped by
  // Ctrl-C, here returned by the program itself.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  // Comparing the whole listing also catches a temporary file under another name, which a check
  // for big.png alone would miss.
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"big.gra"}) << "no output, partial or whole";
}

}  // namespace
}  // namespace spi::test
