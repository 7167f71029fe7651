// A host's progress callback for tests: records every call and can abort at
// a chosen one. The recorder travels as the host's value.
#pragma once

#include <ostream>
#include <utility>
#include <vector>

#include "common/host_contract.h"

namespace spi::test {

struct ProgressRecorder {
  struct Step {
    int step, count;
    bool operator==(const Step& o) const { return step == o.step && count == o.count; }
  };
  std::vector<Step> calls;
  std::vector<HostValue> hostValues;
  int abortAtCall = 0;    // 1 for the first call; 0 never aborts
  int abortResult = 1;    // what the aborting call returns (any nonzero aborts)

  HostValue value() { return reinterpret_cast<HostValue>(this); }

  static int SPI_CALL Callback(int step, int count, HostValue hostValue) {
    auto* self = reinterpret_cast<ProgressRecorder*>(hostValue);
    self->calls.push_back({step, count});
    self->hostValues.push_back(hostValue);
    return static_cast<int>(self->calls.size()) == self->abortAtCall ? self->abortResult : 0;
  }
};

inline std::ostream& operator<<(std::ostream& out, const ProgressRecorder::Step& s) {
  return out << "(" << s.step << ", " << s.count << ")";
}

}  // namespace spi::test
