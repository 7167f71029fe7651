// Writes the seed inputs of every fuzz target, and their dictionaries:
// well-formed pictures and archives made with the authoring library, a few
// hand-made malformed ones around the formats' edges, and the control bytes
// of each target (see the comment at the top of each fuzz_*.cpp) set to
// reach each of its options once.
//
//   make_seeds SEED_FOLDER [DICTIONARY_FOLDER]
//
// The build runs it into its own folder, so that the seeds and dictionaries
// that depend on the walker's piece size (kLowEntriesPerPiece) follow it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/low_directory.h"
#include "authoring/gra_encoder.h"
#include "authoring/gra_writer.h"
#include "authoring/low_packer.h"
#include "authoring/low_writer.h"
#include "authoring/patterns.h"
#include "common/little_endian.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace spi::authoring;

namespace {

void Write(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Prefixed(const Bytes& prefix, const Bytes& body) {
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

// A picture of one code byte in every group but the first rows' (literals
// there, so that the copies have something to copy): whole flag bytes of
// one code byte, which the fast loop writes as one run.
Bytes OneCode(int width, int height, std::uint8_t code) {
  const std::size_t groups = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / spi::kGraPixelsPerGroup;
  const std::size_t firstRows = 2 * spi::GraPairDistance(15, spi::GraRowMemorySize(static_cast<std::uint32_t>(width)));
  Bytes codes(groups, code);
  for (std::size_t g = 0; g < groups && g * spi::kGraPixelsPerGroup < firstRows; ++g) codes[g] = 0x00;
  Bytes literals(LiteralBytesFor(codes));
  for (std::size_t i = 0; i < literals.size(); ++i) literals[i] = static_cast<std::uint8_t>(i * 37 + 5);
  return PictureFromCodes(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), codes, literals)
      .Serialize();
}

Bytes Archive(const std::vector<PackEntry>& entries) { return PackLow(entries).bytes; }

// An archive of `count` numbered entries of `size` bytes, every byte there.
Bytes Numbered(std::size_t count, std::int32_t size) { return LowWriter().AddNumbered(count, size).Build(); }

// The same directory from a few bytes: the count and one entry, grown by
// the archive targets' control bytes (fuzz/low_oracle.h).
Bytes GrowBytes(std::uint8_t kept, std::uint8_t size, std::uint16_t broken = 0xFFFF, std::uint8_t how = 0) {
  return {static_cast<std::uint8_t>(kept << 1 | 1), size, static_cast<std::uint8_t>(broken), static_cast<std::uint8_t>(broken >> 8), how, 1};
}
const Bytes kNoGrowth(6, 0);

Bytes CountOnly(std::uint32_t count) {
  Bytes bytes(4);
  spi::WriteLe32(bytes.data(), count);
  return bytes;
}

void WriteDictionary(const fs::path& file, const std::vector<Bytes>& words) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::trunc);
  for (const Bytes& word : words) {
    out << '"';
    for (std::uint8_t b : word) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      out << escaped;
    }
    out << "\"\n";
  }
}

