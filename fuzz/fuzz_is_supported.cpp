// IsSupported of both modules, on a head buffer or a host's file handle, with
// any name or none, checked against the harness's own rules (the suffix, the
// GRA head rule of gra_oracle.h, the LOW head walk of low_oracle.h); and
// GetPluginInfo of both with any index and buffer length.
//
// Input:
//   [0] bits 0-1: 0 a 2048-byte head, 1 a handle of a file holding the data,
//       positioned at [2], 2 a handle value that names no open file
//   [1] the name: one of kNames, or (14) the input's bytes, (15) none at all
//   [2] the handle's position, [3] the input name's length
//   [4] GetPluginInfo's index (signed), [5] its buffer length + 1
//   then the name's bytes, then the data.
#include "fuzz/fuzz_support.h"
#include "fuzz/gra_oracle.h"
#include "fuzz/low_oracle.h"

using namespace spi;
using namespace spi::fuzz;

namespace {

const char* const kNames[] = {"x.gra", "X.GRA", "x.Gra", "x.low", "X.LOW", "x.LoW", ".gra", ".low",
                              "gra",   "low",   "a.gra.txt", "a.low ", "", "\xC4.gra"};

bool HasSuffix(const char* name, const char* suffix) {
  if (name == nullptr) return false;
  const std::size_t n = std::strlen(name), m = std::strlen(suffix);
  return n > m && NamesMatch(std::string(name + n - m), suffix, true);
}

// GetPluginInfo: a string for indexes 0 to 3 (the kind, the name, one
// pattern and its description), nothing past them; cut to the buffer, the
// rest of the buffer NUL, nothing written past it or for a refused call.
void CheckPluginInfo(const LoadedModule& module, int index, int bufferLength) {
  const auto info = module.Get<GetPluginInfoFn>("GetPluginInfo");
  char full[512];
  const int fullLength = index >= 0 ? info(index, full, sizeof full) : 0;
  Require(index < 0 || (index < 4) == (fullLength > 0), "GetPluginInfo: strings for indexes 0 to 3 and none past them");
  char buffer[300];
  std::memset(buffer, 0xC3, sizeof buffer);
  const int got = info(index, buffer, bufferLength);
  if (fullLength == 0 || bufferLength < 1) {
    Require(got == 0, "GetPluginInfo: a refused call answers 0");
    for (char c : buffer) Require(c == '\xC3', "GetPluginInfo: a refused call wrote to the buffer");
    return;
  }
  const int expected = fullLength < bufferLength - 1 ? fullLength : bufferLength - 1;
  Require(got == expected, "GetPluginInfo: not the string's length cut to the buffer");
  Require(std::memcmp(buffer, full, static_cast<std::size_t>(got)) == 0, "GetPluginInfo: not the string");
  for (int i = got; i < bufferLength; ++i) Require(buffer[i] == 0, "GetPluginInfo: the rest of the buffer not NUL");
  for (std::size_t i = static_cast<std::size_t>(bufferLength); i < sizeof buffer; ++i)
    Require(buffer[i] == '\xC3', "GetPluginInfo wrote past the buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto ostrel = Ostrel().Get<IsSupportedFn>("IsSupported");
  static const auto vanrik = Vanrik().Get<IsSupportedFn>("IsSupported");
  InputReader reader(data, size);
  const std::uint8_t way = reader.Byte() & 3, nameChoice = reader.Byte() % 16, position = reader.Byte(),
                     nameLength = reader.Byte();
  const int infoIndex = static_cast<std::int8_t>(reader.Byte()), infoLength = reader.Byte() - 1;
  std::string inputName;
  if (nameChoice == 14)
    for (int i = nameLength % 32; i > 0; --i) inputName += static_cast<char>(reader.Byte());
  const char* name = nameChoice < 14 ? kNames[nameChoice] : nameChoice == 14 ? inputName.c_str() : nullptr;
  const Bytes bytes = reader.Rest();
  const unsigned blocks = PlatformLiveBlocks(), handles = PlatformOpenHandles();

  Bytes head(kHeadSize, 0);  // what the modules see: the head, or the file from the handle's position on
  HeadOrHandle argument = 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool readable = true;
  if (way == 0) {
    if (!bytes.empty()) std::memcpy(head.data(), bytes.data(), std::min<std::size_t>(bytes.size(), head.size()));
    argument = reinterpret_cast<HeadOrHandle>(head.data());
  } else if (way == 1) {
    const std::string path = (ScratchFolder() / "head.bin").string();
    WriteWholeFile(path, bytes.data(), bytes.size());
    handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    Require(handle != INVALID_HANDLE_VALUE, "cannot open the head file");
    SetFilePointer(handle, position, nullptr, FILE_BEGIN);
    if (position < bytes.size())
      std::memcpy(head.data(), bytes.data() + position, std::min<std::size_t>(bytes.size() - position, head.size()));
    argument = reinterpret_cast<HeadOrHandle>(handle);
  } else {
    // Handles are multiples of 4 below 0x10000; none of these is open.
    static const HeadOrHandle kClosed[] = {0, 1, 3, 0xFFFC, 0xFFFF, 0x8000};
    argument = kClosed[position % (sizeof kClosed / sizeof kClosed[0])];
    readable = false;
  }

  const bool gra = HasSuffix(name, ".gra") && readable && GraHeaderAccepted(ReadGraFields(head.data(), head.size()), false, 0);
  const ExpectedDirectory d = ParseDirectory(head, static_cast<std::uint32_t>(kHeadSize));
  const bool low = HasSuffix(name, ".low") && readable && d.valid && !d.entries.empty();
  Require(ostrel(name, argument) == (gra ? 1 : 0), "ostrel IsSupported: not the answer of the suffix and the head rule");
  if (handle != INVALID_HANDLE_VALUE)
    Require(SetFilePointer(handle, 0, nullptr, FILE_CURRENT) == position, "ostrel IsSupported moved the host's handle");
  Require(vanrik(name, argument) == (low ? 1 : 0), "vanrik IsSupported: not the answer of the suffix and the head walk");
  if (handle != INVALID_HANDLE_VALUE) {
    Require(SetFilePointer(handle, 0, nullptr, FILE_CURRENT) == position, "vanrik IsSupported moved the host's handle");
    CloseHandle(handle);
  }

  CheckPluginInfo(Ostrel(), infoIndex, infoLength);
  CheckPluginInfo(Vanrik(), infoIndex, infoLength);
  RequireNothingLeft(blocks, handles);
  return 0;
}
