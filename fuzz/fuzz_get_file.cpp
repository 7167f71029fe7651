// GetFile and GetFileW with every option they have, checked against the
// harness's own parse of the archive (low_oracle.h) and its own device-name
// rule: the code, and the bytes delivered to memory or written to disk
// against the archive's (zero past its end).
//
// Input:
//   [0-1] the entry, by its place in the list (any of 65,535), or a raw value
//   [2]   bits 0-2 what GetFile is given: 0-3 the entry's position, 4 the raw
//         value, 5 the entry's position + 1, 6 an offset no file position
//         reaches (2^31 and up), 7 memory input (the archive as one entry, its
//         first [0-1] bytes, or a length of 0, below 0 or from 2^31 on, by the
//         top bits of [0-1]); bits 3-4 the input kind of a file (0, 2, 4, 6)
//   [3]   bits 0-2 the output kind (0 disk, 1 memory, 2-7 none that exists);
//         bit 3 a null destination; bit 4 GetFileW (the folder and the
//         limit of the path in UTF-16 units)
//   [4]   the folder (Folder below)
//   [5]   the progress callback: 0 never aborts, 255 none, n aborts at call n
//   [6-11] how the directory grows (low_oracle.h)
//   then the archive, written to a file of its own.
#include <unistd.h>

#include <filesystem>

#include "archive/extract.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/low_oracle.h"

using namespace spi;
using namespace spi::fuzz;

namespace fs = std::filesystem;

namespace {

// The output folder, which is also the working folder, so that an empty
// folder (the name alone) writes there too.
const fs::path& OutFolder() {
  static const fs::path folder = [] {
    fs::path out = ScratchFolder() / "out";
    fs::create_directories(out);
    if (::chdir(out.c_str()) != 0) Broken("cannot enter the output folder");
    return out;
  }();
  return folder;
}

// A folder string whose joined path (folder, a backslash, the name) is
// `joined` bytes long: "." and "/." repeated, which all name the working
// folder.
std::string FolderOfJoinedLength(std::size_t joined, std::size_t nameLength) {
  const std::size_t length = joined > nameLength + 1 ? joined - nameLength - 1 : 1;
  std::string folder = ".";
  while (folder.size() < length) folder += length - folder.size() >= 2 ? "/." : "/";
  return folder;
}

// Whether Windows opens the name as a device: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, or COM or LPT and a digit, in any case, judged on the part before
// the first full stop without its trailing spaces. Written here again, from
// the rule, so that the module's own list is checked rather than repeated.
bool OpensADevice(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == device) return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '0' &&
         stem[3] <= '9';
}

// The folder choices, and whether a file is to be written there (the joined
// path fits MAX_PATH with its NUL, and the folder exists).
struct Folder {
  std::string text;
  bool null = false;
  bool writable = true;
};

