/*
 * Prepares the archives and calls that the two benchmark programs time. The constructor loads the
 * module, looks up its two exports, writes one fixture archive for each, and runs each export and
 * each full baseline once, so that a wrong result is known before timing starts. The workloads
 * handed out later are closures over the same State, so they share its fixtures, its read buffer
 * and its failed flag. That flag is read only at the end of the constructor.
 */
#include "bench/low_workloads.h"

#include <cstring>
#include <random>

#include <filesystem>
#include <fstream>

#include "authoring/low_writer.h"
#include "common/host_contract.h"
#include "host/host_block.h"
#include "host/module.h"

namespace spi::bench {

namespace {

namespace fs = std::filesystem;
using authoring::LowWriter;

// The fixtures' folder, removed with everything in it when the benchmark ends.
class ScratchFolder {
 public:
  // The random suffix keeps two runs at the same time from sharing a folder, and so from removing
  // each other's fixtures.
  ScratchFolder() : path_(fs::temp_directory_path() / ("spi-low-bench-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    // With an error_code argument, a removal that fails is reported there instead of thrown out of
    // the destructor, which would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the folder on its own destruction, while the first object still needs the
  // files.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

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

Fixture WriteFixture(const ScratchFolder& folder, const char* name, int entries, std::int32_t entrySize) {
  LowWriter archive;
  archive.AddNumbered(static_cast<std::size_t>(entries), entrySize);
  Fixture fixture;
  fixture.path = folder.File(name);
  const authoring::Bytes bytes = archive.Build();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before any workload opens it.
  std::ofstream(fixture.path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
  fixture.positions = archive.Positions();
  for (std::size_t i = 0; i < archive.size(); ++i)
    fixture.sizes.push_back(static_cast<std::uint32_t>(archive.DeclaredSize(i)));
  fixture.directoryBytes = static_cast<std::uint32_t>(LowDataStart(static_cast<std::uint32_t>(entries)));
  return fixture;
}

}  // namespace

struct LowBench::State {
  // Declared before the module and so destroyed after it: the module goes first, then the files it
  // read.
  ScratchFolder folder;
  std::unique_ptr<host::Module> module;
  GetArchiveInfoFn getArchiveInfo = nullptr;
  GetFileFn getFile = nullptr;
  Fixture list, extract;
  std::vector<std::uint8_t> directory;  // the baselines' read buffer
  bool failed = false;                  // a workload saw a wrong result

  // ---- list ----
  void GetArchiveInfoOnce() {
    // Starts as null so that a call which reports success without storing a block is caught below.
    HLOCAL block = nullptr;
    if (getArchiveInfo(list.path.c_str(), 0, 0, &block) != kSuccess || block == nullptr) {
      failed = true;
      return;
    }
    // Freeing the list is part of the timed work, here and in the baseline.
    host::ReleaseBlock(block);
  }
  // Without the list block only open, read and close remain; the difference between the two
  // variants is the cost of the block.
  void ListBaselineOnce(bool withList) {
    HANDLE file = OpenForReading(list.path);
    DWORD got = 0;
    // ReadFile also succeeds when the file ends early, so the byte count has to be checked as
    // well.
    if (!ReadFile(file, directory.data(), list.directoryBytes, &got, nullptr) || got != list.directoryBytes)
      failed = true;
    if (withList) {
      // One byte more than the records take: in a 64-bit build, 65535 * 448 + 1 = 29,359,681
      // bytes.
      const SIZE_T bytes = list.positions.size() * sizeof(fileInfo) + 1;
      HLOCAL block = LocalAlloc(LMEM_MOVEABLE, bytes);
      void* data = LocalLock(block);
      if (data == nullptr) failed = true;
      else std::memset(data, 0, bytes);
      host::ReleaseBlock(block);
    }
    CloseHandle(file);
  }

  // ---- extract ----
  void GetFileEveryEntry() {
    for (std::uint32_t position : extract.positions) {
      HLOCAL block = nullptr;
      // For memory output the destination argument carries the address of the handle variable, and
      // the length argument carries the entry's position in the archive.
      if (getFile(extract.path.c_str(), static_cast<Length>(position), reinterpret_cast<char*>(&block),
                  kOutputMemory, nullptr, 0) != kSuccess) {
        failed = true;
        return;
      }
      host::ReleaseBlock(block);
    }
  }
  void ExtractBaselineEveryEntry() {
    for (std::size_t i = 0; i < extract.positions.size(); ++i) {
      HANDLE file = OpenForReading(extract.path);
      DWORD got = 0;
      // The directory is read again for each entry, because each GetFile call starts from the path
      // alone.
      if (!ReadFile(file, directory.data(), extract.directoryBytes, &got, nullptr)) failed = true;
      // The directory read moved the file position, so the entry is reached from the start of the
      // file.
      SetFilePointer(file, static_cast<LONG>(extract.positions[i]), nullptr, FILE_BEGIN);
      HLOCAL block = LocalAlloc(LMEM_MOVEABLE, extract.sizes[i]);
      void* data = LocalLock(block);
      if (data == nullptr || !ReadFile(file, data, extract.sizes[i], &got, nullptr) || got != extract.sizes[i])
        failed = true;
      host::ReleaseBlock(block);
      CloseHandle(file);
    }
  }
};

// Each early return leaves error_ set and the later members unfilled; the workloads may run only
// when ready() is true, since the export pointers can still be null otherwise.
LowBench::LowBench(const char* modulePath) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.module = std::make_unique<host::Module>(modulePath);
  if (!s.module->loaded()) {
    error_ = std::string("cannot load ") + modulePath;
    return;
  }
  s.getArchiveInfo = s.module->Get<GetArchiveInfoFn>("GetArchiveInfo");
  s.getFile = s.module->Get<GetFileFn>("GetFile");
  if (s.getArchiveInfo == nullptr || s.getFile == nullptr) {
    error_ = "the module lacks GetArchiveInfo or GetFile";
    return;
  }
  // One-byte entries keep the file small while the directory has its largest entry count.
  s.list = WriteFixture(s.folder, "list.low", kListEntries, 1);
  s.extract = WriteFixture(s.folder, "extract.low", kExtractEntries, kExtractEntrySize);
  // One buffer serves both baselines, so it takes the larger directory; allocating it here keeps
  // that cost out of the timings.
  s.directory.resize(s.list.directoryBytes > s.extract.directoryBytes ? s.list.directoryBytes
                                                                       : s.extract.directoryBytes);
  s.GetArchiveInfoOnce();
  s.ListBaselineOnce(true);
  s.GetFileEveryEntry();
  s.ExtractBaselineEveryEntry();
  if (s.failed) error_ = "a workload did not give the expected result";
}

// Defined here because unique_ptr needs the complete State to delete it.
LowBench::~LowBench() = default;

// The closures hold a plain pointer to State, so they must not outlive this object. The order
// matters: the callers take timing 0 as the baseline and timing 1 as the export.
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
