// The LOW archive format and its directory walker.
//
// A LOW archive is a count, a directory of fixed 20-byte entries, and the
// entries' bytes back to back, uncompressed. All numbers are little-endian.
//
//   offset 0           int32   count, valid from 1 to 65535
//   offset 4           20 x count   LowEntry records
//   offset 4+20*count  the entries' data, in directory order
//
//   LowEntry:  name[16]  8-bit characters, ended by a NUL unless all 16 are
//                        characters; bytes after the NUL are ignored
//              size      int32, valid only when greater than 0
//
// An entry's position is the offset of its data from the archive's first
// byte: 4 + 20 * count plus the sizes of all entries before it. Positions and
// sizes are 32-bit. A name is valid when it has at least one character,
// exactly one full stop, no byte of 0x80 or above and none of  " * / : ; < > ? \ |
// There is no signature, checksum or compression; the data area is never read
// by the walker and never compared with the file's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host_contract.h"
#include "common/input_source.h"
#include "common/movable_block.h"

namespace spi {

constexpr std::uint32_t kLowCountSize = 4;
constexpr std::uint32_t kLowEntrySize = 20;
constexpr std::size_t kLowNameSize = 16;
constexpr std::int32_t kLowMaxCount = 65535;  // the count is refused above this
// IsSupported examines only what fits in the host's head buffer: 102 entries.
constexpr std::uint32_t kLowHeadLimit = static_cast<std::uint32_t>(kHeadSize);

// The walker reads the directory through a stack buffer of this many entries
// (8180 bytes), so that a large directory costs a few reads, not one per entry,
// and no allocation (with its own failure code) is needed.
constexpr std::uint32_t kLowEntriesPerPiece = 409;

// The host's method field for a stored entry: " " and a NUL.
constexpr unsigned char kStoredMethod[2] = {' ', '\0'};

struct LowEntry {
  char name[kLowNameSize];  // not necessarily NUL-terminated
  std::int32_t size;
};

// One directory record from its 20 bytes.
LowEntry ParseLowEntry(const std::uint8_t* bytes);

// An entry's name: its length (bytes up to the first NUL, or all 16) and
// whether it obeys the name rule, found in one pass of one class-table lookup
// per byte. Reads at most 16 bytes.
struct LowName {
  std::size_t length;
  bool valid;
};
LowName ScanLowName(const char* name);

// Fills a host record for an entry at position; clears the bytes that carry
// nothing, so a host never sees stale ones.
void FillFileInfo(fileInfo& record, const LowEntry& entry, std::size_t nameLength, std::uint32_t position);

// Reads the directory from the source's current place (the archive's first
// byte) and validates every entry it examines: count entries, or with a
// headLimit (in bytes, 0 for none) as many as fit in it. Exactly the bytes of
// those entries are read, never the entries' data.
//  - list: receives one record for every examined entry and a closing byte 0,
//    and is detached on success (allocated before any entry is read);
//  - record: receives the first entry that matches, and nothing after it;
//  - an entry matches entryName (strcmp, or _stricmp with ignoreCase) or
//    wantedPosition (when 0 or more); with neither, every entry matches.
// Success records code 0 in the source; a failure leaves 2 (invalid directory,
// no match), 6 (a read failed), or 4/5 (the list block).
bool WalkDirectory(InputSource& source, std::uint32_t headLimit, MovableBlock* list, fileInfo* record,
                   const char* entryName, bool ignoreCase, std::int32_t wantedPosition);

}  // namespace spi
