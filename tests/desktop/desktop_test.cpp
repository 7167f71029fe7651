// GRA on the Linux desktop, through the real clients: GdkPixbuf loading with
// the loader (a small client program, gdk-pixbuf-thumbnailer) and the file
// type queries (xdg-mime), in a desktop session made with the system's own
// tools (desktop_session.h). Every picture that loads must give exactly the
// pixels of spi convert's PNG, the palette applied; every refusal a message
// that names the cause, and never a crash (the sanitize build runs the same).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "authoring/gra_encoder.h"
#include "authoring/gra_writer.h"
#include "authoring/patterns.h"
#include "tests/desktop/desktop_session.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/tools/png_read.h"

namespace spi::test {
namespace {

namespace fs = std::filesystem;
using authoring::GraField;
using authoring::GraPicture;
using authoring::Pattern;

constexpr int kRefused = 3;  // pixbuf_client's status when GdkPixbuf refuses

// One session for the whole program: the cache and the database are made once.
struct Desktop {
  // Must stay declared before session: members are built in this order, and the session's
  // arguments are paths inside this folder.
  TempFolder folder;
  DesktopSession session;
  // Static because it runs while the session's arguments are being worked out. The package is
  // therefore in place before the session's constructor runs update-mime-database on this folder.
  static std::string DataHome(const TempFolder& folder) {
    const fs::path packages = fs::path(folder.path()) / "share" / "mime" / "packages";
    fs::create_directories(packages);
    fs::copy_file(SPI_MIME_PACKAGE, packages / fs::path(SPI_MIME_PACKAGE).filename());
    return folder.File("share");
  }
  Desktop() : session(SPI_PIXBUF_LOADER, folder.File("loaders.cache"), DataHome(folder)) {}
};

const DesktopSession& Session() {
  // Built on the first call and never deleted, so the reference stays valid until the program
  // ends.
  static const Desktop* desktop = new Desktop;
  return desktop->session;
}

Bytes Encoded(int width, int height, Pattern pattern) {
  return PatternPicture(width, height, pattern, 27);
}

// A picture of the raw writer: every group a code byte drawn from `codes`
// (one value: all literal groups), literals and palette random, so that copies
// reach before the first pixel and the literal cursor may run past its section.
GraPicture Raw(int width, int height, std::vector<std::uint8_t> codes, std::size_t literals) {
  // Seeded from the size alone, so a picture is the same in every run: 62 x 33 gives the seed 62 *
  // 7919 + 33 = 491011.
  std::mt19937 random(static_cast<unsigned>(width * 7919 + height));
  // One code byte covers four pixels, rounded up: 62 x 33 is 2046 pixels, which takes 512 groups,
  // the last only partly used.
  Bytes groupCodes((static_cast<std::size_t>(width) * height + 3) / 4);
  for (auto& c : groupCodes) c = codes[random() % codes.size()];
  Bytes literalBytes(literals);
  for (auto& b : literalBytes) b = static_cast<std::uint8_t>(random());
  GraPicture picture = authoring::PictureFromCodes(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height),
                                                   groupCodes, literalBytes);
  for (auto& b : picture.palette) b = static_cast<std::uint8_t>(random());
  return picture;
}

GraPicture AllLiterals(int width, int height) {
  // Code 0x00 makes a group of four literals, so one literal per pixel is exactly enough when the
  // pixel count is a multiple of four, as with 8 x 4 and its 32.
  return Raw(width, height, {0x00}, static_cast<std::size_t>(width) * height);
}

struct Ppm {
  // True only when the header was understood and every pixel byte it promises was read.
  bool ok = false;
  int width = 0, height = 0;
  Bytes rgb;
};

Ppm ReadPpm(const std::string& path) {
  Ppm ppm;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return ppm;
  // The newline is taken by fgetc, not by white space in the format, which would also swallow
  // first pixel bytes that happen to look like spaces or newlines.
  if (std::fscanf(file, "P6 %d %d 255", &ppm.width, &ppm.height) == 2 && std::fgetc(file) == '\n') {
    ppm.rgb.resize(static_cast<std::size_t>(ppm.width) * ppm.height * 3);
    ppm.ok = std::fread(ppm.rgb.data(), 1, ppm.rgb.size(), file) == ppm.rgb.size();
  }
  std::fclose(file);
  return ppm;
}

// The palette applied to the PNG's indices: what a viewer shows.
Bytes ColoursOf(const PalettePng& png) {
  Bytes rgb;
  // Three palette bytes per index: index 5 takes bytes 15 to 17.
  for (std::uint8_t index : png.indices) rgb.insert(rgb.end(), &png.palette[3u * index], &png.palette[3u * index] + 3);
  return rgb;
}

class DesktopTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test's body from running, so a broken session is reported as
  // such and not as a loader fault.
  void SetUp() override { ASSERT_EQ(Session().problem(), ""); }

