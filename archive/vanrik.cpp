// The exports of vanrik, the LOW archive plug-in.
#include "common/host_contract.h"
#include "common/plugin_info.h"

namespace {

constexpr spi::PluginInfoTable kPluginInfo = {
    "00AM",
    "vanrik 1.0 LOW archive plug-in  (c) 2026 the vanrik authors",
    "*.LOW",
    "Dravo CG Archive (*.LOW)",
    nullptr,
};

}  // namespace

SPI_EXPORT int SPI_CALL GetPluginInfo(int index, char* buffer, int bufferLength) {
  return spi::CopyPluginInfo(kPluginInfo, index, buffer, bufferLength);
}
static_assert(std::is_same_v<decltype(&GetPluginInfo), spi::GetPluginInfoFn>);
