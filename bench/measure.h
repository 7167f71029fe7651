// Interleaved timing: a benchmark and its baselines run in turn, round after
// round, in the same process, and each reports the median of its rounds. A
// disturbance (another process, a frequency change) then hits all of them
// alike, and the ratios between them stay meaningful. Used by the Google
// Benchmark programs natively and by the plain programs that run the real
// modules under Wine, where Google Benchmark is not available.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace spi::bench {

struct Workload {
  std::string name;
  std::function<void()> run;  // one repetition
  // Repetitions of this workload per repetition of the round, so that a
  // small workload runs about as long as a large one beside it; its time is
  // still reported per run.
  int batch = 1;
};

struct Timing {
  std::string name;
  double medianSeconds;  // per repetition
};

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Each round runs every workload `repeats` times in a row, workloads in turn;
// the first round only warms up.
inline std::vector<Timing> MeasureInterleaved(const std::vector<Workload>& workloads, int rounds, int repeats) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::vector<double>> samples(workloads.size());
  for (int round = 0; round <= rounds; ++round)
    for (std::size_t w = 0; w < workloads.size(); ++w) {
      auto start = Clock::now();
      const int runs = repeats * workloads[w].batch;
      for (int r = 0; r < runs; ++r) workloads[w].run();
      double seconds = std::chrono::duration<double>(Clock::now() - start).count() / runs;
      if (round > 0) samples[w].push_back(seconds);
    }
  std::vector<Timing> timings;
  for (std::size_t w = 0; w < workloads.size(); ++w) timings.push_back({workloads[w].name, Median(samples[w])});
  return timings;
}

inline void PrintTimings(const char* title, const std::vector<Timing>& timings, double units, const char* unitName) {
  std::printf("%s\n", title);
  const double base = timings.empty() ? 0 : timings.front().medianSeconds;
  for (const Timing& t : timings)
    std::printf("  %-28s %10.3f ms  %9.1f %s/s  %6.2fx of %s\n", t.name.c_str(), t.medianSeconds * 1e3,
                units / t.medianSeconds / 1e6, unitName, t.medianSeconds / base, timings.front().name.c_str());
}

}  // namespace spi::bench
