/*
 * Copies and compares ASCII text through FromByte, so one body serves both character widths.
 */
#include "common/plugin_info.h"

#include "common/ascii.h"
#include "common/text.h"

namespace spi {

template <class Char>
int CopyPluginInfo(const char* const* table, int index, Char* buffer, int bufferLength) {
  if (index < 0 || bufferLength < 1) return 0;
  const char* text = nullptr;
  // The table carries no count, so an index past its end must meet the null first.
  for (int i = 0; table[i] != nullptr; ++i)
    if (i == index) {
      text = table[i];
      break;
    }
  if (text == nullptr) return 0;
  const auto room = static_cast<std::size_t>(bufferLength - 1);  // the last character is the NUL
  std::size_t placed = 0;
  for (; placed < room && text[placed] != '\0'; ++placed) buffer[placed] = FromByte<Char>(text[placed]);
  // With bufferLength 8 and "00IN", room is 7, placed is 4, and indexes 4 to 7 become NUL.
  for (std::size_t i = placed; i <= room; ++i) buffer[i] = 0;
  return static_cast<int>(placed);
}

template <class Char>
bool HasExtension(const Char* name, const char* suffix) {
  if (name == nullptr) return false;
  const std::size_t n = TextLength(name), m = TextLength(suffix);
  // Also keeps the unsigned n - m below from wrapping.
  if (n <= m) return false;
  const Char* tail = name + (n - m);
  for (std::size_t i = 0; i < m; ++i)
    if (FoldAscii(tail[i]) != FoldAscii(FromByte<Char>(suffix[i]))) return false;
  return true;
}

// The template bodies are visible only in this source, so each character type needs its
// instantiation here.
template int CopyPluginInfo<char>(const char* const*, int, char*, int);
template int CopyPluginInfo<WideChar>(const char* const*, int, WideChar*, int);
template bool HasExtension<char>(const char*, const char*);
template bool HasExtension<WideChar>(const WideChar*, const char*);

}  // namespace spi
