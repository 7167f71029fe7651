// spi on many files: `convert -o` of 1,000 and of 4,000 small pictures, and
// `extract --png` of the same 4,000 pictures from one archive, timed as
// whole runs of the program, interleaved round after round (bench/measure.h).
// Each run's time is reported per file, with two ratios: 4,000 files
// against 1,000 (a run's checks must grow in line with its files, not with
// their square) and convert against extract (the same decodes and writes,
// one file each or one archive).
//
//   build/native/spi_batch [--rounds N] [--program PATH] [--wine PREFIX]
//
// By default it runs the native spi beside it; --program with --wine runs
// spi.exe of a Windows build under Wine.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/gra_encoder.h"
#include "authoring/low_writer.h"
#include "authoring/patterns.h"
#include "bench/measure.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using spi::authoring::LowWriter;

constexpr int kSmall = 1000, kLarge = 4000;
constexpr int kWidth = 32, kHeight = 16;  // a small picture: the per-file work dominates

struct Program {
  std::string path, winePrefix;
};

// Runs the program to its end with standard output and error discarded.
void Run(const Program& program, const std::vector<std::string>& args) {
  std::vector<std::string> all;
  if (!program.winePrefix.empty()) all = {"env", "WINEPREFIX=" + program.winePrefix, "WINEDEBUG=-all", "wine"};
  all.push_back(program.path);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "spi_batch: a run failed\n");
  }
  posix_spawn_file_actions_destroy(&actions);
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  Program program{(fs::path(argv[0]).parent_path() / "spi").string(), ""};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
    else if (option == "--program") program.path = argv[i + 1];
    else if (option == "--wine") program.winePrefix = argv[i + 1];
  }
  const fs::path work = fs::temp_directory_path() / ("spi-batch-" + std::to_string(getpid()));
  fs::create_directories(work / "small");
  fs::create_directories(work / "large");
  LowWriter archive;
  // Natively the files are named one by one, as a shell expands them;
  // spi.exe expands a wildcard itself (Windows limits a command line to
  // 32,767 characters).
  const bool windows = !program.winePrefix.empty();
  std::vector<std::string> small = {"convert", "--force", "-o", (work / "out-small").string()};
  std::vector<std::string> large = {"convert", "--force", "-o", (work / "out-large").string()};
  if (windows) small.push_back((work / "small" / "*.GRA").string()), large.push_back((work / "large" / "*.GRA").string());
  for (int i = 0; i < kLarge; ++i) {
    auto picture = spi::authoring::EncodeGra(
        kWidth, kHeight, spi::authoring::PatternPixels(spi::authoring::Pattern::kScene, kWidth, kHeight, i),
        spi::authoring::PatternPalette());
    char name[16];
    std::snprintf(name, sizeof name, "P%05d.GRA", i);
    archive.Add(name, picture.bytes);
    WriteFile(work / "large" / name, picture.bytes);
    if (!windows) large.push_back((work / "large" / name).string());
    if (i >= kSmall) continue;
    WriteFile(work / "small" / name, picture.bytes);
    if (!windows) small.push_back((work / "small" / name).string());
  }
  WriteFile(work / "pictures.low", archive.Build());
  const std::vector<std::string> extract = {"extract", "--force", "--png", "-o", (work / "out-extract").string(),
                                            (work / "pictures.low").string()};

  const std::vector<spi::bench::Workload> workloads = {
      {"convert -o, 1,000 files", [&] { Run(program, small); }},
      {"convert -o, 4,000 files", [&] { Run(program, large); }},
      {"extract --png, 4,000", [&] { Run(program, extract); }},
  };
  const std::vector<spi::bench::Timing> timings = spi::bench::MeasureInterleaved(workloads, rounds, 1);
  const double perSmall = timings[0].medianSeconds / kSmall, perLarge = timings[1].medianSeconds / kLarge;
  const double perExtract = timings[2].medianSeconds / kLarge;
  std::printf("spi on many small pictures (%d x %d), medians of %d interleaved rounds: %s\n", kWidth, kHeight, rounds,
              program.path.c_str());
  std::printf("  %-26s %9.1f us a file\n", timings[0].name.c_str(), perSmall * 1e6);
  std::printf("  %-26s %9.1f us a file  %5.2fx of 1,000 a file\n", timings[1].name.c_str(), perLarge * 1e6,
              perLarge / perSmall);
  std::printf("  %-26s %9.1f us a file  convert is %5.2fx of it\n", timings[2].name.c_str(), perExtract * 1e6,
              perLarge / perExtract);
  std::error_code error;
  fs::remove_all(work, error);
  return 0;
}
