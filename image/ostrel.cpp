// The exports of ostrel, the GRA image plug-in.
#include "common/host_contract.h"
#include "common/plugin_info.h"

namespace {

constexpr spi::PluginInfoTable kPluginInfo = {
    "00IN",
    "ostrel 1.0 GRA image plug-in  (c) 2026 the ostrel authors",
    "*.GRA",
    "Dravo CG (.GRA)",
    nullptr,
};

}  // namespace

SPI_EXPORT int SPI_CALL GetPluginInfo(int index, char* buffer, int bufferLength) {
  return spi::CopyPluginInfo(kPluginInfo, index, buffer, bufferLength);
}
static_assert(std::is_same_v<decltype(&GetPluginInfo), spi::GetPluginInfoFn>);
