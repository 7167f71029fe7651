// IsSupported and IsSupportedW of both modules, on a head buffer or a host's
// file handle, with any name or none, checked against the harness's own
// rules (the suffix, the GRA head rule of gra_oracle.h, the LOW head walk of
// low_oracle.h); and GetPluginInfo and GetPluginInfoW of both with any index
// and buffer length.
//
// Input:
//   [0] bits 0-1: 0 a 2048-byte head, 1 a handle of a file holding the data,
//       positioned at [2], 2 a handle value that names no open file;
//       bit 2: the W exports
//   [1] the name: one of kNames (kWideNames), or (14) the input's bytes
//       (pairs of bytes as UTF-16 units), (15) none at all
//   [2] the handle's position, [3] the input name's length
//   [4] GetPluginInfo's index (signed), [5] its buffer length + 1
//   then the name's bytes, then the data.
#include <algorithm>
#include <type_traits>

#include "fuzz/fuzz_support.h"
#include "fuzz/gra_oracle.h"
#include "fuzz/low_oracle.h"

using namespace spi;
using namespace spi::fuzz;

namespace {

const char* const kNames[] = {"x.gra", "X.GRA", "x.Gra", "x.low", "X.LOW", "x.LoW", ".gra", ".low",
                              "gra",   "low",   "a.gra.txt", "a.low ", "", "\xC4.gra"};

// The same names for the W exports, and some outside ASCII: a letter with a
// mark before the suffix, fullwidth and Cyrillic look-alikes in it (never a
// suffix letter), a lone surrogate.
const WideChar* const kWideNames[] = {u"x.gra", u"X.GRA", u"x.Gra", u"x.low", u"X.LOW", u"x.LoW", u".gra",
                                      u"\u00C4.gra", u"x.\uFF47ra", u"x.gr\u0430", u"\u212A.low", u"x.lo\u0175",
                                      u"\xD800.gra", u"a.low\xDC00"};

template <class Char>
bool HasSuffix(const Char* name, const char* suffix) {
  if (name == nullptr) return false;
  std::size_t n = 0;
  while (name[n] != 0) ++n;
  const std::size_t m = std::strlen(suffix);
  if (n <= m) return false;
  for (std::size_t i = 0; i < m; ++i) {
    const auto unit = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(name[n - m + i]));
    if (unit >= 0x80 || FoldCase(static_cast<char>(unit)) != FoldCase(suffix[i])) return false;
  }
  return true;
}

