// MovableBlock: owns one movable local-memory block for the length of one
// export call, bound to a handle slot (a caller's HLOCAL variable).
//
// Binding clears the slot. While the holder holds a block, the slot holds its
// handle, locked once. Detach hands the block over: the handle stays in the
// slot, still locked, and the holder forgets it. Every other way out frees
// the block and clears the slot. Failures to allocate (4) or lock (5) are
// recorded in the owner, the call's InputSource.
#pragma once

#include <cstdint>

#include "common/input_source.h"

namespace spi {

class MovableBlock {
 public:
  MovableBlock(InputSource* source, HLOCAL* handleSlot) : owner(source), slot(handleSlot) { *slot = nullptr; }
  ~MovableBlock() { Release(); }
  MovableBlock(const MovableBlock&) = delete;
  MovableBlock& operator=(const MovableBlock&) = delete;

  // Blocks are not cleared: callers write every byte they hand over.
  bool Allocate(std::uint32_t count);
  void Release();
  void Detach() { data = nullptr; }

  InputSource* owner;
  HLOCAL* slot;
  std::uint8_t* data = nullptr;
  std::uint32_t size = 0;  // meaningful while data is set
};

}  // namespace spi
