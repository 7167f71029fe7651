// Makes a sample GRA picture and a sample LOW archive from built-in patterns,
// with the authoring library, so that the demo needs no input files.
//
//   make_samples FOLDER   writes FOLDER/sample.gra and FOLDER/sample.low
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/gra_encoder.h"
#include "authoring/low_packer.h"
#include "authoring/patterns.h"

namespace fs = std::filesystem;
using namespace spi::authoring;

namespace {

// A file that could not be opened, for instance because its folder is not there, leaves the stream
// failed; the write then does nothing and the result is false.
bool Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// An encoding failure is printed here but not returned as such: the caller receives whatever bytes
// the encoder left, and main tests title for being empty.
std::vector<std::uint8_t> Picture(Pattern pattern, int width, int height) {
  EncodedGra encoded = EncodeGra(width, height, PatternPixels(pattern, width, height, 2026), PatternPalette());
  if (!encoded.ok) std::fprintf(stderr, "make_samples: %s\n", encoded.error.c_str());
  return encoded.bytes;
}

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

int main(int argc, char** argv) {
  const char* kUsage = "usage: make_samples FOLDER\n\nWrites FOLDER/sample.gra and FOLDER/sample.low, made from built-in patterns.\n";
  // Asking for help prints to stdout and, through the comma operator, returns 0; wrong arguments
  // print the same text to stderr and return 2.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return std::fputs(kUsage, stdout), 0;
  // A leading dash is refused so that a mistyped option does not become a folder name. A folder
  // that really begins with one can be given as ./-name.
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const fs::path folder = argv[1];
  std::error_code error;
  // With the error argument this call reports failure without throwing. The value is not looked
  // at, since a folder that is not there makes Write fail below.
  fs::create_directories(folder, error);

  // Kept in a variable because it is used twice: sample.gra and the archive's TITLE.GRA entry hold
  // the same bytes.
  const std::vector<std::uint8_t> title = Picture(Pattern::kScene, 320, 200);
  PackedLow archive = PackLow({
      {"TITLE.GRA", title},
      {"STROKES.GRA", Picture(Pattern::kStrokes, 160, 100)},
      {"README.TXT", Text("A sample archive made by make_samples.\n")},
      {"SCRIPT.DAT", Text("scene 1\nfade in\nshow TITLE.GRA\n")},
  });
  if (title.empty() || !archive.ok) {
    std::fprintf(stderr, "make_samples: %s\n", archive.error.c_str());
    return 1;
  }
  if (!Write(folder / "sample.gra", title) || !Write(folder / "sample.low", archive.bytes)) {
    std::fprintf(stderr, "make_samples: cannot write into %s\n", folder.string().c_str());
    return 1;
  }
  std::printf("%s\n%s\n", (folder / "sample.gra").string().c_str(), (folder / "sample.low").string().c_str());
  return 0;
}