  std::string Write(const std::string& name, const Bytes& bytes) const {
    WriteFileBytes(files_.File(name), bytes);
    return files_.File(name);
  }
  CommandResult Client(const std::string& arguments) const {
    return Session().Run(Quote(SPI_PIXBUF_CLIENT) + " " + arguments);
  }
  // The colours that spi convert's PNG of the file shows.
  Bytes SpiColours(const std::string& gra) const {
    // The reference for the pixel tests, made by the spi program without GdkPixbuf. The checks are
    // EXPECTs because ASSERT needs a function that returns void.
    const std::string png = gra + ".png";
    const CommandResult converted = RunShell(Quote(SPI_NATIVE_SPI) + " convert " + Quote(gra) + " " + Quote(png));
    EXPECT_EQ(converted.status, 0) << converted.err;
    const PalettePng read = ReadPalettePng(png);
    EXPECT_TRUE(read.ok) << read.error;
    return ColoursOf(read);
  }

  // googletest makes a new fixture for each test, so tests can reuse names such as title.gra
  // without meeting each other's files.
  TempFolder files_;
};

TEST_F(DesktopTest, LoaderExportsItsEntryPointsOnlyAndNeedsNoLibraryOfOurs) {
  // The status of a pipeline is that of awk, so a failing nm would show up as a wrong list in the
  // comparison below. nm sorts by name, which fixes the order expected there.
  const CommandResult exports = RunShell("nm -D --defined-only " + Quote(SPI_PIXBUF_LOADER) + " | awk '{print $3}'");
  ASSERT_EQ(exports.status, 0) << exports.err;
  EXPECT_EQ(exports.out, "fill_info\nfill_vtable\n");
  const CommandResult dynamic = RunShell("readelf -d " + Quote(SPI_PIXBUF_LOADER));
  ASSERT_EQ(dynamic.status, 0) << dynamic.err;
  EXPECT_EQ(dynamic.out.find("spi_kernel32"), std::string::npos) << dynamic.out;
  // Matches both RPATH and RUNPATH entries.
  EXPECT_EQ(dynamic.out.find("PATH"), std::string::npos) << "no run path: " << dynamic.out;
}

TEST_F(DesktopTest, FormatIsListedAsTheModuleNamesIt) {
  // The search text spans a line break, so the MIME type line must directly follow the format's
  // own line.
  EXPECT_NE(Session().cacheText().find("\"gra\" 4 \"gdk-pixbuf\" \"Dravo CG (.GRA)\" \"MIT\"\n\"image/x-gra\" \"\"\n"),
            std::string::npos)
      << Session().cacheText();
  const CommandResult plugins = RunShell(Quote(SPI_NATIVE_SPI) + " plugins");
  EXPECT_NE(plugins.out.find("*.GRA  Dravo CG (.GRA)\n"), std::string::npos) << plugins.out;

  // The size alone, as file dialogs ask it: by name, and by content alone.
  const Bytes picture = Encoded(320, 200, Pattern::kScene);
  for (const std::string name : {"title.gra", "title"}) {
    const CommandResult info = Client("info " + Quote(Write(name, picture)));
    EXPECT_EQ(info.status, 0) << name << ": " << info.err;
    EXPECT_EQ(info.out, "gra image/x-gra 320 200 Dravo CG (.GRA)\n") << name;
  }
}

struct PictureCase {
  const char* label;
  // A function, so that a picture is built only when its case is reached.
  std::function<Bytes()> make;
};

