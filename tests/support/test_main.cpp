// Every test program's start-up. Natively the platform library fills each
// new block with a pattern once asked to, so that a byte a module forgets to
// write shows in the tests; hosts never ask, and get their blocks as the
// system leaves them. What a new block held before the fill was turned on
// is kept for the test that holds the library to that default.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/test_start.h"

#if SPI_FAULT_INJECTION
#include "platform/posix/platform_control.h"
#endif

namespace spi::test {
namespace {

bool defaultFilled = false;

#if SPI_FAULT_INJECTION
// Whether a new block, never written, holds nothing but the pattern: large
// enough that a block the system hands over never does by chance.
bool NewBlockComesFilled() {
  constexpr SIZE_T kProbeSize = 256 * 1024;
  HLOCAL probe = LocalAlloc(LMEM_FIXED, kProbeSize);
  if (probe == nullptr) return false;
  const auto* bytes = static_cast<const unsigned char*>(probe);
  const bool filled = std::all_of(bytes, bytes + kProbeSize, [](unsigned char b) { return b == kPlatformPoisonByte; });
  LocalFree(probe);
  return filled;
}
#endif

}  // namespace

bool NewBlocksCameFilledByDefault() { return defaultFilled; }

}  // namespace spi::test

int main(int argc, char** argv) {
#if SPI_FAULT_INJECTION
  spi::test::defaultFilled = spi::test::NewBlockComesFilled();
  PlatformSetPoison(TRUE);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
