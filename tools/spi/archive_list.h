// The list block of GetArchiveInfo, read as a viewer reads it: fileInfo
// records back to back up to the byte 0 where a further record would begin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/spi/plugin_module.h"

namespace spi::tool {

struct ArchiveEntry {
  std::string name;
  std::uint64_t position = 0, size = 0;
};

// Lists an archive file; on failure returns false and sets *code.
bool ListArchive(const PluginModule& module, const std::string& archive, std::vector<ArchiveEntry>* entries,
                 int* code);

}  // namespace spi::tool
