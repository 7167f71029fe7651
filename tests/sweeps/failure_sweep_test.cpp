// Failure sweeps: for each export and a representative input, the k-th
// platform call fails, for every k up to the calls that a clean run makes.
// Whatever fails, the export returns the code for that failure, the host's
// variables are null or untouched as the contract says, no block stays
// allocated, no handle stays open, and a borrowed handle is back in place.
// Each W export is swept as its A twin, on files and folders with names
// beyond ASCII, with the same expected codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "authoring/gra_encoder.h"
#include "authoring/low_packer.h"
#include "authoring/patterns.h"
#include "tests/support/files.h"
#include "tests/support/module.h"
#include "tests/support/platform_probe.h"
#include "tests/support/progress.h"
#include "tests/support/wide_names.h"

namespace spi::test {
namespace {

constexpr DWORD kInjectedError = 0x4321;

// What a call's failure makes of the result: a code of its own, or none,
// where the export ignores the call's outcome (releasing calls, and the
// restore of a borrowed handle after the result is taken).
struct Outcome {
  bool changesResult;
  Result code;
};

// One export on one input. run() makes the call and hands back its result;
// failureOf() tells what the failure of the occurrence-th call of a kind
// (of `total` in a clean run) makes of it; check() looks at the host's
// variables after it; release() frees what a successful call delivered;
// prepare() runs before each call, outside the count.
struct Sweep {
  std::string label;
  std::function<Result()> run;
  std::function<Outcome(int call, unsigned occurrence, unsigned total)> failureOf;
  std::function<void(Result, bool restoreFailed)> check = [](Result, bool) {};
  std::function<void()> release = [] {};
  std::function<void()> prepare = [] {};
};

// The codes of the input source and the block holder, for the calls that
// every reading export makes. The first CreateFileA (CreateFileW for a W
// export) opens the input; a second (GetFile's) creates the output.
Outcome StandardFailure(int call, unsigned occurrence, Result outputCreate = kOtherError) {
  switch (call) {
    case kCallCreateFileA:
    case kCallCreateFileW:
      return {true, occurrence == 1 ? kReadError : outputCreate};
    case kCallReadFile:
    case kCallSetFilePointer: return {true, kReadError};
    case kCallGetFileSize: return {true, kOtherError};
    case kCallWriteFile: return {true, kOtherError};
    case kCallLocalAlloc: return {true, kOutOfMemory};
    case kCallLocalLock: return {true, kMemoryError};
    default: return {false, 0};  // CloseHandle, LocalUnlock, LocalFree: results ignored
  }
}

// Most exports: the codes of StandardFailure.
Outcome Standard(int call, unsigned occurrence, unsigned) { return StandardFailure(call, occurrence); }

void RunSweep(const Sweep& sweep) {
  PlatformScope scope;
  sweep.prepare();
  PlatformReset();
  const Result clean = sweep.run();
  const unsigned calls = PlatformCallCount(kCallAny);
  std::vector<int> trace;
  unsigned totals[kPlatformCallKinds] = {};
  for (unsigned i = 0; i < calls; ++i) ++totals[trace.emplace_back(PlatformCallAt(i))];
  if (clean == kSuccess) sweep.release();
  ASSERT_GT(calls, 0u) << sweep.label;

  unsigned seen[kPlatformCallKinds] = {};
  for (unsigned k = 1; k <= calls; ++k) {
    const int call = trace[k - 1];
    const unsigned occurrence = ++seen[call];
    const Outcome expected = sweep.failureOf(call, occurrence, totals[call]);
    sweep.prepare();
    PlatformReset();
    PlatformInjectFault(kCallAny, k, kInjectedError, kFaultFail);
    const Result result = sweep.run();
    const bool fired = PlatformFaultFired();
    PlatformReset();
    SCOPED_TRACE(sweep.label + ": call " + std::to_string(k) + " of " + std::to_string(calls) + " (kind " +
                 std::to_string(call) + ", occurrence " + std::to_string(occurrence) + ")");
    EXPECT_TRUE(fired);
    EXPECT_EQ(result, expected.changesResult ? expected.code : clean);
    sweep.check(result, call == kCallSetFilePointer && !expected.changesResult);
    if (result == kSuccess) sweep.release();
    EXPECT_EQ(PlatformLiveBlocks(), scope.blocksAtStart()) << "blocks left allocated";
    EXPECT_EQ(PlatformOpenHandles(), scope.handlesAtStart()) << "handles left open";
  }
}

class FailureSweepTest : public ::testing::Test {
 protected:
  FailureSweepTest() : ostrel_(OstrelPath()), vanrik_(VanrikPath()) {
    const int width = 64, height = 40;
    picture_ = authoring::EncodeGra(width, height, authoring::PatternPixels(authoring::Pattern::kScene, width, height, 4),
                                    authoring::PatternPalette())
                   .bytes;
    archive_ = authoring::PackLow({{"A.TXT", Bytes(5, 'a')}, {"B.DAT", Bytes(40, 'b')}, {"C.BIN", Bytes(70, 'c')}}).bytes;
    // The picture at offset 100 of a larger file; the archive filling its file.
    Bytes padded(100 + picture_.size(), 0xEE);
    std::copy(picture_.begin(), picture_.end(), padded.begin() + 100);
    WriteFileBytes(folder_.File("picture.bin"), padded);
    WriteFileBytes(folder_.File("archive.low"), archive_);
    // The same files for the W exports, under names beyond ASCII.
    widePicture_ = JoinPath(WideFromSystem(folder_.path()), Wide("絵はがき.bin"));
    wideArchive_ = JoinPath(WideFromSystem(folder_.path()), Wide("Αρχείο.low"));
    WriteFileBytes(widePicture_, padded);
    WriteFileBytes(wideArchive_, archive_);
  }

