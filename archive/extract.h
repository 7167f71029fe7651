// Extraction of one LOW entry (the GetFile export).
//
// File input names the archive and an entry's position counted from the
// file's first byte; the directory is read from that first byte, the entry
// found by its position, and its bytes read from the position on. Memory
// input is taken whole as the bytes of one entry named "noname". The bytes go
// into a movable block for the host, or into a file in the host's folder.
//
// Progress: an entry of 32 bytes or more is read in 32 chunks of size / 32
// bytes and a rest of 0 to 31; a smaller one byte by byte. Each step call
// comes before the chunk it announces, and a last call (steps, steps) after
// the rest; any nonzero answer aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/host_contract.h"

namespace spi {

// The target path, its NUL included, fits in MAX_PATH characters (bytes for
// an A export's folder, UTF-16 units for a W export's, a surrogate pair
// counting two); a longer joined path is refused rather than cut or written
// past the buffer.
constexpr std::size_t kMaxTargetPath = 260;

// folder, a backslash and name (name alone for an empty folder) into target,
// in the folder's width; name is an entry's (ASCII) and is widened. False,
// with nothing usable in target, when the joined path and its NUL do not fit
// or there is no folder at all.
// Char is taken from the target alone (common_type_t keeps the folder out of
// the deduction), so that a null folder, which is refused, needs no cast.
template <class Char>
bool JoinTargetPath(const std::common_type_t<Char>* folder, const char* name, Char (&target)[kMaxTargetPath]);

// GetFile's whole work, for GetFile (char) and GetFileW (WideChar): input is
// a file name of that width or (memory input) the data's address;
// destination is a folder of that width (disk output) or the host's HLOCAL
// variable (memory output), as flag & 0x700 says.
template <class Char>
Result ExtractEntry(const Char* input, Length lengthOrOffset, Char* destination, Flags flag, ProgressCallback progress,
                    HostValue hostValue);

}  // namespace spi
