/*
 * Loads one module, settles from its answers which exports will serve, and forwards requests
 * through them. The constructor fixes the kind, the pattern and the choice between A and W
 * exports, and the later calls only read these. Calls about a file on disk go through WithName,
 * which converts the name first; calls with data in memory pass its address in the place of the
 * name. An archive list arrives as a block handle, which is turned into bytes and then into
 * ArchiveEntry values.
 */
#include "tools/spi/plugin_module.h"

#include <cstring>

#include "common/ascii.h"
#include "common/plugin_info.h"
#include "host/host_block.h"
#include "platform/utf16.h"
#include "tools/spi/system.h"

namespace spi::tool {

namespace {

std::string BaseName(const std::string& path) {
  // A colon separates too, so "C:a.gra" gives "a.gra". A path that ends in a separator gives an
  // empty name.
  std::string::size_type slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A record's name as UTF-8: an A record's from the ANSI code page (natively
// its bytes, which must be UTF-8), a W record's from UTF-16. A name that is
// no text there keeps its bytes (a W record's: U+FFFD) and is marked so.
template <std::size_t kUnits, class Unit>
std::size_t NameLength(const Unit (&name)[kUnits]) {
  // The field need not hold a terminator: a name that fills it gives kUnits, and nothing past the
  // array is read.
  std::size_t length = 0;
  while (length < kUnits && name[length] != 0) ++length;
  return length;
}

bool NameOf(const fileInfo& record, std::string* name) {
  const std::size_t length = NameLength(record.filename);
  if (NameFromAnsiExports(record.filename, length, name)) return true;
  name->assign(record.filename, length);
  return false;
}

bool NameOf(const fileInfoW& record, std::string* name) {
  if (utf::ToUtf8(record.filename, NameLength(record.filename), name)) return true;
  *name = "\xEF\xBF\xBD";
  return false;
}

// The records of a list block, of either kind, as entries.
template <class Record>
std::vector<ArchiveEntry> EntriesOf(const std::vector<std::uint8_t>& list) {
  std::vector<ArchiveEntry> entries;
  for (const Record& record : host::ReadListRecords<Record>(list).records) {
    ArchiveEntry entry;
    entry.nameIsText = NameOf(record, &entry.name);
    entry.position = record.position;
    entry.size = record.filesize;
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace

namespace {

// The bytes of one UTF-8 character from its first byte: '?' matches a whole
// character, not a byte of one.
std::size_t CharacterLength(const char* at) {
  // The count starts at 1 without a look at the first byte, so callers must not stand on the
  // terminator. The bytes C3 A9 (one accented letter) give 2.
  std::size_t length = 1;
  while (at[length] != '\0' && (static_cast<unsigned char>(at[length]) & 0xC0) == 0x80) ++length;
  return length;
}

bool SameCharacter(const char* a, const char* b, std::size_t length) {
  // Only one-byte characters are folded; longer ones must agree byte for byte, so an accented
  // capital does not match its small letter.
  if (length == 1) return FoldAscii(*a) == FoldAscii(*b);
  return std::strncmp(a, b, length) == 0;
}

}  // namespace

bool MatchesWildcard(const char* name, const char* pattern) {
  // Iterative matching with one backtrack point for the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    const std::size_t length = CharacterLength(name);
    // Tested before the literal comparison, so a '*' in the pattern is a wildcard even where the
    // name holds a '*' itself.
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?') {
      ++pattern;
      name += length;
    } else if (*pattern && CharacterLength(pattern) == length && SameCharacter(pattern, name, length)) {
      pattern += length;
      name += length;
    } else if (star) {
      // The last star takes one character more and matching starts again behind it. With "*.gra"
      // and "a.b.gra" the first dot matches, 'g' fails against 'b', and the star grows until it
      // holds "a.b". Moving by whole characters keeps resume off the middle of a UTF-8 sequence.
      pattern = star + 1;
      resume += CharacterLength(resume);
      name = resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // The name is used up, so the pattern must be too, trailing stars aside: "a*" takes "a", "a?"
  // does not.
  return *pattern == '\0';
}

bool MatchesPattern(const std::string& fileName, const std::string& patterns) {
  const std::string name = BaseName(fileName);
  std::string::size_type start = 0;
  // The last piece sets start to size() + 1, which ends the loop before substr could be given a
  // position out of range. Empty pieces, as in "*.a;;*.b", are passed over, and an empty list
  // matches no name.
  while (start <= patterns.size()) {
    std::string::size_type end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    std::string one = patterns.substr(start, end - start);
    if (!one.empty() && MatchesWildcard(name.c_str(), one.c_str())) return true;
    start = end + 1;
  }
  return false;
}

PluginModule::PluginModule(const std::string& path) : path_(path), module_(path) {
  getPluginInfo_ = Export<GetPluginInfoFn>("GetPluginInfo");
  // Info calls this pointer without a test, so the constructor stops here; the kind stays kOther
  // and loaded() is false.
  if (getPluginInfo_ == nullptr) return;
  isSupported_ = Export<IsSupportedFn>("IsSupported");
  isSupportedW_ = Export<IsSupportedWFn>("IsSupportedW");
  const std::string interface = Info(kInfoInterfaceKind);
  pattern_ = Info(kInfoPattern);
  if (interface == "00IN") {
    kind_ = PluginKind::kImage;
    getPictureInfo_ = Export<GetPictureInfoFn>("GetPictureInfo");
    getPicture_ = Export<GetPictureFn>("GetPicture");
    getPictureInfoW_ = Export<GetPictureInfoWFn>("GetPictureInfoW");
    getPictureW_ = Export<GetPictureWFn>("GetPictureW");
    // The calls below use the W pointers without testing them when wide_ is set, so one missing
    // export is enough to fall back to the A set.
    wide_ = isSupportedW_ && getPictureInfoW_ && getPictureW_;
  } else if (interface == "00AM") {
    kind_ = PluginKind::kArchive;
    getArchiveInfo_ = Export<GetArchiveInfoFn>("GetArchiveInfo");
    getFile_ = Export<GetFileFn>("GetFile");
    getArchiveInfoW_ = Export<GetArchiveInfoWFn>("GetArchiveInfoW");
    getFileInfoW_ = Export<GetFileInfoWFn>("GetFileInfoW");
    getFileW_ = Export<GetFileWFn>("GetFileW");
    wide_ = isSupportedW_ && getArchiveInfoW_ && getFileInfoW_ && getFileW_;
  }
  // This can only withdraw the choice: a module with an incomplete W set stays with its A exports
  // whatever the answer.
  wide_ = wide_ && PrefersWideExports();
}

std::string PluginModule::Info(int index) const {
  char buffer[512];
  std::memset(buffer, 0, sizeof buffer);
  int length = getPluginInfo_(index, buffer, sizeof buffer);
  // An answer of zero or less becomes an empty string. For the interface kind that leaves kOther,
  // and for the pattern it makes Accepts refuse every file.
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

template <class Wide, class Ansi>
Result PluginModule::WithName(const std::string& file, Wide wide, Ansi ansi) const {
  // The converted name is a local string, so the pointer handed to the callback holds only until
  // that call returns.
  if (wide_) {
    std::basic_string<WideChar> name;
    return NameForWideExports(file, &name) ? wide(name.c_str()) : kNameNotPassable;
  }
  std::string name;
  return NameForAnsiExports(file, &name) ? ansi(name.c_str()) : kNameNotPassable;
}

bool PluginModule::CanTake(const std::string& file) const {
  // The generic lambda fits both name types and calls no export, so the result rests on the
  // conversion alone.
  auto taken = [](auto) { return kSuccess; };
  return WithName(file, taken, taken) == kSuccess;
}

bool PluginModule::Accepts(const std::string& file, const unsigned char* head) const {
  // The A export is tested here because the constructor does not require it; for a wide module
  // wide_ already implies isSupportedW_.
  if (!MatchesPattern(file, pattern_) || (!wide_ && isSupported_ == nullptr)) return false;
  const auto address = reinterpret_cast<HeadOrHandle>(head);
  const Result answer = WithName(
      file, [&](const WideChar* name) { return isSupportedW_(name, address); },
      [&](const char* name) { return isSupported_(name, address); });
  // kNameNotPassable is itself nonzero, so without the second test a name that never reached the
  // module would count as accepted.
  return answer != 0 && answer != kNameNotPassable;  // any nonzero answer accepts, as a viewer takes it
}

Result PluginModule::GetPictureInfo(const std::string& file, PictureInfo* info) const {
  // The two zeros take the places of the length and of kInputMemory in the memory calls, so the
  // first argument is read as a file name.
  return WithName(
      file, [&](const WideChar* name) { return getPictureInfoW_(name, 0, 0, info); },
      [&](const char* name) { return getPictureInfo_(name, 0, 0, info); });
}

Result PluginModule::GetPicture(const std::string& file, HLOCAL* info, HLOCAL* pixels, ProgressCallback progress,
                                HostValue value) const {
  return WithName(
      file, [&](const WideChar* name) { return getPictureW_(name, 0, 0, info, pixels, progress, value); },
      [&](const char* name) { return getPicture_(name, 0, 0, info, pixels, progress, value); });
}

Result PluginModule::GetPictureInfoFromMemory(const std::uint8_t* bytes, std::size_t size, PictureInfo* info) const {
  const auto length = static_cast<Length>(size);
  // The cast only satisfies the parameter's type: the data is not UTF-16, and length remains a
  // count of bytes.
  if (wide_) return getPictureInfoW_(reinterpret_cast<const WideChar*>(bytes), length, kInputMemory, info);
  return getPictureInfo_(reinterpret_cast<const char*>(bytes), length, kInputMemory, info);
}

Result PluginModule::GetPictureFromMemory(const std::uint8_t* bytes, std::size_t size, HLOCAL* info, HLOCAL* pixels,
                                          ProgressCallback progress, HostValue value) const {
  const auto length = static_cast<Length>(size);
  // With memory input the first argument is the data's address, for both kinds of export.
  if (wide_)
    return getPictureW_(reinterpret_cast<const WideChar*>(bytes), length, kInputMemory, info, pixels, progress,
                        value);
  return getPicture_(reinterpret_cast<const char*>(bytes), length, kInputMemory, info, pixels, progress, value);
}

Result PluginModule::ListArchive(const std::string& file, std::vector<ArchiveEntry>* entries) const {
  HLOCAL list = nullptr;
  const Result code = WithName(
      file, [&](const WideChar* name) { return getArchiveInfoW_(name, 0, 0, &list); },
      [&](const char* name) { return getArchiveInfo_(name, 0, 0, &list); });
  // A failure returns before the block is touched and leaves *entries as the caller had it.
  if (code != kSuccess) return code;
  // The record layout follows the export that made the list, so the same wide_ that chose the call
  // must choose the record type below.
  const std::vector<std::uint8_t> bytes = host::TakeBlock(list).bytes;
  *entries = wide_ ? EntriesOf<fileInfoW>(bytes) : EntriesOf<fileInfo>(bytes);
  return kSuccess;
}

namespace {

// A file name that a pattern list takes: its first pattern with each * as
// "stdin" and each ? as "x" ("*.GRA" gives "stdin.GRA").
std::string NameForPattern(const std::string& patterns) {
  std::string name;
  // Without a ';' find gives npos and substr takes the whole list. "a?*.x;*.y" gives "axstdin.x".
  for (char c : patterns.substr(0, patterns.find(';'))) name += c == '*' ? std::string("stdin") : c == '?' ? "x" : std::string(1, c);
  return name.empty() ? "stdin" : name;
}

}  // namespace

// Accepts still applies its pattern test, which the made-up name is built to pass. A module with
// an empty pattern is refused all the same, since there is no piece for "stdin" to match.
bool PluginModule::AcceptsMemory(const unsigned char* head) const { return Accepts(NameForPattern(pattern_), head); }

Result PluginModule::ListArchiveFromMemory(const std::uint8_t* bytes, std::size_t size,
                                           std::vector<ArchiveEntry>* entries) const {
  HLOCAL list = nullptr;
  const auto length = static_cast<Length>(size);
  const Result code =
      wide_ ? getArchiveInfoW_(reinterpret_cast<const WideChar*>(bytes), length, kInputMemory, &list)
            : getArchiveInfo_(reinterpret_cast<const char*>(bytes), length, kInputMemory, &list);
  if (code != kSuccess) return code;
  const std::vector<std::uint8_t> listed = host::TakeBlock(list).bytes;
  *entries = wide_ ? EntriesOf<fileInfoW>(listed) : EntriesOf<fileInfo>(listed);
  return kSuccess;
}

Result PluginModule::GetFileFromMemory(const std::uint8_t* bytes, std::size_t size, HLOCAL* block,
                                       ProgressCallback progress, HostValue value) const {
  const auto length = static_cast<Length>(size);
  // Both ends are memory: the first argument is the data, and the third, though typed as a path,
  // carries the address of the HLOCAL that receives the block.
  const Flags flag = kInputMemory | kOutputMemory;
  if (wide_)
    return getFileW_(reinterpret_cast<const WideChar*>(bytes), length, reinterpret_cast<WideChar*>(block), flag,
                     progress, value);
  return getFile_(reinterpret_cast<const char*>(bytes), length, reinterpret_cast<char*>(block), flag, progress, value);
}

Result PluginModule::GetFileToMemory(const std::string& archive, std::uint64_t position, HLOCAL* block,
                                     ProgressCallback progress, HostValue value) const {
  // The second argument has two meanings: here it is the entry's position in the archive file,
  // while for memory input it is the length of the data.
  const auto at = static_cast<Length>(position);
  return WithName(
      archive,
      [&](const WideChar* name) {
        return getFileW_(name, at, reinterpret_cast<WideChar*>(block), kOutputMemory, progress, value);
      },
      [&](const char* name) {
        return getFile_(name, at, reinterpret_cast<char*>(block), kOutputMemory, progress, value);
      });
}

}  // namespace spi::tool
