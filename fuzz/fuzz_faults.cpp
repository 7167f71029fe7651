// Injected platform failures: an export runs once cleanly, counting its
// platform calls, and again with the call the input chose failing. The
// result must be what the failure sweeps (tests/sweeps) expect of that call:
// its own code, or the clean result where the export ignores the call's
// failure (closing, unlocking, freeing, and the restore of a borrowed
// handle's place after IsSupported's answer is known). Whatever fails,
// nothing stays allocated or open, the host's variables are null or
// untouched after a failure, and a success delivers what the clean run did.
//
// Input:
//   [0]   the export and its input (kExports), and above them its W twin
//   [1-2] which call fails, counted over the clean run's calls
//   [3]   bit 0: a WriteFile writes one byte short instead of failing;
//         bit 1: GetFile with a progress callback (that never aborts), so that
//         its reads come chunk by chunk; bits 2-7 the last-error value
//   [4]   the file offset of the data, or the handle's position
//   [5-10] how an archive's directory grows (low_oracle.h)
//   then the picture or the archive.
#include <filesystem>
#include <functional>

#include "fuzz/fuzz_support.h"
#include "fuzz/low_oracle.h"

using namespace spi;
using namespace spi::fuzz;

namespace fs = std::filesystem;

namespace {

enum Export {
  kPictureInfoFile,
  kPictureFile,
  kPictureMemory,
  kOstrelHandle,
  kVanrikHandle,
  kArchiveInfoFile,
  kFileInfoFile,
  kFileToMemory,
  kFileToDisk,
  kMemoryToDisk,
  kExports
};

// What one run gave: the result and what it delivered.
struct Run {
  Result result = 0;
  std::vector<int> trace;  // the kinds of the platform calls it made
  Bytes delivered;
  bool fired = false;
};

// The code that the failure of a call gives, as the sweeps have it: the
// first CreateFileA opens the input (6), a later one creates the output (8).
struct Outcome {
  bool changesResult;
  Result code;
};

Outcome FailureOf(int call, unsigned occurrence, bool inputIsFile) {
  switch (call) {
    case kCallCreateFileA:
    case kCallCreateFileW: return {true, occurrence == 1 && inputIsFile ? kReadError : kOtherError};
    case kCallReadFile:
    case kCallSetFilePointer: return {true, kReadError};
    case kCallGetFileSize:
    case kCallWriteFile: return {true, kOtherError};
    case kCallLocalAlloc: return {true, kOutOfMemory};
    case kCallLocalLock: return {true, kMemoryError};
    default: return {false, 0};  // CloseHandle, LocalUnlock, LocalFree: results ignored
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto getPictureInfo = Ostrel().Get<GetPictureInfoFn>("GetPictureInfo");
  static const auto getPicture = Ostrel().Get<GetPictureFn>("GetPicture");
  static const auto ostrelSupported = Ostrel().Get<IsSupportedFn>("IsSupported");
  static const auto vanrikSupported = Vanrik().Get<IsSupportedFn>("IsSupported");
  static const auto getArchiveInfo = Vanrik().Get<GetArchiveInfoFn>("GetArchiveInfo");
  static const auto getFileInfo = Vanrik().Get<GetFileInfoFn>("GetFileInfo");
  static const auto getFile = Vanrik().Get<GetFileFn>("GetFile");
  static const auto getPictureInfoW = Ostrel().Get<GetPictureInfoWFn>("GetPictureInfoW");
  static const auto getPictureW = Ostrel().Get<GetPictureWFn>("GetPictureW");
  static const auto ostrelSupportedW = Ostrel().Get<IsSupportedWFn>("IsSupportedW");
  static const auto vanrikSupportedW = Vanrik().Get<IsSupportedWFn>("IsSupportedW");
  static const auto getArchiveInfoW = Vanrik().Get<GetArchiveInfoWFn>("GetArchiveInfoW");
  static const auto getFileInfoW = Vanrik().Get<GetFileInfoWFn>("GetFileInfoW");
  static const auto getFileW = Vanrik().Get<GetFileWFn>("GetFileW");
  InputReader reader(data, size);
  const std::uint8_t exportChoice = reader.Byte();
  const auto which = static_cast<Export>(exportChoice % kExports);
  const bool wide = (exportChoice / kExports) % 2 != 0;
  const std::uint16_t chosen = reader.Word();
  const std::uint8_t fault = reader.Byte(), place = reader.Byte();
  std::uint8_t grow[kGrowBytes];
  for (std::uint8_t& b : grow) b = reader.Byte();
  const bool picture = which <= kOstrelHandle;
  const Bytes bytes = picture ? reader.Rest() : GrowArchive(grow, reader.Rest());
  const fs::path out = ScratchFolder() / "fault-out";
  fs::create_directories(out);
  const std::string path = (ScratchFolder() / "fault-input").string();
  std::string folder = out.string();
  WideString wideFolder = Widen(folder);
  const WideString widePath = Widen(path);

  // The file: the data after `place` bytes, read from offset `place` (an
  // archive from its first byte: GetFile positions are from there).
  const std::uint32_t offset = picture ? place : 0;
  {
    Bytes file(offset, 0xEE);
    file.insert(file.end(), bytes.begin(), bytes.end());
    WriteWholeFile(path, file.data(), file.size());
  }
  const ExpectedDirectory d = picture ? ExpectedDirectory{} : ParseDirectory(bytes);
  const std::string name = d.entries.empty() ? "A.B" : d.entries.back().name;
  WideString wideName;
  for (char c : name) wideName += static_cast<WideChar>(static_cast<unsigned char>(c));
  const std::uint32_t position = d.entries.empty() ? 0 : d.entries[place % d.entries.size()].position;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (which == kOstrelHandle || which == kVanrikHandle)
    handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  const unsigned blocks = PlatformLiveBlocks(), handles = PlatformOpenHandles();

  // One run of the export; `fail` is the call to fail (0: none).
  auto run = [&](unsigned fail) {
    Run r;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(out, ignored)) fs::remove(entry.path(), ignored);
    if (handle != INVALID_HANDLE_VALUE) SetFilePointer(handle, place, nullptr, FILE_BEGIN);
    HLOCAL first = reinterpret_cast<HLOCAL>(3), second = reinterpret_cast<HLOCAL>(3);
    fileInfo record;
    std::memset(&record, 0xC3, sizeof record);
    ResetPlatform();
    if (fail != 0)
      PlatformInjectFault(kCallAny, fail, static_cast<DWORD>(fault >> 2) + 1,
                          fault & 1 ? kFaultShortWrite : kFaultFail);
    const char* memory = reinterpret_cast<const char*>(bytes.data());
    AbortAt never;
    const ProgressCallback progress = fault & 2 ? &AbortAt::Callback : nullptr;
    const auto progressValue = reinterpret_cast<HostValue>(&never);
    const auto length = static_cast<Length>(bytes.size());
    const auto* wideMemory = reinterpret_cast<const WideChar*>(bytes.data());
    const auto handleArgument = reinterpret_cast<HeadOrHandle>(handle);
    switch (which) {
      case kPictureInfoFile: {
        PictureInfo info{};
        r.result = wide ? getPictureInfoW(widePath.c_str(), offset, 0, &info) : getPictureInfo(path.c_str(), offset, 0, &info);
        r.delivered.assign(reinterpret_cast<std::uint8_t*>(&info), reinterpret_cast<std::uint8_t*>(&info + 1));
        break;
      }
      case kPictureFile:
        r.result = wide ? getPictureW(widePath.c_str(), offset, 0, &first, &second, &AbortAt::Callback, progressValue)
                        : getPicture(path.c_str(), offset, 0, &first, &second, &AbortAt::Callback, progressValue);
        break;
      case kPictureMemory:
        r.result = wide ? getPictureW(wideMemory, length, kInputMemory, &first, &second, &AbortAt::Callback, progressValue)
                        : getPicture(memory, length, kInputMemory, &first, &second, &AbortAt::Callback, progressValue);
        break;
      case kOstrelHandle:
        r.result = wide ? ostrelSupportedW(u"x.gra", handleArgument) : ostrelSupported("x.gra", handleArgument);
        break;
      case kVanrikHandle:
        r.result = wide ? vanrikSupportedW(u"x.low", handleArgument) : vanrikSupported("x.low", handleArgument);
        break;
      case kArchiveInfoFile:
        r.result = wide ? getArchiveInfoW(widePath.c_str(), 0, 0, &first) : getArchiveInfo(path.c_str(), 0, 0, &first);
        break;
      case kFileInfoFile:
        if (wide) {
          fileInfoW wideRecord;
          std::memset(&wideRecord, 0xC3, sizeof wideRecord);
          r.result = getFileInfoW(widePath.c_str(), 0, wideName.c_str(), kIgnoreCase, &wideRecord);
          r.delivered.assign(reinterpret_cast<std::uint8_t*>(&wideRecord), reinterpret_cast<std::uint8_t*>(&wideRecord + 1));
        } else {
          r.result = getFileInfo(path.c_str(), 0, name.c_str(), kIgnoreCase, &record);
          r.delivered.assign(reinterpret_cast<std::uint8_t*>(&record), reinterpret_cast<std::uint8_t*>(&record + 1));
        }
        break;
      case kFileToMemory:
        r.result = wide ? getFileW(widePath.c_str(), position, reinterpret_cast<WideChar*>(&first), kOutputMemory, progress, progressValue)
                        : getFile(path.c_str(), position, reinterpret_cast<char*>(&first), kOutputMemory, progress, progressValue);
        break;
      case kFileToDisk:
        r.result = wide ? getFileW(widePath.c_str(), position, wideFolder.data(), kOutputDisk, progress, progressValue)
                        : getFile(path.c_str(), position, folder.data(), kOutputDisk, progress, progressValue);
        break;
      default:
        r.result = wide ? getFileW(wideMemory, length, wideFolder.data(), kInputMemory | kOutputDisk, progress, progressValue)
                        : getFile(memory, length, folder.data(), kInputMemory | kOutputDisk, progress, progressValue);
        break;
    }
    const unsigned calls = PlatformCallCount(kCallAny);
    for (unsigned i = 0; i < calls; ++i) r.trace.push_back(PlatformCallAt(i));
    r.fired = PlatformFaultFired();
    ResetPlatform();
    // The host's variables, and what a success delivered.
    const bool twoBlocks = which == kPictureFile || which == kPictureMemory;
    if (twoBlocks || which == kArchiveInfoFile || which == kFileToMemory) {
      if (r.result == kSuccess) {
        r.delivered = TakeHostBlock(first);
        if (twoBlocks) {
          const Bytes pixels = TakeHostBlock(second);
          r.delivered.insert(r.delivered.end(), pixels.begin(), pixels.end());
        }
      } else if (which == kFileToMemory) {
        Require(first == reinterpret_cast<HLOCAL>(3), "GetFile wrote the host's variable after a failure");
      } else {
        Require(first == nullptr && (!twoBlocks || second == nullptr), "a host variable not null after a failure");
      }
    }
    if (which == kFileToDisk || which == kMemoryToDisk) {
      for (const auto& entry : fs::directory_iterator(out, ignored)) {
        if (r.result == kSuccess) r.delivered = ReadWholeFile(entry.path().string());
        fs::remove(entry.path(), ignored);
      }
    }
    RequireNothingLeft(blocks, handles);
    return r;
  };

  const Run clean = run(0);
  if (!clean.trace.empty()) {
    const auto k = static_cast<unsigned>(chosen % clean.trace.size() + 1);
    const int call = clean.trace[k - 1];
    unsigned occurrence = 0, total = 0;
    for (unsigned i = 0; i < clean.trace.size(); ++i)
      if (clean.trace[i] == call) {
        ++total;
        if (i < k) ++occurrence;
      }
    const bool inputIsFile = which != kPictureMemory && which != kMemoryToDisk;
    Outcome outcome = FailureOf(call, occurrence, inputIsFile);
    if (which == kOstrelHandle || which == kVanrikHandle) {
      // Every failure answers 0 but that of the last positioning, which puts
      // the handle back once the answer is known.
      outcome = {!(call == kCallSetFilePointer && occurrence > 1 && occurrence == total), 0};
    }
    if ((fault & 1) && call != kCallWriteFile) outcome = {false, 0};  // a short write fails nothing else
    const Run faulty = run(k);
    Require(faulty.fired, "the injected failure never came: the calls differ from the clean run's");
    Require(faulty.result == (outcome.changesResult ? outcome.code : clean.result),
            "not the result the failure sweeps expect of that call's failure");
    if (faulty.result == kSuccess && which != kOstrelHandle && which != kVanrikHandle)
      Require(faulty.delivered == clean.delivered, "a success after a failure delivered other bytes");
    if (handle != INVALID_HANDLE_VALUE && outcome.changesResult)
      Require(SetFilePointer(handle, 0, nullptr, FILE_CURRENT) == place, "IsSupported moved the host's handle");
  }
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return 0;
}