  std::string PicturePath() const { return folder_.File("picture.bin"); }
  std::string ArchivePath() const { return folder_.File("archive.low"); }

  Module ostrel_, vanrik_;
  Bytes picture_, archive_;
  TempFolder folder_;
  WideString widePicture_, wideArchive_;
};

// Each sweep runs for the A export and for its W twin.
const bool kWidths[] = {false, true};
std::string Named(const char* name, bool wide) { return std::string(name) + (wide ? "W" : ""); }

TEST_F(FailureSweepTest, GetPictureInfoFromAFile) {
  for (bool wide : kWidths) {
    PictureInfo info{};
    RunSweep({Named("GetPictureInfo", wide),
              [&] {
                return wide ? Call(ostrel_.Get<GetPictureInfoWFn>("GetPictureInfoW"), widePicture_.c_str(), Length{100},
                                   Flags{0}, &info)
                            : Call(ostrel_.Get<GetPictureInfoFn>("GetPictureInfo"), PicturePath().c_str(), Length{100},
                                   Flags{0}, &info);
              },
              Standard});
  }
}

TEST_F(FailureSweepTest, GetPictureFromAFileAndFromMemory) {
  HLOCAL infoBlock = nullptr, pixelBlock = nullptr;
  auto bothNullOnFailure = [&](Result r, bool) {
    if (r != kSuccess) {
      EXPECT_EQ(infoBlock, nullptr);
      EXPECT_EQ(pixelBlock, nullptr);
    }
  };
  auto release = [&] {
    EXPECT_EQ(LockCount(infoBlock), 1u);
    EXPECT_EQ(LockCount(pixelBlock), 1u);
    FreeHostBlock(infoBlock);
    FreeHostBlock(pixelBlock);
  };
  for (bool wide : kWidths)
    for (bool fromMemory : {false, true}) {
      ProgressRecorder progress;
      auto load = [&](auto fn, const auto* name) {
        using Char = std::remove_const_t<std::remove_pointer_t<decltype(name)>>;
        infoBlock = pixelBlock = reinterpret_cast<HLOCAL>(0x1111);  // stale values
        progress.calls.clear();
        return fromMemory
                   ? Call(fn, reinterpret_cast<const Char*>(picture_.data()), static_cast<Length>(picture_.size()),
                          kInputMemory, &infoBlock, &pixelBlock, &ProgressRecorder::Callback, progress.value())
                   : Call(fn, name, Length{100}, Flags{0}, &infoBlock, &pixelBlock, &ProgressRecorder::Callback,
                          progress.value());
      };
      RunSweep({Named("GetPicture", wide) + (fromMemory ? " from memory" : " from a file"),
                [&] {
                  return wide ? load(ostrel_.Get<GetPictureWFn>("GetPictureW"), widePicture_.c_str())
                              : load(ostrel_.Get<GetPictureFn>("GetPicture"), PicturePath().c_str());
                },
                Standard, bothNullOnFailure, release});
    }
}

TEST_F(FailureSweepTest, IsSupportedWithAHandleLeavesItInPlace) {
  for (const Module* module : {&ostrel_, &vanrik_}) {
    const bool image = module == &ostrel_;
    const DWORD start = image ? 100 : 0;
    HANDLE handle = CreateFileA((image ? PicturePath() : ArchivePath()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    for (bool wide : kWidths)
      RunSweep({Named(image ? "ostrel IsSupported" : "vanrik IsSupported", wide),
                [&] {
                  const auto value = reinterpret_cast<HeadOrHandle>(handle);
                  return wide ? Call(module->Get<IsSupportedWFn>("IsSupportedW"),
                                     Wide(image ? "x.gra" : "x.low").c_str(), value)
                              : Call(module->Get<IsSupportedFn>("IsSupported"), image ? "x.gra" : "x.low", value);
                },
                // Every failure answers 0, but that of the last positioning, which puts
                // the handle back after the answer is known.
                [](int call, unsigned n, unsigned total) -> Outcome {
                  return {!(call == kCallSetFilePointer && n > 1 && n == total), 0};
                },
                [&](Result, bool restoreFailed) {
                  if (!restoreFailed) {
                    EXPECT_EQ(FilePosition(handle), start) << "the borrowed handle moved";
                  }
                },
                [] {}, [&] { SetFilePointer(handle, static_cast<LONG>(start), nullptr, FILE_BEGIN); }});
    CloseHandle(handle);
  }
}

TEST_F(FailureSweepTest, GetArchiveInfoFromAFile) {
  HLOCAL list = nullptr;
  for (bool wide : kWidths)
    RunSweep({Named("GetArchiveInfo", wide),
              [&] {
                list = reinterpret_cast<HLOCAL>(0x2222);
                return wide ? Call(vanrik_.Get<GetArchiveInfoWFn>("GetArchiveInfoW"), wideArchive_.c_str(), Length{0},
                                   Flags{0}, &list)
                            : Call(vanrik_.Get<GetArchiveInfoFn>("GetArchiveInfo"), ArchivePath().c_str(), Length{0},
                                   Flags{0}, &list);
              },
              Standard,
              [&](Result r, bool) {
                if (r != kSuccess) {
                  EXPECT_EQ(list, nullptr);
                }
              },
              [&] {
                EXPECT_EQ(LockCount(list), 1u);
                FreeHostBlock(list);
              }});
}

TEST_F(FailureSweepTest, GetFileInfoFromAFile) {
  fileInfo info{};
  fileInfoW infoW{};
  const WideString wanted = Wide("b.dat");
  for (bool wide : kWidths)
    RunSweep({Named("GetFileInfo", wide),
              [&] {
                return wide ? Call(vanrik_.Get<GetFileInfoWFn>("GetFileInfoW"), wideArchive_.c_str(), Length{0},
                                   wanted.c_str(), Flags{kIgnoreCase}, &infoW)
                            : Call(vanrik_.Get<GetFileInfoFn>("GetFileInfo"), ArchivePath().c_str(), Length{0}, "b.dat",
                                   Flags{kIgnoreCase}, &info);
              },
              Standard});
}

TEST_F(FailureSweepTest, GetFileToMemoryAndToDisk) {
  const char* kStale = "untouched";
  for (bool wide : kWidths)
    for (bool toMemory : {true, false}) {
      HLOCAL block = nullptr;
      TempFolder out;
      // The W export writes into a folder beyond ASCII (this sweep runs
      // natively, where every name is UTF-8).
      const std::string folder = wide ? out.File("出力") : out.path();
      ASSERT_TRUE(std::filesystem::create_directories(folder) || !wide);
      const std::string target = folder + "/B.DAT";
      std::string destination = folder;
      WideString wideDestination = Wide(folder);
      ProgressRecorder progress;
      RunSweep({Named("GetFile", wide) + (toMemory ? " to memory" : " to disk"),
                [&] {
                  block = reinterpret_cast<HLOCAL>(const_cast<char*>(kStale));
                  std::error_code ignored;
                  std::filesystem::remove(target, ignored);
                  const Flags flag = toMemory ? kOutputMemory : kOutputDisk;
                  return wide ? Call(vanrik_.Get<GetFileWFn>("GetFileW"), wideArchive_.c_str(), Length{69},
                                     toMemory ? reinterpret_cast<WideChar*>(&block) : wideDestination.data(), flag,
                                     &ProgressRecorder::Callback, progress.value())
                              : Call(vanrik_.Get<GetFileFn>("GetFile"), ArchivePath().c_str(), Length{69},
                                     toMemory ? reinterpret_cast<char*>(&block) : destination.data(), flag,
                                     &ProgressRecorder::Callback, progress.value());
                },
                Standard,
                [&](Result r, bool) {
                  if (toMemory && r != kSuccess) {
                    EXPECT_EQ(block, reinterpret_cast<HLOCAL>(const_cast<char*>(kStale)));
                  }
                  if (!toMemory && r == kSuccess) {
                    EXPECT_EQ(ReadFileBytes(target), Bytes(40, 'b'));
                  }
                },
                [&] {
                  if (!toMemory) return;
                  EXPECT_EQ(LocalSize(block), 40u);
                  FreeHostBlock(block);
                }});
    }
}

TEST_F(FailureSweepTest, GetFileFromMemoryToDisk) {
  TempFolder out;
  std::string destination = out.path();
  WideString wideDestination = WideFromSystem(out.path());
  const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (bool wide : kWidths)
    RunSweep({Named("GetFile", wide) + " from memory",
              [&] {
                return wide ? Call(vanrik_.Get<GetFileWFn>("GetFileW"), reinterpret_cast<const WideChar*>(bytes.data()),
                                   Length{10}, wideDestination.data(), kInputMemory | kOutputDisk,
                                   ProgressCallback{nullptr}, HostValue{0})
                            : Call(vanrik_.Get<GetFileFn>("GetFile"), reinterpret_cast<const char*>(bytes.data()),
                                   Length{10}, destination.data(), kInputMemory | kOutputDisk,
                                   ProgressCallback{nullptr}, HostValue{0});
              },
              // The only file it opens is its output.
              [](int call, unsigned n, unsigned) { return StandardFailure(call, n + 1); }});
}

}  // namespace
}  // namespace spi::test
