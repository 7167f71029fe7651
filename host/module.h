// A plug-in module loaded as a viewer loads it: LoadLibraryW on the module
// file (whose UTF-8 path may name any folder), GetProcAddress for each
// export, FreeLibrary when it goes. The one loader of spi, the tests, the
// fuzzers and the benchmarks.
#pragma once

#include <string>

#include "platform/utf16.h"
#include "platform/win32.h"

namespace spi::host {

class Module {
 public:
  explicit Module(const std::string& path) : handle_(Load(path)) {}
  ~Module() {
    if (handle_ != nullptr) FreeLibrary(handle_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool loaded() const { return handle_ != nullptr; }

  // The export of that name as a pointer of the host's calling convention
  // (one of the types of common/host_contract.h), or null.
  template <class Fn>
  Fn Get(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
  }

 private:
  static HMODULE Load(const std::string& path) {
    std::basic_string<WCHAR> wide;
    // A path that is not UTF-8 (bytes of a POSIX system) goes as it is.
    return utf::ToUtf16(path, &wide) ? LoadLibraryW(wide.c_str()) : LoadLibraryA(path.c_str());
  }

  HMODULE handle_;
};

}  // namespace spi::host
