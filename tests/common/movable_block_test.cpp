/*
 * Checks how MovableBlock keeps a movable LocalAlloc block, its lock and the caller's handle slot
 * in step. A test binds a holder to an InputSource and a slot, calls Allocate, and then reads back
 * the slot, holder.data and the owner's error fields. Detach hands the locked block over to the
 * slot, while a holder destroyed without Detach frees its block and clears the slot. The tests
 * that count platform calls or inject failures need SPI_FAULT_INJECTION, and open a PlatformScope
 * first so that their counts have a starting point.
 */
#include "common/movable_block.h"

#include <gtest/gtest.h>

#include "tests/support/platform_probe.h"

namespace spi {
namespace {

using test::FreeHostBlock;
using test::LockCount;

TEST(MovableBlock, BindingClearsAStaleSlotWithoutFreeingIt) {
  HLOCAL other = LocalAlloc(LMEM_MOVEABLE, 8);
  HLOCAL slot = other;
  InputSource owner;
  {
    MovableBlock holder(&owner, &slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(holder.data, nullptr);
  }
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(LocalSize(other), 8u) << "the stale block is still alive";
  LocalFree(other);
}

TEST(MovableBlock, DetachLeavesTheBlockLockedOnceInTheSlot) {
  InputSource owner;
  HLOCAL slot = nullptr;
  {
    MovableBlock holder(&owner, &slot);
    ASSERT_TRUE(holder.Allocate(300));
    EXPECT_NE(slot, nullptr);
    EXPECT_EQ(holder.size, 300u);
    // Locking again gives the same address while the block is locked. The unlock below pairs with
    // this lock, or the count of one checked after Detach would be two.
    EXPECT_EQ(holder.data, LocalLock(slot));
    LocalUnlock(slot);
    holder.data[0] = 1;
    holder.data[299] = 2;
    holder.Detach();
    EXPECT_EQ(holder.data, nullptr);
  }
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(LockCount(slot), 1u);
  EXPECT_EQ(LocalSize(slot), 300u);
  EXPECT_EQ(owner.errorCode, 0);
  // After Detach the holder's destructor leaves the block alone, so the test has to free it, still
  // locked once.
  FreeHostBlock(slot);
}

TEST(MovableBlock, AZeroByteBlockCannotBeLockedAndFailsWithMemoryError) {
  InputSource owner;
  // A made-up handle, so a null slot at the end shows that it was really cleared.
  HLOCAL slot = reinterpret_cast<HLOCAL>(0x1234);
  MovableBlock holder(&owner, &slot);
  EXPECT_FALSE(holder.Allocate(0));
  EXPECT_EQ(owner.errorCode, kMemoryError);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(holder.data, nullptr);
}

#if SPI_FAULT_INJECTION
using test::PlatformScope;

TEST(MovableBlock, TheDestructorFreesAHeldBlockAndClearsTheSlot) {
  PlatformScope scope;
  InputSource owner;
  HLOCAL slot = nullptr;
  {
    MovableBlock holder(&owner, &slot);
    ASSERT_TRUE(holder.Allocate(10));
    EXPECT_EQ(PlatformLiveBlocks(), scope.blocksAtStart() + 1);
  }
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(PlatformCallCount(kCallLocalUnlock), 1u);
  EXPECT_EQ(PlatformCallCount(kCallLocalFree), 1u);
}

TEST(MovableBlock, ASecondAllocateFreesTheFirstBlock) {
  PlatformScope scope;
  InputSource owner;
  HLOCAL slot = nullptr;
  MovableBlock holder(&owner, &slot);
  ASSERT_TRUE(holder.Allocate(10));
  HLOCAL first = slot;
  ASSERT_TRUE(holder.Allocate(20));
  // One block more than at the start, not two: the first must be gone once the second is held.
  EXPECT_EQ(PlatformLiveBlocks(), scope.blocksAtStart() + 1);
  EXPECT_EQ(LocalSize(slot), 20u);
  EXPECT_EQ(PlatformCallCount(kCallLocalFree), 1u);
  (void)first;
}

TEST(MovableBlock, AllocationFailuresRecordTheirCodeAndLeaveNothing) {
  struct Case {
    const char* what;
    int call;
    std::int32_t code;
  };
  for (const Case& c : {Case{"LocalAlloc fails", kCallLocalAlloc, kOutOfMemory},
                        Case{"LocalLock fails", kCallLocalLock, kMemoryError}}) {
    PlatformScope scope;
    InputSource owner;
    HLOCAL slot = reinterpret_cast<HLOCAL>(0x5678);
    MovableBlock holder(&owner, &slot);
    // The fault hits the first call of the named function. When LocalLock fails the block already
    // exists, so the live count below also shows that Allocate freed it.
    PlatformInjectFault(c.call, 1, 1455, kFaultFail);
    EXPECT_FALSE(holder.Allocate(64)) << c.what;
    EXPECT_EQ(owner.errorCode, c.code) << c.what;
    EXPECT_EQ(owner.lastError, 1455u) << c.what << ": the value from before the block was freed";
    EXPECT_EQ(slot, nullptr) << c.what;
    EXPECT_EQ(holder.data, nullptr) << c.what;
    EXPECT_EQ(PlatformLiveBlocks(), scope.blocksAtStart()) << c.what;
  }
}

TEST(MovableBlock, BlocksAreNotCleared) {
  PlatformScope scope;
  InputSource owner;
  HLOCAL slot = nullptr;
  MovableBlock holder(&owner, &slot);
  ASSERT_TRUE(holder.Allocate(4));
  EXPECT_EQ(holder.data[0], kPlatformPoisonByte) << "test programs get new blocks filled, so a forgotten byte shows";
}
#endif

}  // namespace
}  // namespace spi
