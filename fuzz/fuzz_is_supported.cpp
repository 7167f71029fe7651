// IsSupported of both modules on any 2048-byte head.
#include "fuzz/fuzz_support.h"

using namespace spi;
using namespace spi::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto ostrel = Ostrel().Get<IsSupportedFn>("IsSupported");
  static const auto vanrik = Vanrik().Get<IsSupportedFn>("IsSupported");
  std::vector<std::uint8_t> head(kHeadSize, 0);
  std::memcpy(head.data(), data, size < head.size() ? size : head.size());
  const auto address = reinterpret_cast<HeadOrHandle>(head.data());
  const unsigned blocks = PlatformLiveBlocks(), handles = PlatformOpenHandles();
  for (const char* name : {"x.gra", "x.low", "X.GRA", "x.txt"}) {
    Require(ostrel(name, address) <= 1 && ostrel(name, address) >= 0, "IsSupported answers 1 or 0");
    Require(vanrik(name, address) <= 1 && vanrik(name, address) >= 0, "IsSupported answers 1 or 0");
  }
  RequireNothingLeft(blocks, handles);
  return 0;
}