TEST_F(DesktopTest, PicturesLoadWithExactlySpiConvertsColours) {
  const PictureCase cases[] = {
      {"scene 320x200", [] { return Encoded(320, 200, Pattern::kScene); }},
      {"strokes 64x40", [] { return Encoded(64, 40, Pattern::kStrokes); }},
      {"7 wide: rows padded in the module's block", [] { return AllLiterals(7, 32).Serialize(); }},
      {"the narrowest, 4x8", [] { return AllLiterals(4, 8).Serialize(); }},
      {"random codes, copies before the first pixel, literals run out",
       [] { return Raw(62, 33, {0x00, 0x11, 0x9F, 0xF0, 0x0E, 0x55, 0xC3, 0x01}, 40).Serialize(); }},
  };
  int number = 0;
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Numbered names keep a case from reading the PNG or PPM an earlier one left behind.
    const std::string gra = Write("picture" + std::to_string(++number) + ".gra", c.make());
    const Bytes expected = SpiColours(gra);
    const CommandResult loaded = Client("load " + Quote(gra) + " " + Quote(gra + ".ppm"));
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    const Ppm ppm = ReadPpm(gra + ".ppm");
    ASSERT_TRUE(ppm.ok);
    // Compared apart from the contents, so that a failure tells a wrong pixel count from wrong
    // colours.
    EXPECT_EQ(ppm.rgb.size(), expected.size());
    EXPECT_TRUE(ppm.rgb == expected) << "the pixbuf differs from spi convert's PNG";
  }
}

TEST_F(DesktopTest, PiecesOfAnySizeGiveTheSamePicture) {
  const std::string gra = Write("title.gra", Encoded(320, 200, Pattern::kScene));
  const Bytes expected = SpiColours(gra);
  // One byte at a time; pieces that end inside and just after the header;
  // one piece for everything.
  for (const char* piece : {"1", "23", "25", "791", "1000000"}) {
    SCOPED_TRACE(piece);
    const CommandResult loaded = Client(std::string("pieces ") + piece + " " + Quote(gra) + " " + Quote(gra + ".ppm"));
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_TRUE(ReadPpm(gra + ".ppm").rgb == expected);
  }
}

struct RefusalCase {
  const char* label;
  std::function<Bytes()> make;
  // The loader's whole message, without the text that the client or GdkPixbuf puts before it.
  const char* message;
};

// Too narrow for a row memory: every pixel a literal, laid out by hand.
GraPicture Narrow() {
  // 3 x 32 is 96 pixels, hence 96 literals. They make 24 groups of four, and 3 zero flag bytes
  // cover them at one bit a group, as the 8 x 4 picture's single flag byte covers its 8 groups.
  GraPicture picture;
  picture.width = 3;
  picture.height = 32;
  picture.flags = Bytes(3, 0);
  picture.literals = Bytes(96, 1);
  return picture;
}

Bytes Cut(Bytes bytes, std::size_t size) {
  // Works on its own copy of the bytes. A size beyond the end would pad with zeros instead of
  // cutting.
  bytes.resize(size);
  return bytes;
}

