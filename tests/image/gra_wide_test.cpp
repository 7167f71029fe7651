// ostrel's W exports through the module file, each against its A twin: on
// files and folders whose names are beyond the host's code page the W export
// gives what the A export gives on an ASCII copy of the same file, where the
// A export itself cannot even open the name (Windows). Names are tested as
// they are, never through an ANSI form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/image/ostrel_host.h"
#include "tests/support/wide_names.h"

namespace spi::test {
namespace {

// Where a test file lives, in UTF-8: a folder inside the test's own ("" for
// none) and the file's name.
struct NameCase {
  const char* label;
  const char* folder;
  const char* file;
};
const NameCase kNames[] = {
    {"Japanese name", "", "絵はがき.gra"},
    {"Greek name", "", "Εικόνα.GRA"},
    {"Japanese folder, Greek name", "写真", "Φωτογραφία.gra"},
    {"Greek folder, ASCII name", "Φάκελος", "picture.gra"},
    {"name beyond the BMP", "", "\U0001F5BC.gra"},  // a surrogate pair
};

// What the file holds and where the picture starts in it.
struct Content {
  const char* label;
  bool exists;
  std::size_t filler;  // bytes before the picture
  Length offset;       // passed to the export
  bool cut;            // the picture's last byte missing
};

std::vector<Content> Contents() {
  std::vector<Content> contents = {
      {"a picture", true, 0, 0, false},
      {"a picture at offset 37", true, 37, 37, false},
      {"a picture cut short", true, 0, 0, true},
      {"no file", false, 0, 0, false},
  };
  if constexpr (sizeof(Length) == 8)  // a 64-bit host's offset that 32-bit positions cannot reach
    contents.push_back({"offset 2^32 + 37", true, 37, static_cast<Length>((std::uint64_t{1} << 32) + 37), false});
  return contents;
}

Bytes FileBytes(const Content& content) {
  Bytes picture = AllLiterals(24, 16).Serialize();
  if (content.cut) picture.pop_back();
  Bytes file(content.filler, 0xEE);
  file.insert(file.end(), picture.begin(), picture.end());
  return file;
}

// One file under a name beyond the code page and an ASCII copy of it, in a
// fresh folder.
class Twins {
 public:
  Twins(const NameCase& name, const Content& content) {
    const WideString root = WideFromSystem(folder_.path());
    WideString where = root;
    if (*name.folder != '\0') {
      where = JoinPath(root, Wide(name.folder));
      EXPECT_TRUE(MakeFolder(where));
    }
    wide = JoinPath(where, Wide(name.file));
    ascii = folder_.File("ascii-copy.gra");
    if (content.exists) {
      WriteFileBytes(wide, FileBytes(content));
      WriteFileBytes(ascii, FileBytes(content));
    }
  }
  WideString wide;
  std::string ascii;

 private:
  TempFolder folder_;
};

// A host variable's "untouched".
HLOCAL Untouched() { return reinterpret_cast<HLOCAL>(static_cast<ULONG_PTR>(0x5A5A5A50)); }

void ExpectSameBitmap(const Bitmap& w, const Bitmap& a, const std::string& what) {
  EXPECT_EQ(w.result, a.result) << what;
  if (a.result != kSuccess) {
    EXPECT_EQ(w.infoHandle, nullptr) << what;
    EXPECT_EQ(w.pixelHandle, nullptr) << what;
    return;
  }
  EXPECT_EQ(w.infoLocks, a.infoLocks) << what;
  EXPECT_EQ(w.pixelLocks, a.pixelLocks) << what;
  EXPECT_EQ(w.infoSize, a.infoSize) << what;
  EXPECT_EQ(w.pixelSize, a.pixelSize) << what;
  EXPECT_EQ(w.info, a.info) << what;
  EXPECT_EQ(w.pixels, a.pixels) << what;
}

class OstrelWide : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ostrel.loaded()) << OstrelPath(); }

  // A host on this system passes the A export the name's ANSI form, which
  // names no file: the W export is the only way to these files.
  void ExpectTheATwinCannotOpen(const WideString& name, const std::string& what) {
#if defined(_WIN32)
    ASSERT_FALSE(SurvivesAnsi(name)) << what << ": representable in the ANSI code page";
    PictureInfo info{};
    EXPECT_EQ(ostrel.GetPictureInfo(AnsiForm(name).c_str(), 0, kFromFile, &info), kReadError) << what;
    EXPECT_EQ(ostrel.GetPicture(AnsiForm(name).c_str(), 0, kFromFile).result, kReadError) << what;
#else
    (void)name, (void)what;  // natively an A name is UTF-8 and reaches every file
#endif
  }

  Ostrel ostrel;
};

