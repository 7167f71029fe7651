/*
 * Formats text in two passes, one to measure and one to fill, before handing it to WriteText
 * whole, and escapes names byte by byte.
 */
#include "tools/spi/text.h"

#include <cstdarg>
#include <vector>

#include "tools/spi/system.h"

namespace spi::tool {

void Print(std::FILE* stream, const char* format, ...) {
  std::va_list args, again;
  va_start(args, format);
  // The measuring pass uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    WriteText(stream, std::string(text.data(), static_cast<std::size_t>(length)));
  }
  va_end(again);
}

std::string Shown(const std::string& name) {
  std::string shown;
  // Unsigned, so bytes from 0x80 up give valid kHex indexes: 0xC3 becomes \xc3.
  for (unsigned char c : name) {
    switch (c) {
      case '\t': shown += "\\t"; continue;
      case '\r': shown += "\\r"; continue;
      case '\n': shown += "\\n"; continue;
      case '\\': shown += "\\\\"; continue;
      default: break;
    }
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  return shown;
}

}  // namespace spi::tool
