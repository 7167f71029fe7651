// GetArchiveInfo and GetFileInfo (or their W twins) on one archive, from
// memory or a file, checked against the harness's own parse of the directory
// (low_oracle.h): every record of the list (name, sizes, position, every
// other byte 0, the closing byte), the codes, and the record a lookup fills.
// The walker itself then runs the lookup at every CPU level, by name, by
// position and over a head, against the same parse.
//
// Input:
//   [0] the way the archive is handed over, [1] the file offset (Present)
//   [2] the lookup: bit 7 ignore case (GetFileInfo's flag 0x80); bits 0-1
//       the name: 0 bytes of the input, 1 none (null: code 8, the record
//       untouched), 2 or 3 the name of the entry chosen by [3-4] (past the
//       first directory pieces too),
//       with bit 2 its letters' case turned, bit 3 a character more;
//       bit 4 the W exports, bit 5 (W) a unit outside ASCII in the name;
//       bit 6 GetArchiveInfo without a variable for the list (code 8)
//   [3] with name kind 0 the name's length; [3-4] the entry
//   [5-10] how the directory grows (low_oracle.h)
//   then, with name kind 0, the name's bytes; then the archive.
#include <cctype>

#include "archive/fast/low_piece_test.h"
#include "archive/low_directory.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/low_oracle.h"

using namespace spi;
using namespace spi::fuzz;

namespace {

// The list block as the module must hand it over: locked once, a record for
// each entry and the closing byte 0. Read in place and then freed, as a
// host does, without a copy: a grown list is up to 29 MB.
template <class Record>
void CheckList(HLOCAL list, const ExpectedDirectory& d) {
  Require(list != nullptr && (LocalFlags(list) & LMEM_LOCKCOUNT) == 1, "GetArchiveInfo: the list block not locked once");
  Require(LocalSize(list) == d.entries.size() * sizeof(Record) + 1, "GetArchiveInfo: a list block of another size");
  const auto* bytes = static_cast<const std::uint8_t*>(LocalLock(list));
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    const Record record = ExpectedRecord<Record>(d.entries[i]);
    if (std::memcmp(bytes + i * sizeof record, &record, sizeof record) != 0)
      Broken("GetArchiveInfo: a record differs from its entry");
  }
  Require(bytes[d.entries.size() * sizeof(Record)] == 0, "GetArchiveInfo: no closing byte 0");
  LocalUnlock(list);
  host::ReleaseBlock(list);
}

std::string TurnCase(std::string name) {
  for (char& c : name)
    if (std::isalpha(static_cast<unsigned char>(c))) c = static_cast<char>(c ^ 0x20);
  return name;
}