// GetPluginInfo: a string for indexes 0 to 3 (the kind, the name, one
// pattern and its description), nothing past them; cut to the buffer, the
// rest of the buffer NUL, nothing written past it or for a refused call.
template <class Fn, class Char>
void CheckPluginInfo(const LoadedModule& module, const char* exportName, int index, int bufferLength) {
  const auto info = module.Get<Fn>(exportName);
  Char full[512];
  const int fullLength = index >= 0 ? info(index, full, static_cast<int>(std::size(full))) : 0;
  Require(index < 0 || (index < 4) == (fullLength > 0), "GetPluginInfo: strings for indexes 0 to 3 and none past them");
  const Char untouched = static_cast<Char>(0xC3C3);
  Char buffer[300];
  std::fill(buffer, buffer + 300, untouched);
  const int got = info(index, buffer, bufferLength);
  if (fullLength == 0 || bufferLength < 1) {
    Require(got == 0, "GetPluginInfo: a refused call answers 0");
    for (Char c : buffer) Require(c == untouched, "GetPluginInfo: a refused call wrote to the buffer");
    return;
  }
  const int expected = fullLength < bufferLength - 1 ? fullLength : bufferLength - 1;
  Require(got == expected, "GetPluginInfo: not the string's length cut to the buffer");
  Require(std::equal(buffer, buffer + got, full), "GetPluginInfo: not the string");
  for (int i = got; i < bufferLength; ++i) Require(buffer[i] == 0, "GetPluginInfo: the rest of the buffer not NUL");
  for (int i = bufferLength; i < 300; ++i) Require(buffer[i] == untouched, "GetPluginInfo wrote past the buffer");
  if (std::is_same_v<Char, WideChar>) {  // the W text is the A text, unit for unit
    char narrow[512];
    const auto infoA = module.Get<GetPluginInfoFn>("GetPluginInfo");
    Require(infoA(index, narrow, static_cast<int>(sizeof narrow)) == fullLength, "GetPluginInfoW: not as long as GetPluginInfo");
    for (int i = 0; i < fullLength; ++i)
      Require(full[i] == static_cast<Char>(static_cast<unsigned char>(narrow[i])), "GetPluginInfoW: not GetPluginInfo's text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto ostrelA = Ostrel().Get<IsSupportedFn>("IsSupported");
  static const auto vanrikA = Vanrik().Get<IsSupportedFn>("IsSupported");
  static const auto ostrelW = Ostrel().Get<IsSupportedWFn>("IsSupportedW");
  static const auto vanrikW = Vanrik().Get<IsSupportedWFn>("IsSupportedW");
  InputReader reader(data, size);
  const std::uint8_t control = reader.Byte(), way = control & 3, nameChoice = reader.Byte() % 16, position = reader.Byte(),
                     nameLength = reader.Byte();
  const int infoIndex = static_cast<std::int8_t>(reader.Byte()), infoLength = reader.Byte() - 1;
  const bool wide = control & 4;
  std::string inputName;
  WideString inputWideName;
  if (nameChoice == 14)
    for (int i = nameLength % 32; i > 0; --i) {
      if (wide) inputWideName += static_cast<WideChar>(reader.Word());
      else inputName += static_cast<char>(reader.Byte());
    }
  const char* name = nameChoice < 14 ? kNames[nameChoice] : nameChoice == 14 ? inputName.c_str() : nullptr;
  const WideChar* wideName = nameChoice < 14 ? kWideNames[nameChoice] : nameChoice == 14 ? inputWideName.c_str() : nullptr;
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

  const bool gra = (wide ? HasSuffix(wideName, ".gra") : HasSuffix(name, ".gra")) && readable && GraHeaderAccepted(ReadGraFields(head.data(), head.size()), false, 0);
  const ExpectedDirectory d = ParseDirectory(head, static_cast<std::uint32_t>(kHeadSize));
  const bool low = (wide ? HasSuffix(wideName, ".low") : HasSuffix(name, ".low")) && readable && d.valid && !d.entries.empty();
  auto ostrel = [&] { return wide ? ostrelW(wideName, argument) : ostrelA(name, argument); };
  auto vanrik = [&] { return wide ? vanrikW(wideName, argument) : vanrikA(name, argument); };
  Require(ostrel() == (gra ? 1 : 0), "ostrel IsSupported: not the answer of the suffix and the head rule");
  if (handle != INVALID_HANDLE_VALUE)
    Require(SetFilePointer(handle, 0, nullptr, FILE_CURRENT) == position, "ostrel IsSupported moved the host's handle");
  Require(vanrik() == (low ? 1 : 0), "vanrik IsSupported: not the answer of the suffix and the head walk");
  if (handle != INVALID_HANDLE_VALUE) {
    Require(SetFilePointer(handle, 0, nullptr, FILE_CURRENT) == position, "vanrik IsSupported moved the host's handle");
    CloseHandle(handle);
  }

  for (const LoadedModule* module : {&Ostrel(), &Vanrik()}) {
    if (wide) CheckPluginInfo<GetPluginInfoWFn, WideChar>(*module, "GetPluginInfoW", infoIndex, infoLength);
    else CheckPluginInfo<GetPluginInfoFn, char>(*module, "GetPluginInfo", infoIndex, infoLength);
  }
  RequireNothingLeft(blocks, handles);
  return 0;
}
