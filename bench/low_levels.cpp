// The directory walker at each level of instructions against its portable
// walk, on directories of 100, 1,000, 4,000, 10,000 and 65,535 entries: the
// measurements that the walker's choice of level follows. A plain program,
// the same natively and under Wine (32- and 64-bit), linking the walker as
// the module does. Each size times the walks of GetFile (by position, every
// entry examined) and of GetFileInfo by the first entry's name (the rest
// examined after the match), every level interleaved with the others, as
// medians per walk, and the level the walk takes by itself (detect).
//   low_levels [rounds]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "archive/fast/low_piece_test.h"
#include "archive/low_directory.h"
#include "authoring/low_writer.h"
#include "bench/measure.h"
#include "common/cpu_level.h"
#include "common/input_source.h"

namespace {

using spi::CpuLevel;
using spi::DirectoryQuery;

constexpr std::uint32_t kSizes[] = {100, 1000, 4000, 10000, 65535};

// One walk of `archive` for `query`, from memory, as an export's source reads it.
bool WalkOnce(const spi::authoring::Bytes& archive, const DirectoryQuery& query) {
  spi::InputSource source;
  source.Open(reinterpret_cast<const char*>(archive.data()), static_cast<spi::Length>(archive.size()),
              spi::kInputMemory);
  return spi::WalkDirectory(source, query).ok;
}

struct Level {
  const char* name;
  CpuLevel cpu;
};

std::vector<Level> Levels() {
  std::vector<Level> levels = {{"portable", CpuLevel::kPortable}};
  for (CpuLevel level : spi::kLowWalkLevels)
    if (level != CpuLevel::kPortable && level <= spi::DetectCpuLevel()) levels.push_back({spi::CpuLevelName(level), level});
  levels.push_back({"detect", CpuLevel::kDetect});
  return levels;
}

void Measure(const char* what, const spi::authoring::Bytes& archive, DirectoryQuery query, std::uint32_t entries,
             int rounds) {
  // About half a million entries a repetition, so that each sample is long
  // enough for the clock.
  const int repeats = static_cast<int>(500000 / entries) + 1;
  std::vector<spi::bench::Workload> workloads;
  bool failed = false;
  for (const Level& level : Levels()) {
    query.cpu = level.cpu;
    workloads.push_back({level.name, [&archive, query, repeats, &failed] {
                           for (int r = 0; r < repeats; ++r) failed |= !WalkOnce(archive, query);
                         }});
  }
  const auto timings = spi::bench::MeasureInterleaved(workloads, rounds, 1);
  if (failed) std::printf("  (a walk failed)\n");
  std::printf("%-12s %6u entries", what, entries);
  for (const auto& timing : timings)
    std::printf("  %s %8.2f us %5.2fx", timing.name.c_str(), timing.medianSeconds / repeats * 1e6,
                timing.medianSeconds / timings.front().medianSeconds);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  std::printf("walker levels, %d-bit, processor %s; per walk, and as a ratio to portable\n",
              static_cast<int>(sizeof(void*) * 8), spi::CpuLevelName(spi::DetectCpuLevel()));
  for (std::uint32_t entries : kSizes) {
    spi::authoring::LowWriter writer;
    writer.AddNumbered(entries, 1);
    const spi::authoring::Bytes archive = writer.Build();
    DirectoryQuery byPosition;
    byPosition.position = writer.Positions()[entries / 2];
    Measure("GetFile", archive, byPosition, entries, rounds);
    DirectoryQuery byName;
    byName.Want("F00000.BIN");  // AddNumbered's first name
    Measure("GetFileInfo", archive, byName, entries, rounds);
  }
  return 0;
}
