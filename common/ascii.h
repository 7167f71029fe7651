// Case folding of ASCII letters only. Every name comparison of the modules
// and of their hosts folds A-Z to a-z and nothing else, on every target: the
// C runtime's case-blind comparisons follow whatever locale the host set,
// and under some locales fold letters such as I to something other than i.
#pragma once

namespace spi {

template <class Char>
constexpr Char FoldAscii(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}

// Whether two NUL-terminated strings are equal, ASCII letters compared
// without regard to case.
template <class Char>
constexpr bool EqualIgnoringAsciiCase(const Char* a, const Char* b) {
  for (;; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
    if (*a == 0) return true;
  }
}

}  // namespace spi
