// The LOW archive format: a count, a directory of fixed 20-byte entries, and
// the entries' bytes back to back, uncompressed. All numbers are
// little-endian.
//
//   offset 0           int32        count, valid from 1 to 65535
//   offset 4           20 x count   directory entries
//   offset 4+20*count  the entries' data, in directory order
//
//   entry:  name[16]  8-bit characters, ended by a NUL unless all 16 are
//                     characters; bytes after the NUL are ignored
//           size      int32, valid only when greater than 0
//
// An entry's position is the offset of its data from the archive's first
// byte: 4 + 20 * count plus the sizes of all entries before it; positions are
// 32-bit, so every entry must end at or before kLowLastEnd. A name is
// valid when it has at least one character, exactly one full stop, no byte
// of 0x80 or above and none of  " * / : ; < > ? \ |  (so no folder part).
// There is no signature, checksum or compression.
//
// This header is the one home of these facts: the walker, the packer, the
// archive builder, the fuzzers and the tests all take them from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace spi {

constexpr std::uint32_t kLowCountSize = 4;
constexpr std::int32_t kLowMinCount = 1;
// The count is refused above this.
constexpr std::int32_t kLowMaxCount = 65535;
constexpr std::uint32_t kLowEntrySize = 20;
constexpr std::size_t kLowNameSize = 16;      // the name's bytes, at the start of an entry
constexpr std::uint32_t kLowSizeAt = 16;      // the entry's signed 32-bit size
constexpr char kLowForbiddenCharacters[] = "\"*/:;<>?\\|";

// Where the last byte of an entry may end at the latest: positions are
// 32-bit numbers.
constexpr std::uint64_t kLowLastEnd = 0xFFFFFFFFu;

// Where the directory ends and the first entry's data begins.
constexpr std::uint64_t LowDataStart(std::uint64_t count) { return kLowCountSize + kLowEntrySize * count; }

// Which part of the name rule a name breaks.
enum class LowNameRefusal : std::uint8_t {
  kNone,
  kEmpty,           // no character at all
  kFullStops,       // none, or more than one
  kHighByte,        // a byte of 0x80 or above
  kForbidden,       // one of  " * / : ; < > ? \ |
};

// What one byte of a name is to the name rule. The classes add up over a
// name of at most 16 bytes without carrying into each other: full stops in
// the low five bits, high bytes in the next five, forbidden characters above.
namespace low_name {
constexpr unsigned kFullStop = 1;
constexpr unsigned kHighByte = 1u << 5;
constexpr unsigned kForbidden = 1u << 10;
constexpr unsigned kFieldMask = (1u << 5) - 1;
static_assert(kLowNameSize < kFieldMask, "16 of one class fit its field");

struct ClassTable {
  std::uint16_t classes[256];
  constexpr ClassTable() : classes() {
    for (unsigned c = 0x80; c < 0x100; ++c) classes[c] = kHighByte;
    for (const char* f = kLowForbiddenCharacters; *f != '\0'; ++f) classes[static_cast<unsigned char>(*f)] = kForbidden;
    classes[static_cast<unsigned char>('.')] = kFullStop;
  }
};
constexpr ClassTable kClasses;
}  // namespace low_name

// A name's length (bytes up to the first NUL, or all `limit`) and the rule
// it breaks, found in one pass of one class lookup per byte.
struct LowNameScan {
  std::size_t length;
  LowNameRefusal refusal;
};

constexpr LowNameScan ScanLowName(const char* name, std::size_t limit = kLowNameSize) {
  unsigned sum = 0;
  std::size_t length = 0;
  for (; length < limit && name[length] != '\0'; ++length)
    sum += low_name::kClasses.classes[static_cast<unsigned char>(name[length])];
  LowNameRefusal refusal = LowNameRefusal::kNone;
  if (sum == low_name::kFullStop)
    refusal = LowNameRefusal::kNone;
  else if (length == 0)
    refusal = LowNameRefusal::kEmpty;
  else if ((sum & low_name::kFieldMask) != low_name::kFullStop)
    refusal = LowNameRefusal::kFullStops;
  else if ((sum >> 5 & low_name::kFieldMask) != 0)
    refusal = LowNameRefusal::kHighByte;
  else
    refusal = LowNameRefusal::kForbidden;
  return {length, refusal};
}

}  // namespace spi
