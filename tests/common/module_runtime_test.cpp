// The Windows modules' own memcpy, memmove, memset and strlen
// (common/module_runtime.c), linked into this program in place of the C
// library's, against byte-by-byte copies: every length across the changes
// of method (short halves, pieces, the string instruction), every alignment
// within a piece, and overlaps in both directions.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace spi::test {
namespace {

// Called through pointers the compiler cannot see through, so that every
// call reaches the functions under test instead of an inlined expansion.
void* (*volatile copyFn)(void*, const void*, std::size_t) = std::memcpy;
void* (*volatile moveFn)(void*, const void*, std::size_t) = std::memmove;
void* (*volatile setFn)(void*, int, std::size_t) = std::memset;
std::size_t (*volatile lengthFn)(const char*) = std::strlen;

std::vector<std::size_t> Lengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  for (std::size_t n : {127u, 128u, 129u, 255u, 256u, 1000u, 1023u, 1024u, 1025u, 4095u, 4096u, 70001u})
    lengths.push_back(n);
  return lengths;
}

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8) + 7);
  return bytes;
}

constexpr std::size_t kMargin = 48;  // bytes before and after that must not change

template <class Fn>
std::uintptr_t Address(Fn fn) {
  return reinterpret_cast<std::uintptr_t>(fn);
}

// The program's own functions, not the C library's of the same names.
TEST(ModuleRuntime, TheseAreTheModulesFunctions) {
  HMODULE crt = GetModuleHandleA("msvcrt.dll");
  if (crt == nullptr) return;  // nothing of msvcrt.dll's in this process to be confused with
  EXPECT_NE(Address(copyFn), Address(GetProcAddress(crt, "memcpy")));
  EXPECT_NE(Address(moveFn), Address(GetProcAddress(crt, "memmove")));
  EXPECT_NE(Address(setFn), Address(GetProcAddress(crt, "memset")));
  EXPECT_NE(Address(lengthFn), Address(GetProcAddress(crt, "strlen")));
}

TEST(ModuleRuntime, MemcpyCopiesExactlyTheBytesAtEveryAlignment) {
  for (std::size_t n : Lengths())
    for (std::size_t from = 0; from < 16; from += 3)
      for (std::size_t to = 0; to < 16; to += 5) {
        const std::vector<std::uint8_t> source = Pattern(n + 2 * kMargin);
        std::vector<std::uint8_t> got(n + 2 * kMargin, 0xA5), expected = got;
        for (std::size_t i = 0; i < n; ++i) expected[kMargin + to + i] = source[kMargin + from + i];
        EXPECT_EQ(copyFn(got.data() + kMargin + to, source.data() + kMargin + from, n), got.data() + kMargin + to);
        ASSERT_EQ(got, expected) << "length " << n << " from +" << from << " to +" << to;
      }
}

TEST(ModuleRuntime, MemmoveCopiesAsIfThroughABufferForEveryOverlap) {
  for (std::size_t n : Lengths()) {
    if (n > 5000) continue;  // every distance of the longest is the same case as 4096's
    for (long shift : {-1100L, -64L, -17L, -16L, -15L, -8L, -3L, -1L, 0L, 1L, 3L, 8L, 15L, 16L, 17L, 64L, 1100L}) {
      const std::size_t size = n + 2 * 1100 + 2 * kMargin;
      const std::size_t from = kMargin + 1100;
      const std::size_t to = static_cast<std::size_t>(static_cast<long>(from) + shift);
      std::vector<std::uint8_t> got = Pattern(size), expected = got;
      const std::vector<std::uint8_t> buffer(got.begin() + static_cast<long>(from),
                                             got.begin() + static_cast<long>(from + n));
      for (std::size_t i = 0; i < n; ++i) expected[to + i] = buffer[i];
      EXPECT_EQ(moveFn(got.data() + to, got.data() + from, n), got.data() + to);
      ASSERT_EQ(got, expected) << "length " << n << " moved by " << shift;
    }
  }
}

TEST(ModuleRuntime, MemsetFillsExactlyTheBytesWithTheLowByte) {
  for (std::size_t n : Lengths())
    for (std::size_t to = 0; to < 16; to += 3) {
      std::vector<std::uint8_t> got(n + 2 * kMargin, 0xA5), expected = got;
      for (std::size_t i = 0; i < n; ++i) expected[kMargin + to + i] = 0x3C;
      EXPECT_EQ(setFn(got.data() + kMargin + to, 0x173C, n), got.data() + kMargin + to);
      ASSERT_EQ(got, expected) << "length " << n << " at +" << to;
    }
}

TEST(ModuleRuntime, StrlenCountsUpToTheFirstNul) {
  for (std::size_t n : Lengths()) {
    std::string text(n, 'x');
    text += '\0';
    text += "after";
    EXPECT_EQ(lengthFn(text.c_str()), n);
  }
}

}  // namespace
}  // namespace spi::test