Folder ChooseFolder(std::uint8_t choice, std::size_t nameLength) {
  Folder f;
  switch (choice % 11) {
    case 0: f.text = OutFolder().string(); break;
    case 1: f.text = ""; break;                                    // the name alone
    case 2: f.text = FolderOfJoinedLength(kMaxTargetPath - 1, nameLength); break;  // the longest, with its NUL
    case 3: f.text = FolderOfJoinedLength(kMaxTargetPath - 2, nameLength); break;
    case 4: f.text = FolderOfJoinedLength(kMaxTargetPath, nameLength); f.writable = false; break;
    case 5: f.text = FolderOfJoinedLength(kMaxTargetPath + 1, nameLength); f.writable = false; break;
    case 6: f.text = FolderOfJoinedLength(kMaxTargetPath + 40, nameLength); f.writable = false; break;
    case 7: f.text = std::string(kMaxTargetPath, 'x'); f.writable = false; break;  // no NUL within MAX_PATH
    case 8: f.text = "no-such-folder"; f.writable = false; break;
    case 9: f.text = ".\\"; break;  // a trailing separator: two in the joined path
    default: f.null = true; f.writable = false; break;
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto getFileA = Vanrik().Get<GetFileFn>("GetFile");
  static const auto getFileW = Vanrik().Get<GetFileWFn>("GetFileW");
  const fs::path& out = OutFolder();
  InputReader reader(data, size);
  const std::uint16_t choice = reader.Word();
  const std::uint8_t given = reader.Byte(), output = reader.Byte(), folderChoice = reader.Byte(),
                     abortChoice = reader.Byte();
  std::uint8_t grow[kGrowBytes];
  for (std::uint8_t& b : grow) b = reader.Byte();
  const Bytes archive = GrowArchive(grow, reader.Rest());
  const std::string path = (ScratchFolder() / "archive.low").string();
  const ExpectedDirectory d = ParseDirectory(archive);

  // What GetFile is given, and what it must find.
  const bool memoryInput = (given & 7) == 7;
  Length lengthOrOffset = 0;
  const char* input = path.c_str();
  Flags flag = static_cast<Flags>(given >> 2) & 6u;
  const ExpectedEntry* entry = d.entries.empty() ? nullptr : &d.entries[choice % d.entries.size()];
  std::uint64_t offset = 0;
  switch (given & 7) {
    case 4: offset = choice; break;
    case 5: offset = entry != nullptr ? entry->position + 1u : 0; break;
    case 6: {
      const std::vector<std::uint64_t> far = UnreachableOffsets(entry != nullptr ? entry->position : 0);
      offset = far[choice % far.size()];
      break;
    }
    default: offset = entry != nullptr ? entry->position : choice; break;
  }
  if (memoryInput) {
    static const std::uint8_t kNothing[1] = {};  // a block's address even for no bytes: a host's is never null
    input = reinterpret_cast<const char*>(archive.empty() ? kNothing : archive.data());
    lengthOrOffset = static_cast<Length>(choice & 0x8000 ? archive.size() : (choice % (archive.size() + 1)));
    if ((choice & 0xC000) == 0x4000) lengthOrOffset = -static_cast<Length>(choice & 0xFF);
    // Lengths that no entry's signed 32-bit size can hold, refused before a
    // byte is read (so the block may be far shorter than they say).
    if ((choice & 0xC000) == 0xC000) {
      const std::vector<std::uint64_t> far = UnreachableOffsets(choice & 0xFF);
      lengthOrOffset = static_cast<Length>(far[choice % far.size()] & INTPTR_MAX);
    }
    flag = kInputMemory;
  } else {
    lengthOrOffset = static_cast<Length>(offset);
    WriteWholeFile(path, archive.data(), archive.size());
  }
  const ExpectedEntry* found = nullptr;
  if (!memoryInput && d.valid && offset < 0x80000000u)
    for (const ExpectedEntry& e : d.entries)
      if (e.position == offset) found = &e;
  ExpectedEntry memoryEntry{"noname", static_cast<std::uint32_t>(lengthOrOffset), 0};
  if (memoryInput && lengthOrOffset > 0 && lengthOrOffset <= INT32_MAX) found = &memoryEntry;

  const Flags outputKind = static_cast<Flags>(output & 7) << 8;
  const bool toMemory = outputKind == kOutputMemory;
  const Folder folder = ChooseFolder(folderChoice, found != nullptr ? found->name.size() : 1);
  std::string folderText = folder.text;
  WideString wideFolder = Widen(folder.text), wideInput = Widen(path);
  const bool wide = output & 0x10;
  HLOCAL block = reinterpret_cast<HLOCAL>(7);
  void* destination = output & 8       ? nullptr
                      : toMemory       ? static_cast<void*>(&block)
                      : folder.null    ? nullptr
                      : wide           ? static_cast<void*>(wideFolder.data())
                                       : static_cast<void*>(folderText.data());
  AbortAt abort{abortChoice == 255 ? 0 : abortChoice};

  const unsigned blocks = PlatformLiveBlocks(), handles = PlatformOpenHandles();
  const ProgressCallback progress = abortChoice == 255 ? nullptr : &AbortAt::Callback;
  const auto value = reinterpret_cast<HostValue>(&abort);
  const Result code =
      wide ? getFileW(memoryInput ? reinterpret_cast<const WideChar*>(input) : wideInput.c_str(), lengthOrOffset,
                      static_cast<WideChar*>(destination), flag | outputKind, progress, value)
           : getFileA(input, lengthOrOffset, static_cast<char*>(destination), flag | outputKind, progress, value);

  // The code, in the order GetFile meets each condition.
  Result expected = kSuccess;
  const std::uint32_t progressCalls = found == nullptr ? 0 : (found->size < 32 ? found->size : 32) + 1;
  if ((outputKind != kOutputDisk && outputKind != kOutputMemory) || destination == nullptr)
    expected = kOtherError;
  else if (!memoryInput && offset >= 0x80000000u)
    expected = kReadError;
  else if (memoryInput && (lengthOrOffset <= 0 || lengthOrOffset > INT32_MAX))
    expected = kOtherError;
  else if (found == nullptr)
    expected = kNotRecognised;
  else if (found->size > kAllocationCap)
    expected = kOutOfMemory;
  else if (abort.abortAt != 0 && static_cast<std::uint32_t>(abort.abortAt) <= progressCalls)
    expected = kAborted;
  else if (!toMemory && (OpensADevice(found->name) || !folder.writable || found->name == "."))
    expected = kOtherError;
  Require(code == expected, "GetFile: not the code of its arguments and the archive");

  const Bytes bytes = found == nullptr || code != kSuccess ? Bytes()
                      : memoryInput    ? Bytes(archive.begin(), archive.begin() + lengthOrOffset)
                                       : EntryBytes(archive, found->position, found->size);
  if (toMemory && code == kSuccess) {
    Require(TakeHostBlock(block) == bytes, "GetFile: the delivered bytes are not the entry's");
  } else if (toMemory) {
    Require(block == reinterpret_cast<HLOCAL>(7), "GetFile: the host's variable written after a failure");
  }
  std::error_code ignored;
  int files = 0;
  for (const auto& written : fs::directory_iterator(out, ignored)) {
    ++files;
    Require(!toMemory && code == kSuccess && written.path().filename() == found->name,
            "GetFile: a file other than the entry written");
    Require(ReadWholeFile(written.path().string()) == bytes, "GetFile: the written bytes are not the entry's");
    fs::remove(written.path(), ignored);
  }
  Require(files == (!toMemory && code == kSuccess ? 1 : 0), "GetFile: the entry not written to disk");
  RequireNothingLeft(blocks, handles);
  return 0;
}
