// A plug-in module loaded as a host loads it (host/module.h), its exports
// called through pointers of the host's calling convention. In the 32-bit
// Windows build every call also checks that the callee removed exactly its
// arguments from the stack.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "common/host_contract.h"
#include "host/module.h"

#if defined(_WIN32) && defined(__i386__)
extern "C" std::int32_t spi_call_stdcall(const void* fn, const std::uint32_t* args, std::uint32_t count,
                                         std::int32_t* stackDelta);
#endif

namespace spi::test {

// Module files as the build names them (see tests/CMakeLists.txt).
inline const char* OstrelPath() { return SPI_OSTREL_PATH; }
inline const char* VanrikPath() { return SPI_VANRIK_PATH; }

using host::Module;

#if defined(_WIN32) && defined(__i386__)
template <class T>
std::uint32_t Word(T value) {
  if constexpr (std::is_pointer_v<T>) return reinterpret_cast<std::uintptr_t>(value);
  else return static_cast<std::uint32_t>(value);
}
#endif

// Calls an export (or any standard-convention function) through its pointer.
template <class R, class... Params, class... Args>
R Call(R(SPI_CALL* fn)(Params...), Args... args) {
  static_assert(sizeof...(Params) == sizeof...(Args), "argument count");
#if defined(_WIN32) && defined(__i386__)
  static_assert(((sizeof(Params) == 4) && ...), "every argument of a 32-bit export is 32 bits wide");
  const std::uint32_t words[] = {0u, Word(static_cast<Params>(args))...};
  std::int32_t delta = -1;
  auto result = spi_call_stdcall(reinterpret_cast<const void*>(fn), words + 1, sizeof...(Args), &delta);
  EXPECT_EQ(delta, 0) << "the callee left the stack pointer moved by " << delta << " bytes";
  return static_cast<R>(result);
#else
  return fn(static_cast<Params>(args)...);
#endif
}

}  // namespace spi::test