TEST_F(OstrelWide, GetPictureInfoWAndGetPreviewWAnswerAsTheATwinsOnTheAsciiCopy) {
  for (const NameCase& name : kNames)
    for (const Content& content : Contents()) {
      const std::string what = std::string(name.label) + ", " + content.label;
      Twins twins(name, content);
      if (content.exists) ExpectTheATwinCannotOpen(twins.wide, what);

      PictureInfo w, a;
      std::memset(&w, 0xEE, sizeof w);
      std::memset(&a, 0xEE, sizeof a);
      const Result wResult = ostrel.GetPictureInfoW(twins.wide.c_str(), content.offset, kFromFile, &w);
      EXPECT_EQ(wResult, ostrel.GetPictureInfo(twins.ascii.c_str(), content.offset, kFromFile, &a)) << what;
      EXPECT_EQ(std::memcmp(&w, &a, sizeof w), 0) << what << ": the record";

      HLOCAL info = Untouched(), pixels = Untouched();
      EXPECT_EQ(ostrel.GetPreviewW(twins.wide.c_str(), content.offset, kFromFile, &info, &pixels, nullptr, 0),
                kNotImplemented)
          << what;
      EXPECT_EQ(info, Untouched()) << what;
    }
}

TEST_F(OstrelWide, GetPictureWDeliversTheATwinsBitmapWithItsProgress) {
  for (const NameCase& name : kNames)
    for (const Content& content : Contents()) {
      const std::string what = std::string(name.label) + ", " + content.label;
      Twins twins(name, content);
      if (content.exists) ExpectTheATwinCannotOpen(twins.wide, what);

      ProgressRecorder wProgress, aProgress;
      const Bitmap w = ostrel.GetPictureW(twins.wide.c_str(), content.offset, kFromFile, &wProgress);
      const Bitmap a = ostrel.GetPicture(twins.ascii.c_str(), content.offset, kFromFile, &aProgress);
      ExpectSameBitmap(w, a, what);
      EXPECT_EQ(wProgress.calls, aProgress.calls) << what;
      for (HostValue value : wProgress.hostValues) EXPECT_EQ(value, wProgress.value()) << what;
    }
  EXPECT_EQ(ostrel.GetPicture(Twins(kNames[0], Contents()[0]).ascii.c_str(), 0, kFromFile).result, kSuccess)
      << "the comparisons above include a decoded picture";
}

// With memory input the first argument is the data's address, as for A.
TEST_F(OstrelWide, FromMemoryTheFirstArgumentIsTheData) {
  const Bytes picture = EightByFourExample();
  const Bytes cut(picture.begin(), picture.end() - 1);
  for (const Bytes* bytes : {&picture, &cut}) {
    const auto* data = reinterpret_cast<const WideChar*>(bytes->data());
    PictureInfo w, a;
    std::memset(&w, 0xEE, sizeof w);
    std::memset(&a, 0xEE, sizeof a);
    EXPECT_EQ(ostrel.GetPictureInfoW(data, LengthOf(*bytes), kFromMemory, &w),
              ostrel.GetPictureInfo(AsInput(*bytes), LengthOf(*bytes), kFromMemory, &a));
    EXPECT_EQ(std::memcmp(&w, &a, sizeof w), 0);
    ProgressRecorder wProgress, aProgress;
    ExpectSameBitmap(ostrel.GetPictureW(data, LengthOf(*bytes), kFromMemory, &wProgress),
                     ostrel.GetPicture(AsInput(*bytes), LengthOf(*bytes), kFromMemory, &aProgress),
                     bytes == &picture ? "the 8 x 4 example" : "cut short");
    EXPECT_EQ(wProgress.calls, aProgress.calls);
  }
  EXPECT_EQ(
      ostrel.GetPictureW(reinterpret_cast<const WideChar*>(picture.data()), LengthOf(picture), kFromMemory).pixels,
      kEightByFourPixels);
}

