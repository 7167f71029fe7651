#include "bench/low_workloads.h"

#include <cstring>

#include "common/host_contract.h"
#include "tests/support/files.h"
#include "tests/support/low_writer.h"

namespace spi::bench {

namespace {

using test::LowWriter;

void FreeHostBlock(HLOCAL block) {
  LocalUnlock(block);
  LocalFree(block);
}

HANDLE OpenForReading(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// One archive on disk and where its entries are.
struct Fixture {
  std::string path;
  std::vector<std::uint32_t> positions;
  std::vector<std::uint32_t> sizes;
  std::uint32_t directoryBytes = 0;  // the count and the directory
};

Fixture WriteFixture(const test::TempFolder& folder, const char* name, int entries, std::int32_t entrySize) {
  LowWriter archive;
  archive.AddNumbered(static_cast<std::size_t>(entries), entrySize);
  Fixture fixture;
  fixture.path = folder.File(name);
  test::WriteFileBytes(fixture.path, archive.Build());
  fixture.positions = archive.Positions();
  for (std::size_t i = 0; i < archive.size(); ++i)
    fixture.sizes.push_back(static_cast<std::uint32_t>(archive.DeclaredSize(i)));
  fixture.directoryBytes = 4 + 20 * static_cast<std::uint32_t>(entries);
  return fixture;
}

}  // namespace

struct LowBench::State {
  test::TempFolder folder;
  HMODULE module = nullptr;
  GetArchiveInfoFn getArchiveInfo = nullptr;
  GetFileFn getFile = nullptr;
  Fixture list, extract;
  std::vector<std::uint8_t> directory;  // the baselines' read buffer
  bool failed = false;                  // a workload saw a wrong result

  // ---- list ----
  void GetArchiveInfoOnce() {
    HLOCAL block = nullptr;
    if (getArchiveInfo(list.path.c_str(), 0, 0, &block) != kSuccess || block == nullptr) {
      failed = true;
      return;
    }
    FreeHostBlock(block);
  }
  void ListBaselineOnce(bool withList) {
    HANDLE file = OpenForReading(list.path);
    DWORD got = 0;
    if (!ReadFile(file, directory.data(), list.directoryBytes, &got, nullptr) || got != list.directoryBytes)
      failed = true;
    if (withList) {
      const SIZE_T bytes = list.positions.size() * sizeof(fileInfo) + 1;
      HLOCAL block = LocalAlloc(LMEM_MOVEABLE, bytes);
      void* data = LocalLock(block);
      if (data == nullptr) failed = true;
      else std::memset(data, 0, bytes);
      FreeHostBlock(block);
    }
    CloseHandle(file);
  }

  // ---- extract ----
  void GetFileEveryEntry() {
    for (std::uint32_t position : extract.positions) {
      HLOCAL block = nullptr;
      if (getFile(extract.path.c_str(), static_cast<Length>(position), reinterpret_cast<char*>(&block),
                  kOutputMemory, nullptr, 0) != kSuccess) {
        failed = true;
        return;
      }
      FreeHostBlock(block);
    }
  }
  void ExtractBaselineEveryEntry() {
    for (std::size_t i = 0; i < extract.positions.size(); ++i) {
      HANDLE file = OpenForReading(extract.path);
      DWORD got = 0;
      if (!ReadFile(file, directory.data(), extract.directoryBytes, &got, nullptr)) failed = true;
      SetFilePointer(file, static_cast<LONG>(extract.positions[i]), nullptr, FILE_BEGIN);
      HLOCAL block = LocalAlloc(LMEM_MOVEABLE, extract.sizes[i]);
      void* data = LocalLock(block);
      if (data == nullptr || !ReadFile(file, data, extract.sizes[i], &got, nullptr) || got != extract.sizes[i])
        failed = true;
      FreeHostBlock(block);
      CloseHandle(file);
    }
  }
};

LowBench::LowBench(const char* modulePath) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.module = LoadLibraryA(modulePath);
  if (s.module == nullptr) {
    error_ = std::string("cannot load ") + modulePath;
    return;
  }
  s.getArchiveInfo = reinterpret_cast<GetArchiveInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(s.module, "GetArchiveInfo")));
  s.getFile = reinterpret_cast<GetFileFn>(reinterpret_cast<void*>(GetProcAddress(s.module, "GetFile")));
  if (s.getArchiveInfo == nullptr || s.getFile == nullptr) {
    error_ = "the module lacks GetArchiveInfo or GetFile";
    return;
  }
  s.list = WriteFixture(s.folder, "list.low", kListEntries, 1);
  s.extract = WriteFixture(s.folder, "extract.low", kExtractEntries, kExtractEntrySize);
  s.directory.resize(s.list.directoryBytes > s.extract.directoryBytes ? s.list.directoryBytes
                                                                       : s.extract.directoryBytes);
  s.GetArchiveInfoOnce();
  s.ListBaselineOnce(true);
  s.GetFileEveryEntry();
  s.ExtractBaselineEveryEntry();
  if (s.failed) error_ = "a workload did not give the expected result";
}

LowBench::~LowBench() {
  if (state_->module) FreeLibrary(state_->module);
}

std::vector<Workload> LowBench::ListWorkloads() {
  State* s = state_.get();
  return {
      {"baseline (read, list block)", [s] { s->ListBaselineOnce(true); }},
      {"GetArchiveInfo 65535", [s] { s->GetArchiveInfoOnce(); }},
      {"open and read only", [s] { s->ListBaselineOnce(false); }},
  };
}

std::vector<Workload> LowBench::ExtractWorkloads() {
  State* s = state_.get();
  return {
      {"baseline (open, 2 reads)", [s] { s->ExtractBaselineEveryEntry(); }},
      {"GetFile x 10000", [s] { s->GetFileEveryEntry(); }},
  };
}

}  // namespace spi::bench
