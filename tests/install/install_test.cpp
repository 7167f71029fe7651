// The install step as the README gives it: cmake --install of this build into
// a prefix, and then, from another folder, the installed spi with its modules
// and the desktop's loader, file type and thumbnailer as a user sets them up.
#include <gtest/gtest.h>

#include <filesystem>

#include "authoring/gra_encoder.h"
#include "authoring/patterns.h"
#include "tests/desktop/desktop_session.h"
#include "tests/support/files.h"

namespace spi::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), root).string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(InstallTest, InstalledTreeWorksWhereverItIsPut) {
  TempFolder scratch, elsewhere;
  const CommandResult installed = RunShell(Quote(SPI_CMAKE) + " --install " + Quote(SPI_BUILD_FOLDER) +
                                           " --prefix " + Quote(scratch.File("first")));
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  // Moved after installing: every run path is relative to its file.
  const fs::path prefix = scratch.File("moved");
  fs::rename(scratch.File("first"), prefix);
  const std::string loaders = "lib/gdk-pixbuf-2.0/" SPI_PIXBUF_BINARY_VERSION "/loaders";
  EXPECT_EQ(FilesUnder(prefix), (std::vector<std::string>{
                                    "bin/spi",
                                    loaders + "/libpixbufloader-gra.so",
                                    "lib/ostrel-vanrik/libspi_kernel32.so",
                                    "lib/ostrel-vanrik/ostrel.so",
                                    "lib/ostrel-vanrik/vanrik.so",
                                    "share/mime/packages/ostrel-vanrik.xml",
                                    "share/thumbnailers/ostrel-vanrik.thumbnailer",
                                }));

  const std::string spi = Quote((prefix / "bin" / "spi").string());
  const CommandResult plugins = RunShell("env -u LD_LIBRARY_PATH " + spi + " plugins", elsewhere.path());
  EXPECT_EQ(plugins.status, 0) << plugins.err;
  for (const char* module : {"ostrel.so", "vanrik.so"})
    EXPECT_NE(plugins.out.find((prefix / "lib" / "ostrel-vanrik" / module).string() + "\n"), std::string::npos)
        << plugins.out;

  const auto picture = authoring::EncodeGra(64, 40, authoring::PatternPixels(authoring::Pattern::kStrokes, 64, 40, 3),
                                            authoring::PatternPalette());
  WriteFileBytes(elsewhere.File("x.gra"), picture.bytes);
  const CommandResult info = RunShell(spi + " info x.gra", elsewhere.path());
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("64 x 40"), std::string::npos) << info.out;

  // The desktop: the user's loaders.cache beside the installed loader, the
  // file type database under the prefix's share/.
  const DesktopSession session((prefix / loaders / "libpixbufloader-gra.so").string(),
                               (prefix / loaders).parent_path().string() + "/loaders.cache",
                               (prefix / "share").string());
  ASSERT_EQ(session.problem(), "");
  const CommandResult type = session.RunSystemProgram("xdg-mime query filetype x.gra", elsewhere.path());
  EXPECT_EQ(type.out, "image/x-gra\n") << type.err;
  const Bytes entry = ReadFileBytes((prefix / "share/thumbnailers/ostrel-vanrik.thumbnailer").string());
  const std::string text(entry.begin(), entry.end());
  EXPECT_NE(text.find("\nExec=gdk-pixbuf-thumbnailer -s %s %u %o\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMimeType=image/x-gra;\n"), std::string::npos) << text;
  const CommandResult thumbnail = session.RunSystemProgram("gdk-pixbuf-thumbnailer -s 32 x.gra x.png", elsewhere.path());
  EXPECT_EQ(thumbnail.status, 0) << thumbnail.err;
  EXPECT_EQ(PngSize(ReadFileBytes(elsewhere.File("x.png"))), std::make_pair(32u, 20u));
}

}  // namespace
}  // namespace spi::test
