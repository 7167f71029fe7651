// kernel32 over POSIX: the Win32 calls that the plug-ins and their hosts use,
// with the behaviour they rely on (files.cpp, local_memory.cpp, modules.cpp),
// plus the test controls of platform_control.h (test_controls.cpp). One
// shared library serves every module and host of a process, as kernel32 does
// on Windows, so a host can lock, size and free a block that a module
// allocated, and a test sees every call that a module makes.
//
// What the files share: one lock for all their state, the call counter that
// injects faults, and the limits the test controls set.
#pragma once

#include <mutex>

#include "platform/posix/platform_control.h"

namespace spi::posix {

std::mutex& KernelLock();

// Counts a call of `call` (a PlatformCall) and tells whether an armed fault
// hits it, and how.
struct FaultHit {
  bool hit = false;
  int kind = kFaultFail;
  DWORD error = 0;
  bool Fails() const { return hit && kind == kFaultFail; }
};
FaultHit CountCall(int call);

// The prologue of a call that fails at once when a fault hits it: counts
// the call and, when it is to fail, sets the fault's last-error value.
inline bool FailsByFault(int call) {
  const FaultHit fault = CountCall(call);
  if (fault.Fails()) SetLastError(fault.error);
  return fault.Fails();
}

// The Win32 error for an errno value.
DWORD ErrorFromErrno(int e);

// Limits set by the test controls, read by LocalAlloc.
SIZE_T AllocationLimit();
bool PoisonsNewBlocks();

}  // namespace spi::posix
