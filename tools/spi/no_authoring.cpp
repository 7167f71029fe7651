// The Windows builds of spi read files through the plug-ins only; writing
// GRA pictures and LOW archives is left to the native build.
#include <cstdio>

#include "tools/spi/commands.h"

namespace spi::tool {

namespace {
int NotHere(const char* command) {
  std::fprintf(stderr, "spi %s: not available in this build; use the native spi\n", command);
  return kExitFailed;
}
}  // namespace

int RunEncode(const PluginHost&, const Arguments&) { return NotHere("encode"); }
int RunPack(const PluginHost&, const Arguments&) { return NotHere("pack"); }

}  // namespace spi::tool
