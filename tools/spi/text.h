// What spi prints: formatted UTF-8 text through the system's writer (a
// console gets UTF-16 on Windows), and names read from archives shown safely.
#pragma once

#include <cstdio>
#include <string>

namespace spi::tool {

// printf into stdout or stderr, through WriteText.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void Print(std::FILE* stream, const char* format, ...);

// An entry name from an archive as spi shows it in lines of text: control
// characters and bytes that are not printable ASCII become escapes (\t, \r,
// \n, \x1b, ...), and a backslash is doubled, so that no name can move the
// cursor, ring, clear a terminal or pass for another. Paths the user typed
// are shown as they are.
std::string Shown(const std::string& name);

}  // namespace spi::tool
