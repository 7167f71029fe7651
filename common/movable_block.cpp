#include "common/movable_block.h"

namespace spi {

bool MovableBlock::Allocate(std::uint32_t count) {
  // coverage: allocate-twice
  if (data != nullptr) Release();
  *slot = LocalAlloc(LMEM_MOVEABLE, count);
  if (*slot == nullptr) {
    owner->SetError(kOutOfMemory);
    return false;
  }
  data = static_cast<std::uint8_t*>(LocalLock(*slot));
  if (data == nullptr) {
    owner->SetError(kMemoryError);  // the last error before the block is freed
    LocalFree(*slot);
    *slot = nullptr;
    return false;
  }
  size = count;
  return true;
}

void MovableBlock::Release() {
  // coverage: -, slot-cleared
  if (data == nullptr || *slot == nullptr) return;
  LocalUnlock(*slot);
  LocalFree(*slot);
  *slot = nullptr;
  data = nullptr;
}

}  // namespace spi
