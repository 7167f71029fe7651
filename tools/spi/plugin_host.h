// The plug-ins of one folder, and the choice of the one that reads a file, as
// a viewer makes it: the file-name pattern first, then IsSupported with the
// file's first 2048 bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/spi/plugin_module.h"

namespace spi::tool {

// The suffix of the module files this build loads: .spi in a 32-bit Windows
// program, .sph in a 64-bit one, .so natively.
const char* ModuleSuffix();

class PluginHost {
 public:
  // Loads every module file of the folder that names itself as an image or
  // archive plug-in; with load false, none: the folder is only known, so
  // that nothing of a module's is written into it.
  PluginHost(const std::string& folder, bool load);

  const std::string& folder() const { return folder_; }
  const std::vector<std::unique_ptr<PluginModule>>& modules() const { return modules_; }

  // The first plug-in of the kind that accepts the file, or null. head is the
  // file's first 2048 bytes, zero-filled.
  const PluginModule* Find(const std::string& file, const unsigned char* head, PluginKind kind) const;

 private:
  std::string folder_;
  std::vector<std::unique_ptr<PluginModule>> modules_;
};

}  // namespace spi::tool
