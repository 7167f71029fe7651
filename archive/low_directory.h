// The LOW directory walker behind every archive export, and the host
// records it fills. The format itself is described in low_format.h.
//
// The walker reads the directory from the source's current place (the
// archive's first byte) and validates every entry it examines: all `count`
// entries, or with a head limit as many as fit in it. Exactly the bytes of
// those entries are read, never the entries' data. Positions are summed in
// 64 bits, and every examined entry must end at or before 0xFFFFFFFF, so that
// no two entries share a 32-bit position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/low_format.h"
#include "common/cpu_level.h"
#include "common/host_contract.h"
#include "common/input_source.h"
#include "common/movable_block.h"

namespace spi {

// IsSupported examines only what fits in the host's head buffer: 102 entries.
constexpr std::uint32_t kLowHeadLimit = static_cast<std::uint32_t>(kHeadSize);

// The walker reads the directory through a stack buffer of this many entries
// (32,760 bytes), so that a large directory costs a few reads, not one per
// entry, and no allocation (with its own failure code) is needed. Pieces of
// 8 KiB cost a 10,000-entry GetFile a quarter more time; 64 KiB ones no less
// than 32 KiB, and twice the stack of a host's thread.
constexpr std::uint32_t kLowEntriesPerPiece = 1638;

// A query's "no position": it matches by name, or every entry.
constexpr std::int64_t kNoPosition = -1;

// What a walk looks for. An entry matches the wanted name (exactly, or with
// ignoreCase ASCII letters without regard to case) or `position`; with
// neither, every entry matches. The name is an A export's 8-bit `name` or a
// W export's UTF-16 `wideName`, at most one of them; entry names are ASCII,
// so a wide name with any unit above 0x7F matches none.
struct DirectoryQuery {
  std::uint32_t headLimit = 0;  // bytes of the head; 0 examines every entry
  const char* name = nullptr;
  const WideChar* wideName = nullptr;
  bool ignoreCase = false;
  std::int64_t position = kNoPosition;
  // The widest instructions the walk may use (never above the processor's);
  // every level gives the same walk. Tests force each one.
  CpuLevel cpu = CpuLevel::kDetect;

  void Want(const char* wanted) { name = wanted; }
  void Want(const WideChar* wanted) { wideName = wanted; }
};

// One directory entry as the walker found it.
struct DirectoryEntry {
  char name[kLowNameSize] = {};  // not NUL-terminated when all 16 bytes are characters
  std::size_t nameLength = 0;
  std::uint32_t size = 0;
  std::uint32_t position = 0;
};

// Why a walk refused a directory. Every refusal reaches the host as code 2.
enum class DirectoryRefusal : std::uint8_t {
  kNone,
  kCount,    // below 1 or above 65535
  kSize,     // an examined entry's size is 0 or less
  kEnd,      // an examined entry ends past 0xFFFFFFFF: its position would wrap
  kName,     // an examined entry's name breaks the name rule (nameRefusal says how)
  kNoMatch,  // no entry matched the query
};

// What a walk found. ok: the directory is valid and an entry matched, and
// the source's code is 0; otherwise the code is 2 (refusal says why), 6 (a
// read failed) or 4/5 (the list block). matched: the first matching entry is
// in `entry`, also when an entry after it proved invalid.
struct DirectoryWalk {
  bool ok = false;
  bool matched = false;
  DirectoryEntry entry;
  DirectoryRefusal refusal = DirectoryRefusal::kNone;
  LowNameRefusal nameRefusal = LowNameRefusal::kNone;
};

// The list block of GetArchiveInfo: one host record for every examined
// entry and a closing byte 0 where a further record's method would begin.
class EntryList {
 public:
  using Fill = void (*)(std::uint8_t* record, const DirectoryEntry& entry);
  EntryList(MovableBlock& block, std::uint32_t recordSize, Fill fill)
      : block_(block), recordSize_(recordSize), fill_(fill) {}

  // The block for n records and the closing byte, before any entry is read.
  bool Allocate(std::uint32_t records) { return block_.Allocate(records * recordSize_ + 1); }
  void Put(const DirectoryEntry& entry) {
    fill_(next_, entry);
    next_ += recordSize_;
  }
  void Start() { next_ = block_.data; }
  // The closing byte; the block passes to the host.
  void Finish() {
    *next_ = 0;
    block_.Detach();
  }

 private:
  MovableBlock& block_;
  std::uint32_t recordSize_;
  Fill fill_;
  std::uint8_t* next_ = nullptr;
};

// A list of host records of type Record, filled by FillRecord.
template <class Record>
EntryList ListOf(MovableBlock& block) {
  return EntryList(block, static_cast<std::uint32_t>(sizeof(Record)), [](std::uint8_t* at, const DirectoryEntry& e) {
    FillRecord(*reinterpret_cast<Record*>(at), e);
  });
}

// Fills a host record for an entry; clears the bytes that carry nothing, so
// a host never sees stale ones. The W record carries the same fields, the
// name widened to UTF-16.
void FillRecord(fileInfo& record, const DirectoryEntry& entry);
void FillRecord(fileInfoW& record, const DirectoryEntry& entry);

// Walks the directory for a query; with a list, every examined entry also
// goes into it, and on success the list passes to the host.
DirectoryWalk WalkDirectory(InputSource& source, const DirectoryQuery& query, EntryList* list = nullptr);

}  // namespace spi
