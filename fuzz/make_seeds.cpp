// Writes the seed corpus of every fuzz target: well-formed pictures and
// archives made with the authoring library, and a few hand-made malformed
// ones around the format's edges.
//
//   make_seeds CORPUS_FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/gra_encoder.h"
#include "authoring/gra_writer.h"
#include "authoring/low_packer.h"
#include "authoring/patterns.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace spi::authoring;

namespace {

void Write(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Prefixed(std::initializer_list<std::uint8_t> prefix, const Bytes& body) {
  Bytes out(prefix);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Picture(Pattern pattern, int width, int height) {
  return EncodeGra(width, height, PatternPixels(pattern, width, height, 3), PatternPalette()).bytes;
}

// A header whose sums agree with a data size, for sizes the encoder refuses.
Bytes RawPicture(int width, int height, std::uint32_t deltas, std::uint32_t literals) {
  GraPicture picture;
  picture.width = static_cast<std::int16_t>(width);
  picture.height = static_cast<std::int16_t>(height);
  picture.palette.assign(spi::kGraPaletteSize, 0x11);
  picture.flags.assign(spi::GraFlagsSize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)), 0x11);
  picture.deltas.assign(deltas, 0x11);
  picture.literals.assign(literals, 0x11);
  return picture.Serialize();
}

Bytes Archive(const std::vector<PackEntry>& entries) { return PackLow(entries).bytes; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_FOLDER\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  const std::vector<std::pair<std::string, Bytes>> pictures = {
      {"flat-8x4", Picture(Pattern::kFlat, 8, 4)},
      {"scene-64x40", Picture(Pattern::kScene, 64, 40)},
      {"strokes-32x16", Picture(Pattern::kStrokes, 32, 16)},
      {"noise-16x8", Picture(Pattern::kNoise, 16, 8)},
      {"width-5", RawPicture(5, 32, 2, 40)},
      {"width-3", RawPicture(3, 32, 1, 20)},
      {"pixels-not-32-100x75", RawPicture(100, 75, 30, 200)},
      {"short-sections-16x16", RawPicture(16, 16, 0, 2)},
  };
  const Bytes example = Archive({{"A.TXT", Bytes(5, 'a')}, {"B.DAT", Bytes(40, 'b')}, {"C.BIN", Bytes(70, 'c')}});
  const std::vector<std::pair<std::string, Bytes>> archives = {
      {"three", example},
      {"names", Archive({{"ABCDEFGHIJKL.TXT", {1}}, {".A", {2}}, {"A.", {3}}, {"A B.C", {4}}})},
      {"duplicates", Archive({{"X.Y", {1, 2}}, {"x.y", {3}}, {"X.Y", {4}}})},
      {"picture-inside", Archive({{"PIC.GRA", Picture(Pattern::kFlat, 8, 4)}, {"TXT.TXT", {'t'}}})},
      {"devices", Archive({{"CON.TXT", {1}}, {"nul.", {2}}, {"COM1 .X", {3}}})},
  };

  for (const auto& [name, picture] : pictures) {
    Write(corpus / "picture", name + "-no-callback", Prefixed({255}, picture));
    Write(corpus / "picture", name + "-callback", Prefixed({0}, picture));
    Write(corpus / "picture", name + "-abort-3", Prefixed({3}, picture));
    Write(corpus / "is_supported", name, picture);
  }
  for (const auto& [name, archive] : archives) {
    Write(corpus / "is_supported", name, archive);
    Write(corpus / "archive", name + "-b.dat", Prefixed({0x80, 5, 'b', '.', 'd', 'a', 't'}, archive));
    Write(corpus / "archive", name + "-no-name", Prefixed({0, 255}, archive));
    for (int entry : {0, 1, 2})
      for (int output : {0, 1, 6, 255})
        Write(corpus / "get_file", name + "-" + std::to_string(entry) + "-" + std::to_string(output),
              Prefixed({static_cast<std::uint8_t>(entry), static_cast<std::uint8_t>(output)}, archive));
  }
  std::printf("seeds written to %s\n", corpus.string().c_str());
  return 0;
}
