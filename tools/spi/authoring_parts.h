// What spi encode, spi pack and spi pack --like share: a PNG read for
// encoding after the tests that need no more than its header, the GRA bytes
// of a palette picture, the rule for a file that becomes an entry, and the
// copy of a file's bytes into the archive being written.
#pragma once

#include <cstdint>
#include <string>

#include "authoring/low_packer.h"
#include "tools/spi/commands.h"
#include "tools/spi/png_codec.h"

namespace spi::tool {

// A PNG file as a palette picture (quantised when it has no palette of its
// own); false after a line. Its size is tested against the GRA limits and
// the file's length before the whole file is read.
bool ReadPngFile(const std::string& input, bool dither, png::IndexedPicture* picture);

// The GRA bytes of a picture; false after a line about label.
bool EncodeGraOf(const png::IndexedPicture& picture, const std::string& label, Bytes* gra);

// "" or why a file of this name and size cannot be an entry of a new archive.
std::string EntryProblem(const authoring::EntrySize& entry);

// The bytes of the archive written so far, of all.
struct PackProgress {
  std::uint64_t done, total;
};

// Copies size bytes from offset in the file into the archive being written;
// with whole set, the file must hold exactly those bytes. False with *problem.
bool CopyFileInto(OutputFile& file, const std::string& path, std::uint64_t offset, std::uint64_t size, bool whole,
                  PackProgress* packed, std::string* problem);

// The output of a single-output command, checked before its work: false
// after a line, or when it exists and is kept or skipped (Report tells).
bool MayWrite(RunOutputs& run, const std::string& output, const char* isInput, int* status);

// --as NAME FILE: an entry named apart from its file.
struct NamedFile {
  std::string name, path;
  std::size_t before = 0;  // the number of operands before it on the command line
};

// pack --like: the new archive from ORIGINAL's directory, DIR's files and
// the files that --as names.
struct PackLikeRequest {
  std::string original, output, folder;  // folder "" when none is given
  std::vector<NamedFile> named;
  bool png = false, append = false;
  Existing existing = Existing::kKeep;
};
int RunPackLike(const PluginHost& host, const PackLikeRequest& request);

}  // namespace spi::tool
