// What the test programs' shared start-up (test_main.cpp) saw before it
// turned on the fill of new blocks.
#pragma once

namespace spi::test {

// Natively: whether a new block, never written, came filled with the
// platform library's pattern before any test asked for it. Always false
// against the real kernel32.
bool NewBlocksCameFilledByDefault();

}  // namespace spi::test
