/*
 * Copies a module's block into a HostBlock and frees it through ReleaseBlock, so the handle is
 * dead once TakeBlock returns.
 */
#include "host/host_block.h"

namespace spi::host {

HostBlock TakeBlock(HLOCAL block) {
  HostBlock taken;
  if (block == nullptr) return taken;
  taken.present = true;
  // Read before the LocalLock below, which would add one to the count.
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

}  // namespace spi::host
