// Names that Windows opens as devices, not files, whatever their extension:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 and LPT0 to LPT9, and
// COM and LPT with a superscript one, two or three (U+00B9, U+00B2, U+00B3),
// in any case of the letters, judged on the part before the first full stop
// with its trailing spaces removed (CON.TXT, con .x, COM1.TAR.GZ and COM²
// are all devices). Writing to one sends the bytes to the device: neither
// the archive module nor spi creates a file of such a name.
//
// Names of 8-bit characters are read as UTF-8 (the superscripts are two
// bytes, C2 B9 and so on), names of 16-bit units as UTF-16. The archive
// module asks this of LOW entry names, which hold no byte of 0x80 or above
// once the name rule has passed them: the superscript names concern spi,
// which writes names from any plug-in.
#pragma once

#include <cstddef>

#include "common/ascii.h"

namespace spi {

template <class Char>
constexpr bool IsWindowsDeviceName(const Char* name) {
  std::size_t stem = 0;
  while (name[stem] != 0 && name[stem] != '.') ++stem;
  while (stem > 0 && name[stem - 1] == ' ') --stem;
  const char* const devices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : devices) {
    std::size_t i = 0;
    while (i < stem && device[i] != '\0' && FoldAscii(name[i]) == device[i]) ++i;
    if (i == stem && device[i] == '\0') return true;
  }
  constexpr bool kUtf8 = sizeof(Char) == 1;
  bool port = false;  // the fourth character is a port number
  if (stem == 4) {
    // coverage: byte-mask-width
    const auto last = static_cast<unsigned>(name[3]) & (kUtf8 ? 0xFFu : 0xFFFFu);
    // coverage: -, -, wide-only, wide-superscript-one, wide-superscript-two, wide-superscript-three
    port = (last >= '0' && last <= '9') || (!kUtf8 && (last == 0xB9 || last == 0xB2 || last == 0xB3));
  // coverage: utf8-width, -
  } else if (kUtf8 && stem == 5) {
    const auto lead = static_cast<unsigned char>(name[3]), trail = static_cast<unsigned char>(name[4]);
    // coverage: utf8-lead, utf8-superscript-one, utf8-superscript-two, utf8-superscript-three
    port = lead == 0xC2 && (trail == 0xB9 || trail == 0xB2 || trail == 0xB3);
  } else {
    return false;
  }
  if (!port) return false;
  const bool com = FoldAscii(name[0]) == 'c' && FoldAscii(name[1]) == 'o' && FoldAscii(name[2]) == 'm';
  const bool lpt = FoldAscii(name[0]) == 'l' && FoldAscii(name[1]) == 'p' && FoldAscii(name[2]) == 't';
  return com || lpt;
}

}  // namespace spi
