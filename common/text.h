// Names of either width. The A exports take 8-bit names in the host's code
// page, the W exports UTF-16 ones; the modules handle both with the same
// code, templated on the character type, and differ only where a name
// reaches the system (CreateFileOf below).
//
// The modules' own text (entry names, the identity strings, "noname") is
// ASCII: it widens to UTF-16 unit for unit.
#pragma once

#include <cstddef>

#include "common/host_contract.h"

namespace spi {

// A byte of the modules' own text as a unit of Char: the byte itself for
// char, its value for a UTF-16 unit (never sign-extended).
template <class Char>
constexpr Char FromByte(char c) {
  return static_cast<Char>(static_cast<unsigned char>(c));
}

template <class Char>
constexpr std::size_t TextLength(const Char* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// The length of text, or limit when it holds no NUL before it.
template <class Char>
constexpr std::size_t BoundedLength(const Char* text, std::size_t limit) {
  std::size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return length;
}

// Whether two NUL-terminated strings are equal unit for unit.
template <class Char>
constexpr bool EqualText(const Char* a, const Char* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

// CreateFile for a name of either width: the A call for 8-bit names, the W
// call for UTF-16 ones. No security attributes, attributes or template.
inline HANDLE CreateFileOf(const char* name, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileA(name, access, share, nullptr, disposition, 0, nullptr);
}
inline HANDLE CreateFileOf(const WideChar* name, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileW(name, access, share, nullptr, disposition, 0, nullptr);
}

}  // namespace spi
