// spi gallery on every target, looked at in a real browser (headless
// Chromium): every picture loads at its own size, every name shows as the
// text it is, #filter= hides what it should, and the page and its PNGs are
// all that is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>

#include "authoring/gra_encoder.h"
#include "authoring/low_writer.h"
#include "authoring/patterns.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/tools/png_read.h"
#include "tests/tools/run_command.h"

namespace spi::test {
namespace {

namespace fs = std::filesystem;
using authoring::LowWriter;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes Picture(int width, int height, int seed) {
  return PatternPicture(width, height, authoring::Pattern::kScene, static_cast<std::uint32_t>(seed));
}

// Headless Chromium on a file of the page: the DOM once its script has run
// and its pictures have loaded, or a screenshot.
std::string Chromium(const std::string& url, const std::string& screenshot = "") {
  TempFolder profile, scratch;
  std::string line = "chromium --headless --disable-gpu --no-first-run --disable-background-networking "
                     "--disable-component-update --disable-sync --window-size=1200,4000 --virtual-time-budget=5000 "
                     "--user-data-dir=" + Quote(profile.path());
  if (geteuid() == 0) line += " --no-sandbox";  // Chromium refuses to start as root otherwise
  line += screenshot.empty() ? " --dump-dom" : " --screenshot=" + Quote(screenshot);
  line += " " + Quote(url) + " >" + Quote(scratch.File("dom")) + " 2>/dev/null";
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  const Bytes dom = ReadFileBytes(scratch.File("dom"));
  return std::string(dom.begin(), dom.end());
}

std::string FileUrl(const std::string& path, const std::string& fragment = "") {
  std::string url = "file://";
  for (unsigned char c : fs::absolute(path).string()) {
    static const char kHex[] = "0123456789ABCDEF";
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_') url += static_cast<char>(c);
    else url += std::string("%") + kHex[c >> 4] + kHex[c & 15];
  }
  return url + fragment;
}

// The pictures of a dumped page: each figure's name and its image's
// data-loaded mark (empty when it never loaded), and whether it is hidden.
struct Shown {
  std::string loaded;
  bool hidden = false;
};
std::map<std::string, Shown> Figures(const std::string& dom) {
  std::map<std::string, Shown> figures;
  const std::regex figure("<figure class=\"item\" data-name=\"([^\"]*)\"( hidden=\"\")?>.*?</figure>");
  const std::regex loaded("data-loaded=\"([0-9]+)\"");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), figure); it != std::sregex_iterator(); ++it) {
    Shown shown;
    shown.hidden = (*it)[2].matched;
    std::smatch mark;
    const std::string text = it->str();
    if (std::regex_search(text, mark, loaded)) shown.loaded = mark[1];
    figures[(*it)[1]] = shown;
  }
  return figures;
}

