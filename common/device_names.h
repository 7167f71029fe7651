// Names that Windows opens as devices, not files, whatever their extension:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 and LPT0 to LPT9, in any
// case, judged on the part before the first full stop with its trailing
// spaces removed (CON.TXT, con .x and COM1.TAR.GZ are all devices). Writing
// to one sends the bytes to the device: neither the archive module nor spi
// creates a file of such a name.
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
  if (stem != 4 || name[3] < '0' || name[3] > '9') return false;
  const bool com = FoldAscii(name[0]) == 'c' && FoldAscii(name[1]) == 'o' && FoldAscii(name[2]) == 'm';
  const bool lpt = FoldAscii(name[0]) == 'l' && FoldAscii(name[1]) == 'p' && FoldAscii(name[2]) == 't';
  return com || lpt;
}

}  // namespace spi