TEST_F(DesktopTest, RefusalsNameTheirCauseAndNeverCrash) {
  // The sum: 792 bytes before the flags, 1 flag byte, no deltas, then 8 x 4 = 32 literals, which
  // makes 825.
  const GraPicture good = AllLiterals(8, 4);  // 825 bytes: literals from 793 on
  // Cases that change a field do so on their own copy of good, so none affects the next. The 2 GB
  // claim is 793 + 0x7FFFFFF0 = 2147484425, just above the largest signed 32-bit number, so a
  // total kept in 32 signed bits would overflow. The 100 MB claim stays below that limit and must
  // instead be refused as a short file: 100000793 - 825 = 99999968 bytes missing.
  const RefusalCase cases[] = {
      {"one byte short", [&] { return Cut(good.Serialize(), 824); },
       "The GRA picture ends 1 byte early: the header gives 825 bytes, the file has 824"},
      {"five bytes after the end", [&] { GraPicture p = good; p.trailer = Bytes(5, 0xEE); return p.Serialize(); },
       "The GRA picture has 5 bytes after its end: the header gives 825 bytes, the file has 830"},
      {"a header's part only", [&] { return Cut(good.Serialize(), 10); },
       "Not a GRA picture: 10 bytes, fewer than the 24 of a GRA header"},
      {"no size", [&] { GraPicture p = good; return p.Override(GraField::kWidth, 0).Serialize(); },
       "Not a GRA picture: the header gives a size of 0 x 4 pixels"},
      {"flags elsewhere", [&] { GraPicture p = good; return p.Override(GraField::kFlagsOffset, 800).Serialize(); },
       "Not a GRA picture: the header puts the flag section at byte 800, not at 792"},
      {"a negative section", [&] { GraPicture p = good; return p.Override(GraField::kDeltasSize, -4).Serialize(); },
       "Not a GRA picture: the header gives a section of -4 bytes"},
      {"a gap before the literals",
       [&] { GraPicture p = good; return p.Override(GraField::kLiteralsOffset, 900).Serialize(); },
       "Not a GRA picture: the header puts the literal section at byte 900, not at 793 right after the delta section"},
      {"2 GB of literals claimed",
       [&] { GraPicture p = good; return p.Override(GraField::kLiteralsSize, 0x7FFFFFF0).Serialize(); },
       "Not a GRA picture: the header gives 2147484425 bytes, more than a GRA file can hold"},
      {"100 MB of literals claimed, 32 there",
       [&] { GraPicture p = good; return p.Override(GraField::kLiteralsSize, 100000000).Serialize(); },
       "The GRA picture ends 99999968 bytes early: the header gives 100000793 bytes, the file has 825"},
      {"3 pixels wide", [] { return Narrow().Serialize(); },
       "The GRA picture is 3 pixels wide: it takes at least 4 to decode"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string gra = Write("broken.gra", c.make());
    // Both ways in must refuse alike. In pieces of 7 the 24-byte header is complete only with the
    // fourth, and the 10-byte file ends during the second.
    for (const char* how : {"load ", "pieces 7 "}) {
      const CommandResult loaded = Client(how + Quote(gra) + " " + Quote(gra + ".ppm"));
      // An exact status, since a crash or a sanitizer stop would also be non-zero.
      EXPECT_EQ(loaded.status, kRefused) << how << loaded.err;
      // gdk_pixbuf_new_from_file puts "Failed to load image ...: " before it.
      const std::string message = std::string(": ") + c.message + "\n";
      // A single line leaves no room for warnings or a sanitizer report beside the message.
      EXPECT_EQ(loaded.errLines(), 1) << how << loaded.err;
      // Compares the end of the output. The size test comes first because the subtraction would
      // wrap around on shorter output, and its strict > also demands some text before the message.
      EXPECT_TRUE(loaded.err.size() > message.size() &&
                  loaded.err.compare(loaded.err.size() - message.size(), message.size(), message) == 0)
          << how << loaded.err;
    }
  }
}

TEST_F(DesktopTest, ThumbnailerMakesPngsOfTheAskedSize) {
  struct Case {
    int width, height;
    std::uint32_t thumbWidth, thumbHeight;
  };
  // The longer side becomes 128 and the other keeps the proportion: 320 x 200 scales by 0.4 to 128
  // x 80, and 96 x 192 by two thirds to 64 x 128.
  for (const Case& c : {Case{320, 200, 128, 80}, Case{96, 192, 64, 128}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string gra = Write("picture.gra", Encoded(c.width, c.height, Pattern::kGradient));
    const std::string png = files_.File("thumbnail.png");
    const CommandResult made = Session().RunSystemProgram("gdk-pixbuf-thumbnailer -s 128 " + Quote(gra) + " " + Quote(png));
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(PngSize(ReadFileBytes(png)), std::make_pair(c.thumbWidth, c.thumbHeight));
  }
  // A broken picture makes no thumbnail and no crash.
  const std::string broken = Write("broken.gra", Cut(AllLiterals(8, 4).Serialize(), 824));
  const CommandResult refused =
      Session().RunSystemProgram("gdk-pixbuf-thumbnailer -s 128 " + Quote(broken) + " " + Quote(broken + ".png"));
  EXPECT_NE(refused.status, 0);
  // The loader's own words must reach the user through a program that knows nothing of GRA.
  EXPECT_NE(refused.err.find("ends 1 byte early"), std::string::npos) << refused.err;
  // A sanitizer stop also ends with a non-zero status, so the status alone could not tell a
  // refusal from a fault in the loader.
  EXPECT_EQ(refused.err.find("Sanitizer"), std::string::npos) << refused.err;
  EXPECT_FALSE(FileExists(broken + ".png"));
}

TEST_F(DesktopTest, FileTypeByNameOutweighsTheOtherGraAndByContentAlone) {
  const Bytes picture = Encoded(64, 40, Pattern::kFlat);
  // The upper-case name checks that the suffix matches without regard to case, and no-suffix
  // leaves only the content to decide.
  for (const std::string name : {"title.gra", "TITLE.GRA", "no-suffix"}) {
    const CommandResult type = Session().RunSystemProgram("xdg-mime query filetype " + Quote(Write(name, picture)));
    EXPECT_EQ(type.status, 0) << name << ": " << type.err;
    EXPECT_EQ(type.out, "image/x-gra\n") << name;
  }
}

}  // namespace
}  // namespace spi::test
