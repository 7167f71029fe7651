// Unaligned loads and stores, and the tests of a unit's eight code bytes a
// host word at a time (the words are those of gra_fast.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "image/fast/gra_fast.h"

namespace spi {

// Unaligned words in the host's byte order, for copies and comparisons.
__attribute__((always_inline)) inline std::uint16_t Load16(const std::uint8_t* at) {
  std::uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

__attribute__((always_inline)) inline std::uint32_t Load32(const std::uint8_t* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

__attribute__((always_inline)) inline std::uint64_t Load64(const std::uint8_t* at) {
  std::uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

__attribute__((always_inline)) inline void Store16(std::uint8_t* at, std::uint16_t value) {
  std::memcpy(at, &value, sizeof value);
}

__attribute__((always_inline)) inline void Store64(std::uint8_t* at, std::uint64_t value) {
  std::memcpy(at, &value, sizeof value);
}

// The tests of a unit of eight code bytes take a host word at a time: on a
// 32-bit host two words, whose 64-bit forms would take pairs of registers
// that the group loops around them need.
using CodeWord = std::uintptr_t;
constexpr CodeWord kEveryByteOfWord = static_cast<CodeWord>(kEveryByte);
constexpr std::uint32_t kWordsPerUnit = kGroupsPerUnit / sizeof(CodeWord);

__attribute__((always_inline)) inline CodeWord LoadWord(const std::uint8_t* at) {
  CodeWord value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Whether the eight code bytes from `codes` on are all the same.
__attribute__((always_inline)) inline bool OneCodeByte(const std::uint8_t* codes) {
  const CodeWord first = LoadWord(codes);
  if (first != codes[0] * kEveryByteOfWord) return false;
  // coverage: second-word
  for (std::uint32_t w = 1; w < kWordsPerUnit; ++w)
    // coverage: second-word-differs
    if (LoadWord(codes + w * sizeof(CodeWord)) != first) return false;
  return true;
}

// Whether none of the eight code bytes from `codes` on has a nibble 0: the
// top bit of each nibble, after adding 7 to its low three bits, or its own.
__attribute__((always_inline)) inline bool NoLiterals(const std::uint8_t* codes) {
  const CodeWord low3 = 0x77 * kEveryByteOfWord, top = ~low3;
  CodeWord all = top;
  for (std::uint32_t w = 0; w < kWordsPerUnit; ++w) {
    const CodeWord word = LoadWord(codes + w * sizeof(CodeWord));
    all &= ((word & low3) + low3) | word;
  }
  return (all & top) == top;
}

}  // namespace spi