Bytes Le32(std::uint32_t value) { return CountOnly(value); }
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_seeds SEED_FOLDER [DICTIONARY_FOLDER]\n");
    return 2;
  }
  const fs::path seeds = argv[1];
  const std::uint32_t piece = spi::kLowEntriesPerPiece;

  // Pictures: the encoder's, sizes it refuses, tiny pictures with long
  // sections, and runs of each of the fast loop's whole-run code bytes
  // (width 8: the smallest row memory it runs on; 12: row memory 3, which it
  // leaves to the checked loop; 96: a row memory of whole flag bytes).
  std::vector<std::pair<std::string, Bytes>> pictures = {
      {"flat-8x4", Picture(Pattern::kFlat, 8, 4)},
      {"scene-64x40", Picture(Pattern::kScene, 64, 40)},
      {"strokes-32x16", Picture(Pattern::kStrokes, 32, 16)},
      {"noise-16x8", Picture(Pattern::kNoise, 16, 8)},
      {"gradient-100x32", Picture(Pattern::kGradient, 100, 32)},
      {"width-5", RawPicture(5, 32, 2, 40)},
      {"width-3", RawPicture(3, 32, 1, 20)},
      {"width-1-height-1", RawPicture(1, 1, 0, 1)},
      {"pixels-not-32-100x75", RawPicture(100, 75, 30, 200)},
      {"short-sections-16x16", RawPicture(16, 16, 0, 2)},
      {"tiny-long-sections-4x1", RawPicture(4, 1, 300, 3000)},
      {"large-short-sections-512x128", RawPicture(512, 128, 3, 5)},
  };
  for (int code : {0x00, 0x11, 0x12, 0x21, 0x22, 0x33, 0x44, 0xFF, 0x34, 0x9C, 0x3F, 0x10}) {
    char name[32];
    for (int width : {8, 12, 96}) {
      std::snprintf(name, sizeof name, "code-%02X-%dx64", code, width);
      pictures.emplace_back(name, OneCode(width, 64, static_cast<std::uint8_t>(code)));
    }
  }
  // Each rule of the header broken once: a field one off, and a data size
  // that the sections do not end (a byte after them, one short).
  {
    GraPicture base;
    base.width = 8;
    base.height = 4;
    base.flags.assign(1, 0);
    base.literals.assign(32, 7);
    const GraField fields[] = {GraField::kWidth,      GraField::kHeight,         GraField::kFlagsOffset, GraField::kDeltasOffset,
                               GraField::kDeltasSize, GraField::kLiteralsOffset, GraField::kLiteralsSize};
    for (int i = 0; i < 7; ++i)
      for (int change : {-1, 1, -0x40000000}) {
        GraPicture broken = base;
        broken.Override(fields[i], base.Field(fields[i]) + change);
        pictures.emplace_back("field-" + std::to_string(i) + "-" + std::to_string(change), broken.Serialize());
      }
    GraPicture longer = base;
    longer.trailer.assign(1, 0);
    pictures.emplace_back("byte-after-the-literals", longer.Serialize());
    Bytes shorter = base.Serialize();
    shorter.pop_back();
    pictures.emplace_back("one-byte-short", shorter);
  }
  for (const auto& [name, picture] : pictures) {
    Write(seeds / "picture", name + "-memory", Prefixed({0, 0, 0}, picture));
    Write(seeds / "decode", name + "-stops", Prefixed({static_cast<std::uint8_t>(name.size()), 0x5A, 0x11, 0x2D}, picture));
  }
  const Bytes example = Picture(Pattern::kScene, 64, 40);
  // Every way of handing a picture over, and the progress callback's choices.
  for (int mode = 0; mode < 8; ++mode)
    for (int padding : {0, 1, 100, 255})
      Write(seeds / "picture", "scene-mode-" + std::to_string(mode) + "-" + std::to_string(padding),
            Prefixed({0, static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(padding)}, example));
  for (int abort : {1, 2, 17, 33, 34, 255})
    Write(seeds / "picture", "scene-abort-" + std::to_string(abort), Prefixed({static_cast<std::uint8_t>(abort), 0, 0}, example));
  Write(seeds / "picture", "tiny-abort-3", Prefixed({3, 0, 0}, RawPicture(4, 2, 0, 4)));

  for (int width : {1, 4, 7, 64, 512}) {
    for (int height : {1, 3, 32}) {
      const std::string size = std::to_string(width) + "x" + std::to_string(height);
      for (int how : {0, 1, 2, 0x41})
        Write(seeds / "round_trip", size + "-" + std::to_string(how),
              Prefixed({static_cast<std::uint8_t>(width - 1), static_cast<std::uint8_t>(height - 1), static_cast<std::uint8_t>(how)},
                       Bytes(800 + static_cast<std::size_t>(width) * 4, static_cast<std::uint8_t>(width))));
    }
  }

  // Archives: small ones of each name form, and directories of one, two and
  // three of the walker's pieces, one entry short of each and one past.
  std::vector<std::pair<std::string, Bytes>> archives = {
      {"three", Archive({{"A.TXT", Bytes(5, 'a')}, {"B.DAT", Bytes(40, 'b')}, {"C.BIN", Bytes(70, 'c')}})},
      {"names", Archive({{"ABCDEFGHIJKL.TXT", {1}}, {".A", {2}}, {"A.", {3}}, {"A B.C", {4}}})},
      {"duplicates", Archive({{"X.Y", {1, 2}}, {"x.y", {3}}, {"X.Y", {4}}})},
      {"picture-inside", Archive({{"PIC.GRA", Picture(Pattern::kFlat, 8, 4)}, {"TXT.TXT", {'t'}}})},
      {"devices", Archive({{"CON.TXT", {1}}, {"nul.", {2}}, {"COM1 .X", {3}}, {"lpt9.a", {4}}, {"CONOUT$.", {5}},
                           {"conin$.x", {6}}, {"AUX.", {7}}, {"PRN.B", {8}}, {"COM0.", {9}}, {"LPT0 .Z", {10}}})},
      {"dot", Archive({{".", {1, 2, 3}}, {"A.B", {4}}})},
      // Stems of device names' lengths that are none: each test of the rule
      // fails once.
      {"near-devices", Archive({{"CONX.A", {1}}, {"ABC!.X", {2}}, {"ABCD.X", {3}}, {"COMX.Y", {4}}, {"LPTA.B", {5}},
                                {"XYZ1.C", {6}}, {"LXT1.D", {7}}, {"CXM1.E", {8}}, {"COX1.F", {9}}, {"LPX1.G", {10}},
                                {"~ON.H", {11}}, {"{UX.I", {12}}, {"CONOUT.J", {13}}, {"CO.K", {14}}})},
      {"sixteen", LowWriter().Add("ABCDEFGHIJKLMN.P", 3).Add("0123456789ABCDE.", 40).Build()},
      {"short-data", LowWriter().Add("A.B", 10).AddSized("C.D", 100, {1, 2, 3}).Build()},
      {"last-end", LowWriter().Add("A.B", 4).AddSized("C.D", 0x7FFFFFFF).AddSized("E.F", 0x7FFFFFE1).Build()},
      {"past-last-end", LowWriter().Add("A.B", 4).AddSized("C.D", 0x7FFFFFFF).AddSized("E.F", 0x7FFFFFF0).Build()},
      {"size-0", LowWriter().Add("A.B", 4).AddSized("C.D", 0).Build()},
      {"count-0", CountOnly(0)},
      {"count-65535", CountOnly(65535)},
      {"count-65536", CountOnly(65536)},
  };
  for (std::uint32_t pieces = 1; pieces <= 3; ++pieces)
    for (int off : {-1, 0, 1}) {
      const std::uint32_t count = pieces * piece + static_cast<std::uint32_t>(off);
      archives.emplace_back("entries-" + std::to_string(count), Numbered(count, 3));
    }
  for (const auto& [name, archive] : archives) {
    Write(seeds / "is_supported", name, Prefixed({0, 3, 0, 0, 1, 80}, archive));
    Write(seeds / "archive", name + "-b.dat", Prefixed(Prefixed({0, 0, 0x80, 5, 0}, kNoGrowth), Prefixed(Text("b.dat"), archive)));
    Write(seeds / "archive", name + "-no-name", Prefixed(Prefixed({2, 0, 1, 0, 0}, kNoGrowth), archive));
    Write(seeds / "archive", name + "-last", Prefixed(Prefixed({0, 0, 0x86, 0xFF, 0xFF}, kNoGrowth), archive));
    for (int entry : {0, 1, 2})
      for (int output : {0, 1, 2})
        Write(seeds / "get_file", name + "-" + std::to_string(entry) + "-" + std::to_string(output),
              Prefixed(Prefixed({static_cast<std::uint8_t>(entry), 0, 0, static_cast<std::uint8_t>(output), 0, 0}, kNoGrowth), archive));
  }

  // Grown directories: the count and one entry in the input, the rest
  // generated; each piece boundary, an entry made invalid in the last piece,
  // positions that run past 0xFFFFFFFF, and lookups far into the list.
  const Bytes oneEntry = LowWriter().Add("FIRST.ONE", 2).SetCount(1).Build();
  for (std::uint32_t count : {piece - 1, piece, piece + 1, 2 * piece - 1, 2 * piece, 2 * piece + 1, 3 * piece - 1,
                              3 * piece, 3 * piece + 1, static_cast<std::uint32_t>(spi::kLowMaxCount)}) {
    Bytes grown = oneEntry;
    spi::WriteLe32(grown.data(), count);
    const std::string c = std::to_string(count);
    const std::uint16_t last = static_cast<std::uint16_t>(count - 2);
    Write(seeds / "archive", "grown-" + c, Prefixed(Prefixed({2, 0, 2, static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(last >> 8)}, GrowBytes(1, 7)), grown));
    Write(seeds / "archive", "grown-" + c + "-case", Prefixed(Prefixed({2, 0, 0x86, static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(last >> 8)}, GrowBytes(1, 7)), grown));
    Write(seeds / "archive", "grown-" + c + "-broken-last", Prefixed(Prefixed({0, 0, 1, 0, 0}, GrowBytes(1, 7, last, static_cast<std::uint8_t>(count % 7))), grown));
    Write(seeds / "archive", "grown-" + c + "-past-end", Prefixed(Prefixed({0, 0, 1, 0, 0}, GrowBytes(1, 0x80 | 0x7F)), grown));
    Write(seeds / "get_file", "grown-" + c + "-last", Prefixed(Prefixed({static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(last >> 8), 0, 1, 0, 0}, GrowBytes(1, 40)), grown));
    Write(seeds / "faults", "grown-" + c, Prefixed(Prefixed({5, 3, 0, 0, 0}, GrowBytes(1, 7)), grown));
  }
  // GetFile: every input, output and folder choice, and the progress calls.
  const Bytes archive = archives.front().second;
  for (int given = 0; given < 8; ++given)
    for (int output : {0, 1, 2, 7, 8, 9})
      Write(seeds / "get_file", "given-" + std::to_string(given) + "-output-" + std::to_string(output),
            Prefixed(Prefixed({1, 0x80, static_cast<std::uint8_t>(given), static_cast<std::uint8_t>(output), 0, 0}, kNoGrowth), archive));
  for (int folder = 0; folder < 11; ++folder)
    Write(seeds / "get_file", "folder-" + std::to_string(folder), Prefixed(Prefixed({1, 0, 0, 0, static_cast<std::uint8_t>(folder), 0}, kNoGrowth), archive));
  for (int abort : {1, 6, 32, 33, 34, 255})
    Write(seeds / "get_file", "abort-" + std::to_string(abort), Prefixed(Prefixed({1, 0, 0, 1, 0, static_cast<std::uint8_t>(abort)}, kNoGrowth), archive));
  for (std::size_t which : {4, 6})  // devices, near-devices
    for (std::uint8_t entry = 0; entry < 14; ++entry)
      Write(seeds / "get_file", archives[which].first + "-" + std::to_string(entry),
            Prefixed(Prefixed({entry, 0, 0, 0, 0, 0}, kNoGrowth), archives[which].second));
  for (int top : {0x40, 0xC0, 0xC1, 0xC2})
    Write(seeds / "get_file", "memory-length-" + std::to_string(top), Prefixed(Prefixed({5, static_cast<std::uint8_t>(top), 7, 1, 0, 0}, kNoGrowth), archive));

  // IsSupported: heads and handles of both formats, every name.
  for (int name = 0; name < 16; ++name)
    for (int way = 0; way < 3; ++way) {
      const std::string suffix = std::to_string(name) + "-" + std::to_string(way);
      const Bytes named = name == 14 ? Text("a.gra") : Bytes();
      const auto control = [&](std::uint8_t index, std::uint8_t length) {
        return Bytes{static_cast<std::uint8_t>(way), static_cast<std::uint8_t>(name), 0, 5, index, length};
      };
      Write(seeds / "is_supported", "picture-" + suffix,
            Prefixed(control(static_cast<std::uint8_t>(name - 2), static_cast<std::uint8_t>(name * 3)), Prefixed(named, example)));
      Write(seeds / "is_supported", "archive-" + suffix, Prefixed(control(2, 200), Prefixed(named, archive)));
    }

  // Faults: every export and its W twin (10 on), its input, and each of its
  // first calls (a picture export makes fewer than 16), with and without
  // progress calls.
  for (int which = 0; which < 20; ++which)
    for (int call = 0; call < 16; ++call) {
      const bool picture = which % 10 <= 3;
      const auto fault = static_cast<std::uint8_t>((call == 3 ? 1 : 0) | (call % 2 ? 2 : 0));
      Write(seeds / "faults", "export-" + std::to_string(which) + "-call-" + std::to_string(call),
            Prefixed(Prefixed({static_cast<std::uint8_t>(which), static_cast<std::uint8_t>(call), 0, fault, 10}, kNoGrowth),
                     picture ? example : archive));
    }
  // GetFile of B.DAT (40 bytes: 32 reads of one byte and a rest of 8) with
  // progress calls, each of its later calls failing.
  for (int which : {7, 8})
    for (int call = 16; call < 64; ++call)
      Write(seeds / "faults", "export-" + std::to_string(which) + "-progress-call-" + std::to_string(call),
            Prefixed(Prefixed({static_cast<std::uint8_t>(which), static_cast<std::uint8_t>(call), 0, 2, 1}, kNoGrowth), archive));
  // A head whose sums agree but whose literal section is empty.
  GraPicture noLiterals;
  noLiterals.width = 8;
  noLiterals.height = 4;
  noLiterals.flags.assign(1, 0);
  Write(seeds / "is_supported", "no-literals", Prefixed({0, 0, 0, 0, 0, 0}, noLiterals.Serialize()));

  if (argc == 3) {
    // Words the mutators cannot guess: the fixed flag offset, whole flag
    // bytes, code bytes of whole runs; counts at the walker's piece
    // boundaries, the largest sizes, device names and the forbidden characters.
    const fs::path dictionaries = argv[2];
    std::vector<Bytes> gra = {Le32(static_cast<std::uint32_t>(spi::kGraFlagsOffset)), Bytes(8, 0x00), Bytes(8, 0xFF),
                              Bytes(4, 0x33), Bytes(4, 0x22), Bytes(4, 0x11), Bytes(4, 0x12), Bytes(4, 0x21),
                              {0x00, 0x80}, {0xFF, 0x7F}, {0x08, 0x00}, {0x20, 0x00}};
    std::vector<Bytes> low = {Le32(0xFFFFFFFFu), Le32(0x7FFFFFFF), Le32(static_cast<std::uint32_t>(spi::kLowMaxCount)),
                              Le32(static_cast<std::uint32_t>(spi::kLowMaxCount) + 1), Text("."), Text(".."),
                              Text(spi::kLowForbiddenCharacters)};
    for (std::uint32_t pieces = 1; pieces <= 3; ++pieces)
      for (int off : {-1, 0, 1}) {
        const std::uint32_t count = pieces * piece + static_cast<std::uint32_t>(off);
        low.push_back(Le32(count));
        low.push_back(Bytes{static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)});
      }
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "COM0", "COM9", "LPT0", "LPT9",
                               "con .", "Nul.txt", "COM1.TAR.GZ"})
      low.push_back(Text(device));
    WriteDictionary(dictionaries / "picture.dict", gra);
    WriteDictionary(dictionaries / "decode.dict", gra);
    for (const char* target : {"archive", "get_file", "faults"}) WriteDictionary(dictionaries / (std::string(target) + ".dict"), low);
    std::vector<Bytes> both = gra;
    both.insert(both.end(), low.begin(), low.end());
    WriteDictionary(dictionaries / "is_supported.dict", both);
  }
  std::printf("seeds written to %s\n", seeds.string().c_str());
  return 0;
}
