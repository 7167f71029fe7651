// UTF-8 and UTF-16, converted strictly: an unpaired surrogate, a malformed or
// overlong UTF-8 sequence, or a code point above U+10FFFF makes the
// conversion fail rather than pass a mangled name on. Pure; used by the
// POSIX kernel32 for its W calls and by the hosts for their arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace spi::utf {

// Unit is any 16-bit code unit type (char16_t, or wchar_t on Windows).
template <class Unit>
bool ToUtf8(const Unit* text, std::size_t length, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t c = static_cast<std::uint16_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF) {  // a high surrogate needs a low one next
      if (i + 1 >= length) return false;
      const std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | c >> 6);
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | c >> 12);
      *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | c >> 18);
      *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

template <class Unit>
std::size_t Length(const Unit* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

template <class Unit>
bool ToUtf16(const std::string& text, std::basic_string<Unit>* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::uint32_t c = 0;
    std::size_t extra = 0;
    if (lead < 0x80) c = lead, extra = 0;
    else if ((lead & 0xE0) == 0xC0) c = lead & 0x1Fu, extra = 1;
    else if ((lead & 0xF0) == 0xE0) c = lead & 0x0Fu, extra = 2;
    else if ((lead & 0xF8) == 0xF0) c = lead & 0x07u, extra = 3;
    else return false;
    if (i + extra >= text.size() && extra > 0) return false;  // cut short
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3Fu);
    }
    static const std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c < 0x10000) {
      *out += static_cast<Unit>(c);
    } else {
      c -= 0x10000;
      *out += static_cast<Unit>(0xD800 + (c >> 10));
      *out += static_cast<Unit>(0xDC00 + (c & 0x3FF));
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace spi::utf
