// GetArchiveInfo and GetFileInfo on one archive, from memory or a file,
// checked against the harness's own parse of the directory (low_oracle.h):
// every record of the list (name, sizes, position, every other byte 0, the
// closing byte), the codes, and the record a lookup fills.
//
// Input:
//   [0] the way the archive is handed over, [1] the file offset (Present)
//   [2] the lookup: bit 7 ignore case (GetFileInfo's flag 0x80); bits 0-1
//       the name: 0 bytes of the input, 1 none (null), 2 or 3 the name of
//       the entry chosen by [3-4] (past the first directory pieces too),
//       with bit 2 its letters' case turned, bit 3 a character more;
//       bit 6 GetArchiveInfo without a variable for the list (code 8)
//   [3] with name kind 0 the name's length; [3-4] the entry
//   [5-10] how the directory grows (low_oracle.h)
//   then, with name kind 0, the name's bytes; then the archive.
#include <cctype>

#include "fuzz/fuzz_support.h"
#include "fuzz/low_oracle.h"

using namespace spi;
using namespace spi::fuzz;

namespace {

// The list block as the module must hand it over: locked once, a record for
// each entry and the closing byte 0. Read in place and then freed, as a
// host does, without a copy: a grown list is up to 29 MB.
void CheckList(HLOCAL list, const ExpectedDirectory& d) {
  Require(list != nullptr && (LocalFlags(list) & LMEM_LOCKCOUNT) == 1, "GetArchiveInfo: the list block not locked once");
  Require(LocalSize(list) == d.entries.size() * sizeof(fileInfo) + 1, "GetArchiveInfo: a list block of another size");
  const auto* bytes = static_cast<const std::uint8_t*>(LocalLock(list));
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    const fileInfo record = ExpectedRecord(d.entries[i]);
    if (std::memcmp(bytes + i * sizeof record, &record, sizeof record) != 0)
      Broken("GetArchiveInfo: a record differs from its entry");
  }
  Require(bytes[d.entries.size() * sizeof(fileInfo)] == 0, "GetArchiveInfo: no closing byte 0");
  LocalUnlock(list);
  host::ReleaseBlock(list);
}

std::string TurnCase(std::string name) {
  for (char& c : name)
    if (std::isalpha(static_cast<unsigned char>(c))) c = static_cast<char>(c ^ 0x20);
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto getArchiveInfo = Vanrik().Get<GetArchiveInfoFn>("GetArchiveInfo");
  static const auto getFileInfo = Vanrik().Get<GetFileInfoFn>("GetFileInfo");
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

  if (lookup & 0x40) {
    Require(getArchiveInfo(in.input, in.lengthOrOffset, in.flag, nullptr) == kOtherError,
            "GetArchiveInfo without a variable for the list: not 8");
  } else {
    HLOCAL list = reinterpret_cast<HLOCAL>(1);
    const Result listed = getArchiveInfo(in.input, in.lengthOrOffset, in.flag, &list);
    if (in.sight != Sight::kOpenFails && d.valid) {
      Require(listed == kSuccess, "GetArchiveInfo: a valid directory not listed");
      CheckList(list, d);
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
  const char* wanted = nameKind == 1 ? nullptr : name.c_str();
  const bool ignoreCase = (lookup & kIgnoreCase) != 0;
  const ExpectedEntry* match = nullptr;
  if (in.sight != Sight::kOpenFails)
    for (const ExpectedEntry& e : d.entries)
      if (wanted == nullptr || NamesMatch(wanted, e.name, ignoreCase)) {
        match = &e;
        break;
      }
  struct {
    fileInfo record;
    std::uint8_t guard[64];
  } info, untouched;
  std::memset(&info, 0xC3, sizeof info);
  std::memset(&untouched, 0xC3, sizeof untouched);
  const Result found = getFileInfo(in.input, in.lengthOrOffset, wanted, in.flag | (ignoreCase ? kIgnoreCase : 0),
                                   &info.record);
  if (match != nullptr) {
    const fileInfo expected = ExpectedRecord(*match);
    Require(std::memcmp(&info.record, &expected, sizeof expected) == 0, "GetFileInfo: the record differs from the entry");
  } else {
    Require(std::memcmp(&info.record, &untouched.record, sizeof info.record) == 0, "GetFileInfo wrote a record without a match");
  }
  Require(std::memcmp(info.guard, untouched.guard, sizeof info.guard) == 0, "GetFileInfo wrote past the host's record");
  Require(found == (match != nullptr && d.valid ? kSuccess : refused), "GetFileInfo: not the code of the directory and match");
  RequireNothingLeft(blocks, handles);
  return 0;
}
