// A module's identity: the strings that GetPluginInfo hands out, and the
// case-insensitive file-name suffix test that IsSupported runs first.
#pragma once

namespace spi {

// A module's table: pointers to its strings, ended by a null pointer.
//   0  interface kind ("00IN" image, "00AM" archive)
//   1  name, version and copyright
//   2  file-name pattern
//   3  format description
using PluginInfoTable = const char* const[];

// GetPluginInfo over a module's table: copies the string at index into the
// buffer, cut to bufferLength - 1 characters and NUL-terminated, the rest of
// those bytes NUL. Returns the characters placed, or 0 (buffer untouched) when
// the table has no string at index or the buffer has no room at all.
int CopyPluginInfo(const char* const* table, int index, char* buffer, int bufferLength);

// True when name is strictly longer than suffix and ends in it, ASCII letters
// compared without regard to case; false for no name at all.
bool HasExtension(const char* name, const char* suffix);

}  // namespace spi
