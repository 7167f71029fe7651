// An archive operand opened through its plug-in, and what the commands that
// read archives (list, extract, gallery) do with its entries: take one into
// memory, decode one that is a picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_block.h"
#include "tools/spi/plugin_host.h"
#include "tools/spi/picture.h"

namespace spi::tool {

using Bytes = std::vector<std::uint8_t>;

// An archive's entries and how many bytes of each lie past the archive's end
// (the module delivers those as zeros).
struct Listing {
  std::vector<ArchiveEntry> entries;
  std::vector<std::uint64_t> missing;
};

// An archive operand, opened: a file, or standard input held in memory.
struct ArchiveInput {
  std::string path;              // as the plug-in is given it; "-" for standard input
  std::string label;             // as lines name it
  const Bytes* bytes = nullptr;  // standard input's, all of the archive
  const PluginModule* module = nullptr;
  Listing listing;
};

// Finds the archive's plug-in and lists it; "-" is standard input, held in
// memory. False after a line.
bool OpenArchive(const PluginHost& host, const std::string& operand, ArchiveInput* archive);

// "70 of its 100 bytes lie past the end of the archive".
std::string MissingWords(const ArchiveEntry& entry, std::uint64_t missing);

// An entry in memory, through GetFile with memory output, held in the
// module's block as a viewer holds it. From an archive in memory, the
// entry's bytes are cut from it (zeros where the archive ends first) and
// the module delivers its copy of them, as GetFile of memory input does.
// False after a line.
bool ExtractToMemory(const ArchiveInput& archive, const ArchiveEntry& entry, host::HeldBlock* bytes);

// Decodes entry bytes that an image plug-in recognises; false when none does
// (or it fails, which is reported under label and sets *failed).
bool DecodeEntry(const PluginHost& host, const std::string& label, const std::string& name,
                 const host::HeldBlock& bytes, DecodedPicture* picture, bool* failed);

// Whether an image plug-in's pattern matches the entry's name, so that it
// may be a picture (only its bytes tell for sure).
bool MayBePicture(const PluginHost& host, const std::string& name);

}  // namespace spi::tool
