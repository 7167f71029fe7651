// The test controls of platform_control.h: call counts, the trace, injected
// faults, the limits of LocalAlloc and the fill of new blocks. The census lives with the resources
// it counts (files.cpp, local_memory.cpp).
#define SPI_KERNEL32_BUILDING 1
#include <vector>

#include "platform/posix/internal.h"

namespace spi::posix {

namespace {

// The trace is for sweeps over single calls; it stops growing past this.
constexpr std::size_t kTraceLimit = 1 << 20;

struct Injector {
  unsigned counts[kPlatformCallKinds] = {};
  std::vector<int> trace;
  bool armed = false;
  int call = kCallAny;
  unsigned remaining = 0;
  DWORD error = 0;
  int kind = kFaultFail;
  bool fired = false;
  SIZE_T allocationLimit = 0;
};

Injector& State() {
  static Injector injector;
  return injector;
}

// A choice of the whole program, made at its start-up: no reset undoes it.
// Off unless asked for, so that a host's new blocks are as the system
// leaves them and cost no pass of their own.
bool& FillsNewBlocks() {
  static bool fills = false;
  return fills;
}

}  // namespace

// One non-recursive mutex guards both this state and the block table, so code that holds it must
// not call CountCall, AllocationLimit or PoisonsNewBlocks, which lock it themselves.
std::mutex& KernelLock() {
  static std::mutex mutex;
  return mutex;
}

FaultHit CountCall(int call) {
  std::lock_guard<std::mutex> guard(KernelLock());
  Injector& s = State();
  ++s.counts[call];
  if (s.trace.size() < kTraceLimit) s.trace.push_back(call);
  // A call of another kind is counted and traced but leaves the countdown alone.
  if (!s.armed || (s.call != kCallAny && s.call != call)) return {};
  if (--s.remaining != 0) return {};
  // Disarmed as it fires, so one injection fails one call.
  s.armed = false;
  s.fired = true;
  return {true, s.kind, s.error};
}

SIZE_T AllocationLimit() {
  std::lock_guard<std::mutex> guard(KernelLock());
  return State().allocationLimit;
}

bool PoisonsNewBlocks() {
  std::lock_guard<std::mutex> guard(KernelLock());
  return FillsNewBlocks();
}

}  // namespace spi::posix

using spi::posix::KernelLock;

void PlatformReset() {
  std::lock_guard<std::mutex> guard(KernelLock());
  spi::posix::State() = spi::posix::Injector{};
}

void PlatformInjectFault(int call, unsigned nth, DWORD lastError, int kind) {
  std::lock_guard<std::mutex> guard(KernelLock());
  auto& s = spi::posix::State();
  // An nth of 0 arms nothing, which also keeps CountCall from decrementing an unsigned zero.
  s.armed = nth > 0;
  s.call = call;
  s.remaining = nth;
  s.error = lastError;
  s.kind = kind;
  s.fired = false;
}

BOOL PlatformFaultFired() {
  std::lock_guard<std::mutex> guard(KernelLock());
  return spi::posix::State().fired;
}

unsigned PlatformCallCount(int call) {
  std::lock_guard<std::mutex> guard(KernelLock());
  const auto& s = spi::posix::State();
  if (call != kCallAny) return call >= 0 && call < kPlatformCallKinds ? s.counts[call] : 0;
  unsigned total = 0;
  for (unsigned c : s.counts) total += c;
  return total;
}

int PlatformCallAt(unsigned index) {
  std::lock_guard<std::mutex> guard(KernelLock());
  const auto& trace = spi::posix::State().trace;
  // Calls made after the trace is full also read as kCallAny, though the counts include them.
  return index < trace.size() ? trace[index] : kCallAny;
}

void PlatformSetAllocationLimit(SIZE_T bytes) {
  std::lock_guard<std::mutex> guard(KernelLock());
  spi::posix::State().allocationLimit = bytes;
}

void PlatformSetPoison(BOOL on) {
  std::lock_guard<std::mutex> guard(KernelLock());
  spi::posix::FillsNewBlocks() = on != FALSE;
}
