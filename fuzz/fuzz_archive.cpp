// GetArchiveInfo and GetFileInfo from memory. The first byte is GetFileInfo's
// flag (bit 0x80: ignore case), the second the length of the wanted name that
// follows (255: no name at all); the rest is the archive.
#include "fuzz/fuzz_support.h"

using namespace spi;
using namespace spi::fuzz;

namespace {

// The list block, read as a host reads it: records up to the byte 0.
void CheckList(HLOCAL list) {
  Require(LocalSize(list) % sizeof(fileInfo) == 1, "a list block of n records and the closing byte");
  Require(host::ReadListRecords<fileInfo>(TakeHostBlock(list)).wellFormed,
          "the closing byte right after the last record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto getArchiveInfo = Vanrik().Get<GetArchiveInfoFn>("GetArchiveInfo");
  static const auto getFileInfo = Vanrik().Get<GetFileInfoFn>("GetFileInfo");
  if (size < 2) return 0;
  const Flags flag = data[0] & ~kInputKindMask;
  const std::size_t nameLength = data[1] == 255 ? 0 : data[1];
  if (size < 2 + nameLength) return 0;
  const std::string name(reinterpret_cast<const char*>(data + 2), nameLength);
  std::vector<std::uint8_t> archive(data + 2 + nameLength, data + size);
  const char* input = reinterpret_cast<const char*>(archive.data());
  const auto length = static_cast<Length>(archive.size());
  const unsigned blocks = PlatformLiveBlocks(), handles = PlatformOpenHandles();

  HLOCAL list = reinterpret_cast<HLOCAL>(1);
  const Result listed = getArchiveInfo(input, length, kInputMemory, &list);
  RequireKnownResult(listed);
  if (listed == kSuccess) {
    CheckList(list);
  } else {
    Require(list == nullptr, "the host's variable null after a failure");
  }

  struct {
    fileInfo record;
    std::uint8_t guard[64];
  } info;
  std::memset(&info, 0xC3, sizeof info);
  const Result found =
      getFileInfo(input, length, data[1] == 255 ? nullptr : name.c_str(), flag | kInputMemory, &info.record);
  RequireKnownResult(found);
  for (std::uint8_t b : info.guard) Require(b == 0xC3, "GetFileInfo wrote past the host's record");
  Require(found != kSuccess || listed == kSuccess, "an entry found in a directory that does not list");
  RequireNothingLeft(blocks, handles);
  return 0;
}
