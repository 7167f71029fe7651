// What every fuzz target shares: the modules, loaded once as a host loads
// them, and the checks that nothing was left behind after each input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/host_contract.h"
#include "host/host_block.h"
#include "host/module.h"
#include "platform/posix/platform_control.h"

namespace spi::fuzz {

// Stops the run with a message: the fuzzer keeps the input as a crash.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

inline void Require(bool condition, const char* what) {
  if (!condition) Broken(what);
}

// A module that must load and have every export asked for.
class LoadedModule {
 public:
  explicit LoadedModule(const char* path) : module_(path) {
    if (!module_.loaded()) Broken(path);
  }
  template <class Fn>
  Fn Get(const char* name) const {
    auto fn = module_.Get<Fn>(name);
    if (fn == nullptr) Broken(name);
    return fn;
  }

 private:
  host::Module module_;
};

// A hostile size can make a module ask for up to 2 GiB (an entry's declared
// size); blocks above this cap fail as on a system short of memory, which
// the modules answer with code 4.
constexpr SIZE_T kAllocationCap = 64u << 20;

// The platform's limits for fuzzing: the cap above, and no poisoning of new
// blocks, which would touch every page of a large list block on every input.
inline void SetFuzzingLimits() {
  PlatformSetAllocationLimit(kAllocationCap);
  PlatformSetPoison(FALSE);
}

inline const LoadedModule& Ostrel() {
  SetFuzzingLimits();
  static LoadedModule module(SPI_OSTREL_PATH);
  return module;
}

inline const LoadedModule& Vanrik() {
  SetFuzzingLimits();
  static LoadedModule module(SPI_VANRIK_PATH);
  return module;
}

// A result code that no export may return is a fault of its own.
inline void RequireKnownResult(Result code) {
  Require(code == kSuccess || code == kAborted || code == kNotRecognised || code == kOutOfMemory ||
              code == kMemoryError || code == kReadError || code == kOtherError,
          "a result code outside the host contract");
}

// Takes over a block handed to the host, after checking it arrived locked
// once; its bytes.
inline std::vector<std::uint8_t> TakeHostBlock(HLOCAL block) {
  Require(block != nullptr, "success without a block");
  host::HostBlock taken = host::TakeBlock(block);
  Require(taken.locks == 1, "a block handed over not locked exactly once");
  return std::move(taken.bytes);
}

// After each input: every block freed, every handle closed.
inline void RequireNothingLeft(unsigned blocksBefore, unsigned handlesBefore) {
  Require(PlatformLiveBlocks() == blocksBefore, "a block left allocated");
  Require(PlatformOpenHandles() == handlesBefore, "a file handle left open");
}

// A progress callback that aborts at the call the input chose (0: never).
struct AbortAt {
  int abortAt = 0;
  int calls = 0;
  static int SPI_CALL Callback(int, int, HostValue value) {
    auto* self = reinterpret_cast<AbortAt*>(value);
    return ++self->calls == self->abortAt ? 1 : 0;
  }
};

}  // namespace spi::fuzz