// The walker at every level the processor has: the same lookup as
// GetFileInfo's, one by the position of a chosen entry (or a place of none),
// and IsSupported's walk of a head, each against the parse.
void CheckWalks(const Bytes& archive, const ExpectedDirectory& d, const char* wanted, bool ignoreCase,
                const ExpectedEntry* match, std::uint16_t choice) {
  const ExpectedDirectory head = ParseDirectory(archive, kLowHeadLimit);
  std::int64_t position = choice;
  const ExpectedEntry* atPosition = nullptr;
  if (!d.entries.empty() && (choice & 1) == 0) {
    atPosition = &d.entries[(choice >> 1) % d.entries.size()];
    position = atPosition->position;
  }
  for (const ExpectedEntry& e : d.entries)
    if (atPosition == nullptr && e.position == position) atPosition = &e;
  for (CpuLevel level : kLowWalkLevels) {
    if (level > ResolveCpuLevel(level)) continue;  // not on this processor
    auto walk = [&](DirectoryQuery query) {
      query.cpu = level;
      InputSource source;
      source.Open(reinterpret_cast<const char*>(archive.data()), static_cast<Length>(archive.size()), kInputMemory);
      return WalkDirectory(source, query);
    };
    auto same = [&](const DirectoryWalk& w, const ExpectedEntry* e, bool valid) {
      if (w.ok != (e != nullptr && valid) || w.matched != (e != nullptr)) return false;
      return e == nullptr || (std::string(w.entry.name, w.entry.nameLength) == e->name && w.entry.size == e->size &&
                              w.entry.position == e->position);
    };
    DirectoryQuery byName;
    byName.name = wanted;
    byName.ignoreCase = ignoreCase;
    Require(same(walk(byName), match, d.valid), "the walker's lookup by name at some level differs from the parse");
    DirectoryQuery byPosition;
    byPosition.position = position;
    Require(same(walk(byPosition), atPosition, d.valid), "the walker's lookup by position at some level differs from the parse");
    DirectoryQuery inHead;
    inHead.headLimit = kLowHeadLimit;
    Require(walk(inHead).ok == (head.valid && !head.entries.empty()), "the walker's head walk at some level differs from the parse");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto getArchiveInfoA = Vanrik().Get<GetArchiveInfoFn>("GetArchiveInfo");
  static const auto getFileInfoA = Vanrik().Get<GetFileInfoFn>("GetFileInfo");
  static const auto getArchiveInfoW = Vanrik().Get<GetArchiveInfoWFn>("GetArchiveInfoW");
  static const auto getFileInfoW = Vanrik().Get<GetFileInfoWFn>("GetFileInfoW");
  InputReader reader(data, size);
  const std::uint8_t mode = reader.Byte(), padding = reader.Byte(), lookup = reader.Byte();
  const std::uint16_t choice = reader.Word();
  std::uint8_t grow[kGrowBytes];
  for (std::uint8_t& b : grow) b = reader.Byte();
  const int nameKind = lookup & 3;
  std::string name;
  if (nameKind == 0)
    for (int i = choice & 0xFF; i > 0; --i) name += static_cast<char>(reader.Byte());
  const Bytes archive = GrowArchive(grow, reader.Rest());
  const unsigned blocks = PlatformLiveBlocks(), handles = PlatformOpenHandles();
  const PresentedInput in = Present(archive, mode, padding, "archive.low");
  const ExpectedDirectory d = ParseDirectory(in.sight == Sight::kSeesData ? archive : Bytes());
  const Result refused = in.sight == Sight::kOpenFails ? kReadError : kNotRecognised;
  const bool wide = lookup & 0x10;
  auto getArchiveInfo = [&](HLOCAL* list) {
    return wide ? getArchiveInfoW(in.WideInput(), in.lengthOrOffset, in.flag, list)
                : getArchiveInfoA(in.Input(), in.lengthOrOffset, in.flag, list);
  };

  if (lookup & 0x40) {
    Require(getArchiveInfo(nullptr) == kOtherError,
            "GetArchiveInfo without a variable for the list: not 8");
  } else {
    HLOCAL list = reinterpret_cast<HLOCAL>(1);
    const Result listed = getArchiveInfo(&list);
    if (in.sight != Sight::kOpenFails && d.valid) {
      Require(listed == kSuccess, "GetArchiveInfo: a valid directory not listed");
      if (wide) CheckList<fileInfoW>(list, d);
      else CheckList<fileInfo>(list, d);
    } else {
      Require(listed == refused, "GetArchiveInfo: an invalid directory not refused with its code");
      Require(list == nullptr, "GetArchiveInfo: the host's variable not null after a failure");
    }
  }

  if (nameKind >= 2 && !d.entries.empty()) {
    name = d.entries[choice % d.entries.size()].name;
    if (lookup & 4) name = TurnCase(name);
    if (lookup & 8) name += static_cast<char>(choice >> 8);
  }
  name = std::string(name.c_str());  // as the export sees it: up to its first NUL (bit 3 may add one)
  const char* wanted = nameKind == 1 ? nullptr : name.c_str();
  WideString wideName;
  for (char c : name) wideName += static_cast<WideChar>(static_cast<unsigned char>(c));
  if ((lookup & 0x20) && !wideName.empty()) {
    static const WideChar kNotAscii[] = {0x0142, 0x212A, 0xFF21, 0x00E9, 0xD800, 0x0130};
    wideName[choice % wideName.size()] = kNotAscii[(choice >> 8) % 6];
  }
  const WideChar* wideWanted = nameKind == 1 ? nullptr : wideName.c_str();
  const bool ignoreCase = (lookup & kIgnoreCase) != 0;
  // The walker's first match (without a name, every entry matches), and the
  // export's: it refuses a call without a name before it reads anything.
  const ExpectedEntry* walkMatch = nullptr;
  if (in.sight != Sight::kOpenFails)
    for (const ExpectedEntry& e : d.entries)
      if (wanted == nullptr || (wide ? NamesMatch(wideName, e.name, ignoreCase) : NamesMatch(wanted, e.name, ignoreCase))) {
        walkMatch = &e;
        break;
      }
  const ExpectedEntry* const match = wanted == nullptr ? nullptr : walkMatch;
  const Flags flag = in.flag | (ignoreCase ? kIgnoreCase : 0);
  Result found;
  if (wide) {
    struct {
      fileInfoW record;
      std::uint8_t guard[64];
    } info, untouched;
    std::memset(&info, 0xC3, sizeof info);
    std::memset(&untouched, 0xC3, sizeof untouched);
    found = getFileInfoW(in.WideInput(), in.lengthOrOffset, wideWanted, flag, &info.record);
    const fileInfoW expected = match != nullptr ? ExpectedRecord<fileInfoW>(*match) : untouched.record;
    Require(std::memcmp(&info.record, &expected, sizeof expected) == 0,
            "GetFileInfoW: the record differs from the entry, or was written without a match");
    Require(std::memcmp(info.guard, untouched.guard, sizeof info.guard) == 0, "GetFileInfoW wrote past the host's record");
  } else {
    struct {
      fileInfo record;
      std::uint8_t guard[64];
    } info, untouched;
    std::memset(&info, 0xC3, sizeof info);
    std::memset(&untouched, 0xC3, sizeof untouched);
    found = getFileInfoA(in.Input(), in.lengthOrOffset, wanted, flag, &info.record);
    const fileInfo expected = match != nullptr ? ExpectedRecord<fileInfo>(*match) : untouched.record;
    Require(std::memcmp(&info.record, &expected, sizeof expected) == 0,
            "GetFileInfo: the record differs from the entry, or was written without a match");
    Require(std::memcmp(info.guard, untouched.guard, sizeof info.guard) == 0, "GetFileInfo wrote past the host's record");
  }
  const Result unrecorded = wide ? getFileInfoW(in.WideInput(), in.lengthOrOffset, wideWanted, flag, nullptr)
                                 : getFileInfoA(in.Input(), in.lengthOrOffset, wanted, flag, nullptr);
  Require(unrecorded == kOtherError, "GetFileInfo without a record: not 8");
  if (wanted == nullptr) Require(found == kOtherError, "GetFileInfo without a name: not 8");
  else Require(found == (match != nullptr && d.valid ? kSuccess : refused), "GetFileInfo: not the code of the directory and match");
  if (in.sight == Sight::kSeesData && !wide) CheckWalks(archive, d, wanted, ignoreCase, walkMatch, choice);
  RequireNothingLeft(blocks, handles);
  return 0;
}