TEST(SpiGallery, ABrowserShowsEveryPictureAndEveryNameAsText) {
  TempFolder inputs, scratch;
  Bytes broken = Picture(32, 16, 9);
  broken.resize(broken.size() - 1);  // a byte short: the module refuses it
  LowWriter archive;
  archive.Add("A&B.GRA", Picture(64, 40, 1))
      .Add("C#1.GRA", Picture(32, 16, 2))
      .Add("50%.GRA", Picture(48, 32, 3))
      .Add("IT'S.GRA", Picture(128, 8, 4))
      .Add("READ.ME", Bytes{'h', 'i'})
      .Add("BAD.GRA", broken);
  WriteFileBytes(inputs.File("game.low"), archive.Build());
  WriteFileBytes(inputs.File("title.gra"), Picture(320, 200, 5));
  const std::string fake = "FAKE\nx<y>.txt\nq\"q.txt";  // names the test plug-in reports as they are
  WriteFileBytes(inputs.File("names.fak"), Bytes(fake.begin(), fake.end()));
  // The test plug-in beside the real ones, in a folder of the test's own.
  for (const SpiProgram& p : AllSpiPrograms()) {
    const std::string plugins = (fs::path(scratch.path()) / p.label / "plugins").string();
    fs::create_directories(plugins);
    for (const auto& entry : fs::directory_iterator(p.BuildFolder()))
      if (entry.path().extension() == ".so" || entry.path().extension() == ".spi" || entry.path().extension() == ".sph")
        fs::copy_file(entry.path(), fs::path(plugins) / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(fs::path(p.BuildFolder()) / "fake-plugin"))
      fs::copy_file(entry.path(), fs::path(plugins) / entry.path().filename());

    const std::string gallery = (fs::path(scratch.path()) / p.label / "gallery").string();
    auto r = p.Run({"--plugins", plugins, "gallery", "-o", gallery, inputs.File("game.low"), inputs.File("title.gra"),
                    inputs.File("names.fak")});
    EXPECT_EQ(r.status, 1) << p.label << ": the broken picture fails the run: " << r.err;
    EXPECT_EQ(r.errLines(), 1) << p.label << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, "BAD.GRA")) << p.label << ": " << r.err;
    // A refused picture given as a file is named once, as a file.
    WriteFileBytes(inputs.File("short.gra"), broken);
    r = p.Run({"gallery", "-o", gallery + "-short", inputs.File("short.gra")});
    EXPECT_EQ(r.status, 1) << p.label << ": " << r.err;
    EXPECT_EQ(r.errLines(), 1) << p.label << ": " << r.err;
    EXPECT_EQ(r.err.find("short.gra"), r.err.rfind("short.gra")) << p.label << ": " << r.err;

    // The page and one PNG per picture, in a folder per input; nothing else.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(gallery))
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), gallery).string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"game.low/50%.GRA.png", "game.low/A&B.GRA.png", "game.low/C#1.GRA.png",
                                               "game.low/IT'S.GRA.png", "index.html", "title.gra/title.png"}))
        << p.label;
    PalettePng png = ReadPalettePng((fs::path(gallery) / "game.low" / "IT'S.GRA.png").string());
    EXPECT_TRUE(png.ok && png.width == 128 && png.height == 8) << p.label;

    const std::string dom = Chromium(FileUrl((fs::path(gallery) / "index.html").string()));
    const std::map<std::string, Shown> figures = Figures(dom);
    const std::map<std::string, std::string> widths = {
        {"A&amp;B.GRA", "64"}, {"C#1.GRA", "32"}, {"50%.GRA", "48"}, {"IT'S.GRA", "128"}, {"title.gra", "320"}};
    ASSERT_EQ(figures.size(), widths.size()) << p.label << ": " << dom.substr(0, 2000);
    for (const auto& [name, width] : widths) {
      ASSERT_EQ(figures.count(name), 1u) << p.label << ": " << name;
      EXPECT_EQ(figures.at(name).loaded, width) << p.label << ": " << name << " loaded at its own width";
      EXPECT_FALSE(figures.at(name).hidden) << p.label << ": " << name;
    }
    // Every name is text, the test plug-in's included, and so is the reason
    // a picture is not shown.
    for (const char* text : {">READ.ME<", ">x&lt;y&gt;.txt<", ">q\"q.txt<", ">BAD.GRA<", "not shown: not recognised"})
      EXPECT_TRUE(Contains(dom, text)) << p.label << ": " << text;
    EXPECT_FALSE(Contains(dom, "<y>")) << p.label << ": no name becomes markup";

    // A filter from the address: only what holds it stays.
    const std::map<std::string, Shown> filtered =
        Figures(Chromium(FileUrl((fs::path(gallery) / "index.html").string(), "#filter=50%25")));
    for (const auto& [name, shown] : filtered)
      EXPECT_EQ(shown.hidden, name != "50%.GRA") << p.label << ": " << name << " with #filter=50%";
    const std::string screenshot = (fs::path(scratch.path()) / p.label / "page.png").string();
    Chromium(FileUrl((fs::path(gallery) / "index.html").string()), screenshot);
    EXPECT_GT(fs::file_size(screenshot), 1000u) << p.label;
  }
}

}  // namespace
}  // namespace spi::test
