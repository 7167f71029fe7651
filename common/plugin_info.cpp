#include "common/plugin_info.h"

#include <cstring>

#include "common/ascii.h"

namespace spi {

int CopyPluginInfo(const char* const* table, int index, char* buffer, int bufferLength) {
  if (index < 0 || bufferLength < 1) return 0;
  const char* text = nullptr;
  for (int i = 0; table[i] != nullptr; ++i)
    if (i == index) {
      text = table[i];
      break;
    }
  if (text == nullptr) return 0;
  buffer[bufferLength - 1] = '\0';
  std::strncpy(buffer, text, static_cast<std::size_t>(bufferLength - 1));
  return static_cast<int>(std::strlen(buffer));
}

bool HasExtension(const char* name, const char* suffix) {
  if (name == nullptr) return false;
  const std::size_t n = std::strlen(name), m = std::strlen(suffix);
  if (n <= m) return false;
  return EqualIgnoringAsciiCase(name + (n - m), suffix);
}

}  // namespace spi
