// GetFile on an archive file. The first byte chooses the entry (by its place
// in the list, or a position of no entry), the second the output (memory or a
// file in a temporary folder) and the progress call that aborts; the rest is
// the archive, written to a temporary file.
#include <unistd.h>

#include <filesystem>

#include "fuzz/fuzz_support.h"

using namespace spi;
using namespace spi::fuzz;

namespace fs = std::filesystem;

namespace {

struct Scratch {
  fs::path folder, archive;
  Scratch() {
    folder = fs::temp_directory_path() / ("spi-fuzz-get-file-" + std::to_string(static_cast<long>(::getpid())));
    fs::create_directories(folder / "out");
    archive = folder / "archive.low";
  }
};

const Scratch& Place() {
  static Scratch scratch;
  return scratch;
}

std::vector<std::uint64_t> Positions(const std::string& file) {
  static const auto getArchiveInfo = Vanrik().Get<GetArchiveInfoFn>("GetArchiveInfo");
  std::vector<std::uint64_t> positions;
  HLOCAL list = nullptr;
  if (getArchiveInfo(file.c_str(), 0, 0, &list) != kSuccess) return positions;
  for (const fileInfo& record : host::ReadListRecords<fileInfo>(TakeHostBlock(list)).records)
    positions.push_back(record.position);
  return positions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto getFile = Vanrik().Get<GetFileFn>("GetFile");
  if (size < 2) return 0;
  const Scratch& place = Place();
  {
    FILE* out = std::fopen(place.archive.string().c_str(), "wb");
    if (out == nullptr) Broken("cannot write the archive file");
    std::fwrite(data + 2, 1, size - 2, out);
    std::fclose(out);
  }
  const unsigned blocks = PlatformLiveBlocks(), handles = PlatformOpenHandles();
  const std::vector<std::uint64_t> positions = Positions(place.archive.string());
  const std::uint64_t position = positions.empty() || data[0] >= positions.size() * 2
                                     ? data[0]
                                     : positions[data[0] % positions.size()];
  const bool toMemory = data[1] & 1;
  AbortAt abort{data[1] >> 1};
  HLOCAL block = reinterpret_cast<HLOCAL>(7);
  std::string folder = (place.folder / "out").string();
  const Result code = getFile(place.archive.string().c_str(), static_cast<Length>(position),
                              toMemory ? reinterpret_cast<char*>(&block) : folder.data(),
                              toMemory ? kOutputMemory : kOutputDisk, abort.abortAt == 127 ? nullptr : &AbortAt::Callback,
                              reinterpret_cast<HostValue>(&abort));
  RequireKnownResult(code);
  if (toMemory && code == kSuccess) TakeHostBlock(block);
  else if (toMemory) Require(block == reinterpret_cast<HLOCAL>(7), "the host's variable written after a failure");
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(place.folder / "out", ignored)) {
    Require(code == kSuccess || code == kOtherError, "an output file left after a failure before writing");
    fs::remove(entry.path(), ignored);
  }
  RequireNothingLeft(blocks, handles);
  return 0;
}