// The suffix test runs on the UTF-16 name itself: ASCII letters fold, and
// nothing else stands for them, not the fullwidth forms and not a letter
// with a mark (whose ANSI form may well be the plain letter).
TEST_F(OstrelWide, IsSupportedWTestsTheSuffixOfTheWideName) {
  Bytes head(kHeadSize, 0);
  const Bytes picture = EightByFourExample();
  std::memcpy(head.data(), picture.data(), picture.size());
  const Bytes zeros(kHeadSize, 0);
  struct Case {
    const char* name;  // UTF-8
    int expected;      // with a picture in the head
  };
  const Case cases[] = {
      {"picture.gra", 1},
      {"PICTURE.GRA", 1},
      {"p.GrA", 1},
      {"C:\\pictures\\cg01.gra", 1},
      {"絵はがき.gra", 1},
      {"C:\\写真\\Εικόνα.GRA", 1},
      {".gra", 0},
      {"picture.gra ", 0},
      {"picturegra", 0},
      {"picture.gr", 0},
      {"picture.gra.png", 0},
      {"", 0},
      {"x.ＧＲＡ", 0},
      {"x.gｒa", 0},
      {"x.grā", 0},
      {"x.grá", 0},
      {"x.gra\u0301", 0},
      {"x.\u0147ra", 0},  // U+0147: its low byte is 'G'
  };
  for (const Case& c : cases) {
    const WideString name = Wide(c.name);
    EXPECT_EQ(ostrel.IsSupportedW(name.c_str(), head), c.expected) << c.name;
    EXPECT_EQ(ostrel.IsSupportedW(name.c_str(), zeros), 0) << c.name << ": no picture in the head";
    bool ascii = true;
    for (const char* p = c.name; *p; ++p) ascii = ascii && static_cast<unsigned char>(*p) < 0x80;
    if (ascii) {
      EXPECT_EQ(ostrel.IsSupported(c.name, head), c.expected) << c.name << ": the A twin";
    }
  }
  EXPECT_EQ(ostrel.IsSupportedW(nullptr, head), 0) << "no name at all";
}

#if SPI_FAULT_INJECTION
// Natively a W name goes to the system as UTF-8; a name that is not UTF-16
// at all has no such form and names no file.
TEST_F(OstrelWide, AnUnpairedSurrogateNamesNoFile) {
  TempFolder folder;
  WriteFileBytes(folder.File("picture.gra"), EightByFourExample());
  const WideString root = WideFromSystem(folder.path());
  for (const WideString& tail : {WideString{0xD800}, WideString{0xDC00}, WideString{0xDBFF, u'x'}}) {
    PlatformScope scope;
    const WideString name = JoinPath(root, tail + Wide(".gra"));
    PictureInfo info{};
    EXPECT_EQ(ostrel.GetPictureInfoW(name.c_str(), 0, kFromFile, &info), kReadError);
    const Bitmap bitmap = ostrel.GetPictureW(name.c_str(), 0, kFromFile);
    EXPECT_EQ(bitmap.result, kReadError);
    EXPECT_EQ(bitmap.infoHandle, nullptr);
    EXPECT_EQ(PlatformCallCount(kCallCreateFileW), 2u);
    EXPECT_EQ(PlatformCallCount(kCallCreateFileA), 0u) << "never through an 8-bit form";
  }
}
#endif

}  // namespace
}  // namespace spi::test
