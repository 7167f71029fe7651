// Local memory: movable blocks that know their size and lock count, kept in
// one table so that a host can lock, size and free what a module allocated,
// and a test can count what is still alive.
#define SPI_KERNEL32_BUILDING 1
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/posix/internal.h"

using namespace spi::posix;

namespace {

struct Block {
  SIZE_T size;
  unsigned locks;
  bool moveable;
  unsigned char* data;
};

std::unordered_map<HLOCAL, Block>& Blocks() {
  static std::unordered_map<HLOCAL, Block> blocks;
  return blocks;
}

// Looks a handle up; null when it names no live block. Call under KernelLock().
Block* FindBlock(HLOCAL handle) {
  auto& blocks = Blocks();
  auto it = blocks.find(handle);
  return it == blocks.end() ? nullptr : &it->second;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if (FailsByFault(kCallLocalAlloc)) return nullptr;
  const SIZE_T limit = AllocationLimit();
  if (limit != 0 && bytes > limit) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool moveable = flags & LMEM_MOVEABLE;
  unsigned char* data = nullptr;
  if (bytes > 0 || !moveable) {
    data = static_cast<unsigned char*>(std::malloc(bytes > 0 ? bytes : 1));
    if (data == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  if (data != nullptr) {
    if (flags & LMEM_ZEROINIT) std::memset(data, 0, bytes);
    else if (PoisonsNewBlocks()) std::memset(data, kPlatformPoisonByte, bytes);
  }
  std::lock_guard<std::mutex> guard(KernelLock());
  // A fixed block's handle is its address; a movable one gets a handle of its
  // own, so that using it as an address is caught.
  HLOCAL handle = moveable ? static_cast<HLOCAL>(new char) : static_cast<HLOCAL>(data);
  Blocks()[handle] = Block{bytes, 0, moveable, data};
  return handle;
}

LPVOID LocalLock(HLOCAL handle) {
  if (FailsByFault(kCallLocalLock)) return nullptr;
  std::lock_guard<std::mutex> guard(KernelLock());
  Block* block = FindBlock(handle);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!block->moveable) return block->data;
  if (block->data == nullptr) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  if (block->locks < LMEM_LOCKCOUNT) ++block->locks;
  return block->data;
}

BOOL LocalUnlock(HLOCAL handle) {
  if (const FaultHit fault = CountCall(kCallLocalUnlock); fault.Fails()) {  // a failing unlock still unlocks
    std::lock_guard<std::mutex> guard(KernelLock());
    if (Block* block = FindBlock(handle); block && block->locks > 0) --block->locks;
    SetLastError(fault.error);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(KernelLock());
  Block* block = FindBlock(handle);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!block->moveable) return FALSE;
  if (block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --block->locks;
  if (block->locks == 0) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
}

HLOCAL LocalFree(HLOCAL handle) {
  const FaultHit fault = CountCall(kCallLocalFree);  // a failing free still frees
  std::lock_guard<std::mutex> guard(KernelLock());
  auto& blocks = Blocks();
  auto it = blocks.find(handle);
  if (it == blocks.end()) {
    if (handle != nullptr) SetLastError(ERROR_INVALID_HANDLE);
    return handle;
  }
  bool moveable = it->second.moveable;
  std::free(it->second.data);
  blocks.erase(it);
  if (moveable) delete static_cast<char*>(handle);
  if (fault.Fails()) {
    SetLastError(fault.error);
    return handle;
  }
  return nullptr;
}

SIZE_T LocalSize(HLOCAL handle) {
  std::lock_guard<std::mutex> guard(KernelLock());
  Block* block = FindBlock(handle);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->size;
}

UINT LocalFlags(HLOCAL handle) {
  std::lock_guard<std::mutex> guard(KernelLock());
  Block* block = FindBlock(handle);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return LMEM_INVALID_HANDLE;
  }
  return block->locks | (block->moveable && block->data == nullptr ? LMEM_DISCARDED : 0u);
}

unsigned PlatformLiveBlocks() {
  std::lock_guard<std::mutex> guard(KernelLock());
  return static_cast<unsigned>(Blocks().size());
}

BOOL PlatformLiveBlock(unsigned index, HLOCAL* handle, SIZE_T* size, unsigned* locks) {
  std::lock_guard<std::mutex> guard(KernelLock());
  for (auto& [key, block] : Blocks()) {
    if (index-- != 0) continue;
    if (handle) *handle = key;
    if (size) *size = block.size;
    if (locks) *locks = block.locks;
    return TRUE;
  }
  return FALSE;
}
