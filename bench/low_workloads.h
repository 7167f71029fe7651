// The LOW benchmarks' workloads, shared by the Google Benchmark program
// (native) and the plain program that runs under Wine: the vanrik module
// loaded from its file as a host loads it, fixture archives written to disk,
// and for each measured export a baseline of its unavoidable part.
//
//   list     GetArchiveInfo on a 65,535-entry archive, then the host frees
//            the list. Baseline: open the file, read the count and the whole
//            directory in one read, allocate, lock and write a list block of
//            the same size, free it, close.
//   extract  GetFile into memory of every entry of a 10,000-entry archive of
//            16-byte entries. Baseline, per entry: open the file, one read of
//            the directory, position at the entry and one read of it into a
//            movable block, free it, close.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/low_format.h"
#include "bench/measure.h"

namespace spi::bench {

class LowBench {
 public:
  explicit LowBench(const char* modulePath);
  ~LowBench();
  LowBench(const LowBench&) = delete;
  LowBench& operator=(const LowBench&) = delete;

  // Whether the module loaded, the fixtures were written and one run of every
  // workload gave the expected results; otherwise why not.
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The baseline first, as PrintTimings expects.
  std::vector<Workload> ListWorkloads();
  std::vector<Workload> ExtractWorkloads();

  static constexpr int kListEntries = kLowMaxCount;  // the largest directory
  static constexpr int kExtractEntries = 10000;
  static constexpr int kExtractEntrySize = 16;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace spi::bench
