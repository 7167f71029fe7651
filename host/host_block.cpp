/*
 * Copies or holds a module's movable block, and ends both ways in ReleaseBlock, which drops the
 * module's lock and frees the memory. A lock taken here is undone first, so locks and unlocks pair
 * up.
 */
#include "host/host_block.h"

namespace spi::host {

HostBlock TakeBlock(HLOCAL block) {
  HostBlock taken;
  if (block == nullptr) return taken;
  taken.present = true;
  // Read before LocalLock below, which would raise the count by one.
  taken.locks = LocalFlags(block) & LMEM_LOCKCOUNT;
  taken.size = LocalSize(block);
  if (const auto* data = static_cast<const std::uint8_t*>(LocalLock(block))) {
    taken.bytes.assign(data, data + taken.size);
    LocalUnlock(block);
  }
  ReleaseBlock(block);
  return taken;
}

void ReleaseBlock(HLOCAL block) {
  if (block == nullptr) return;
  LocalUnlock(block);  // the module's lock
  LocalFree(block);
}

HeldBlock::HeldBlock(HLOCAL block) : block_(block) {
  if (block == nullptr) return;
  size_ = LocalSize(block);
  data_ = static_cast<const std::uint8_t*>(LocalLock(block));
}

HeldBlock::~HeldBlock() { Release(); }

HeldBlock::HeldBlock(HeldBlock&& other) noexcept : block_(other.block_), data_(other.data_), size_(other.size_) {
  // size_ can stay as it is: size() gives 0 once data_ is null.
  other.block_ = nullptr;
  other.data_ = nullptr;
}

HeldBlock& HeldBlock::operator=(HeldBlock&& other) noexcept {
  if (this != &other) {
    Release();
    block_ = other.block_;
    data_ = other.data_;
    size_ = other.size_;
    other.block_ = nullptr;
    other.data_ = nullptr;
  }
  return *this;
}

void HeldBlock::Release() {
  // Moved-from objects stop here, so a block is freed once.
  if (block_ == nullptr) return;
  if (data_ != nullptr) LocalUnlock(block_);  // our lock
  ReleaseBlock(block_);
  block_ = nullptr;
  data_ = nullptr;
}

}  // namespace spi::host
