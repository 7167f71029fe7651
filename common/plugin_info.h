// A module's identity: the strings that GetPluginInfo hands out, and the
// case-insensitive file-name suffix test that IsSupported runs first. Both
// serve the A exports (char) and the W exports (WideChar, UTF-16).
#pragma once

#include "common/host_contract.h"

namespace spi {

// A module's table: pointers to its strings (ASCII), ended by a null pointer,
// at these indices of GetPluginInfo.
enum PluginInfoIndex : int {
  kInfoInterfaceKind = 0,  // "00IN" image, "00AM" archive
  kInfoIdentity = 1,       // name, version and copyright
  kInfoPattern = 2,        // file-name pattern
  kInfoDescription = 3,    // format description
};
using PluginInfoTable = const char* const[];

// GetPluginInfo over a module's table: copies the string at index into the
// buffer, cut to bufferLength - 1 characters and NUL-terminated, the rest of
// those characters NUL. Returns the characters placed, or 0 (buffer
// untouched) when the table has no string at index or the buffer has no room
// at all. Lengths count the buffer's characters: bytes for char, UTF-16
// units for WideChar.
template <class Char>
int CopyPluginInfo(const char* const* table, int index, Char* buffer, int bufferLength);

// True when name is strictly longer than suffix (ASCII) and ends in it,
// ASCII letters compared without regard to case; false for no name at all.
// A UTF-16 name is compared as it is: a unit outside ASCII never matches, so
// neither a fullwidth form nor a letter with a mark stands for a suffix
// letter.
template <class Char>
bool HasExtension(const Char* name, const char* suffix);

}  // namespace spi
