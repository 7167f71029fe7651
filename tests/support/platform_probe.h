// What a test can ask of the platform: call counts, injected failures and the
// census of live blocks and open handles. Natively these come from our own
// kernel32; against the real one (under Wine) only the plain questions can be
// answered, so tests that inject failures are built natively only
// (SPI_FAULT_INJECTION).
#pragma once

#include <gtest/gtest.h>

#include "host/host_block.h"
#include "platform/win32.h"

#if SPI_FAULT_INJECTION
#include "platform/posix/platform_control.h"
#endif

namespace spi::test {

// The lock count of a live movable block.
inline unsigned LockCount(HLOCAL block) { return LocalFlags(block) & LMEM_LOCKCOUNT; }

// Frees a block that a module handed over, unread, as a host does.
inline void FreeHostBlock(HLOCAL block) { host::ReleaseBlock(block); }

// The position of a file handle, without moving it.
inline DWORD FilePosition(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }

#if SPI_FAULT_INJECTION
// Resets the platform's counts and faults for one test, and checks on leaving
// that the test left no block allocated and no handle open beyond those it
// found.
class PlatformScope {
 public:
  PlatformScope() : blocks_(PlatformLiveBlocks()), handles_(PlatformOpenHandles()) { PlatformReset(); }
  ~PlatformScope() {
    PlatformReset();
    EXPECT_EQ(PlatformLiveBlocks(), blocks_) << "blocks left allocated";
    EXPECT_EQ(PlatformOpenHandles(), handles_) << "handles left open";
  }
  PlatformScope(const PlatformScope&) = delete;
  PlatformScope& operator=(const PlatformScope&) = delete;

  unsigned blocksAtStart() const { return blocks_; }
  unsigned handlesAtStart() const { return handles_; }

 private:
  unsigned blocks_, handles_;
};
#endif

}  // namespace spi::test
