/*
 * Fills a host once, in its constructor, with the modules of one folder, and then answers lookups
 * by walking them in load order. The paths are sorted before loading, so which of two matching
 * modules wins does not depend on the order in which the system lists the folder.
 */
#include "tools/spi/plugin_host.h"

#include <algorithm>
#include <filesystem>

#include "common/ascii.h"
#include "tools/spi/system.h"

namespace spi::tool {

namespace fs = std::filesystem;

const char* ModuleSuffix() {
#if defined(_WIN32)
  return sizeof(void*) == 4 ? ".spi" : ".sph";
#else
  return ".so";
#endif
}

namespace {

bool HasSuffix(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  return EqualIgnoringAsciiCase(name.c_str() + (name.size() - suffix.size()), suffix.c_str());
}

}  // namespace

PluginHost::PluginHost(const std::string& folder, bool load) : folder_(folder) {
  if (!load) return;
  std::vector<std::string> files;
  std::error_code error;
  // A folder that cannot be opened gives an empty range here, and the host ends up without
  // modules.
  for (const auto& entry : fs::directory_iterator(FsPath(folder), error)) {
    const std::string name = Utf8Path(entry.path().filename());
    if (entry.is_regular_file(error) && HasSuffix(name, ModuleSuffix())) files.push_back(Utf8Path(entry.path()));
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    auto module = std::make_unique<PluginModule>(file);
    if (module->loaded() && module->kind() != PluginKind::kOther) modules_.push_back(std::move(module));
  }
}

const PluginModule* PluginHost::Find(const std::string& file, const unsigned char* head, PluginKind kind) const {
  for (const auto& module : modules_)
    if (module->kind() == kind && module->Accepts(file, head)) return module.get();
  return nullptr;
}

}  // namespace spi::tool
