// Modules, over dlopen, for hosts.
#define SPI_KERNEL32_BUILDING 1
#include <dlfcn.h>

#include <string>

#include "platform/posix/internal.h"
#include "platform/utf16.h"

// Maps the Win32 module calls onto dlopen, dlsym and dlclose, so a module handle is the dlopen
// handle itself; LoadLibraryW only converts its name to UTF-8 and goes on through LoadLibraryA.
HMODULE LoadLibraryA(LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

HMODULE LoadLibraryW(LPCWSTR name) {
  std::string path;
  // The null test must come first: Length walks the text up to its terminating zero.
  if (name == nullptr || !spi::utf::ToUtf8(name, spi::utf::Length(name), &path)) {
    SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_NAME);
    return nullptr;
  }
  return LoadLibraryA(path.c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  void* symbol = module ? dlsym(module, name) : nullptr;
  if (symbol == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

