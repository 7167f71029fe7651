// A code history for roomy spans: the code bytes of the last u groups, then
// those of the spans taken since, one after the other (the words are those
// of gra_fast.h). A group's code byte is then the byte u before its own,
// changed by its delta, wherever the row memory's end falls: a span runs on
// across that end with no copy and no batch of its own, where a row memory
// that is not whole batches would otherwise split every row's span in three.
// It is loaded from the row memory before the first such span and put back
// before anything else reads the row memory.
#pragma once

#include <cstdint>
#include <cstring>

#include "image/fast/gra_fast.h"

namespace spi {

class GraCodeHistory {
 public:
  // Row memories up to this size leave room for at least four whole spans
  // between two moves of the last u bytes to the front.
  static constexpr std::uint32_t kMaxRowMemory = 4096;
  static constexpr std::uint32_t kBytes = 2 * kMaxRowMemory;
  static_assert(kBytes - kMaxRowMemory >= 4 * kSpanGroups, "room for four spans between moves");
  static constexpr std::uint32_t kAppliedAtOnce = 64;

  explicit GraCodeHistory(std::uint32_t rowSize) : rowSize_(rowSize) {}
  GraCodeHistory(const GraCodeHistory&) = delete;
  GraCodeHistory& operator=(const GraCodeHistory&) = delete;

  static constexpr bool Fits(std::uint32_t rowSize) { return rowSize <= kMaxRowMemory; }
  bool live() const { return live_; }

  // The batches of a span of `batches` that one take holds. The deltas are
  // applied 64 code bytes at a time, in order, each from the bytes u before:
  // from u = 64 on those are written before they are read, and a span may be
  // longer than u; a narrower row memory takes no more than u groups, so that
  // the bytes they change all lie before them.
  std::uint32_t Batches(std::uint32_t batches) const {
    const std::uint32_t most = rowSize_ >= kAppliedAtOnce ? kSpanGroups / kGroupsPerBatch : rowSize_ / kGroupsPerBatch;
    return batches < most ? batches : most;
  }

  // From the row memory, whose next group's position is `position`.
  void Load(const std::uint8_t* row, std::uint32_t position) {
    std::memcpy(bytes_, row + position, rowSize_ - position);
    std::memcpy(bytes_ + rowSize_ - position, row, position);
    next_ = rowSize_;
    live_ = true;
  }

  // Back into the row memory, whose next group's position is `position`.
  void Store(std::uint8_t* row, std::uint32_t position) {
    const std::uint8_t* const last = bytes_ + next_ - rowSize_;
    std::memcpy(row + position, last, rowSize_ - position);
    std::memcpy(row, last + rowSize_ - position, position);
    live_ = false;
  }

  // Where the code bytes of the next `groups` groups go; the u bytes before
  // are those they change. Valid until the next take.
  std::uint8_t* Take(std::uint32_t groups) {
    if (next_ + groups > kBytes) {
      std::memmove(bytes_, bytes_ + next_ - rowSize_, rowSize_);
      next_ = rowSize_;
    }
    std::uint8_t* const codes = bytes_ + next_;
    next_ += groups;
    return codes;
  }

 private:
  std::uint8_t bytes_[kBytes];
  std::uint32_t rowSize_;
  std::uint32_t next_ = 0;
  bool live_ = false;
};

}  // namespace spi
