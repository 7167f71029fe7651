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

#include "common/host_contract.h"

namespace spi {

// The target path, its NUL included, fits in MAX_PATH bytes; a longer joined
// path is refused rather than cut or written past the buffer.
constexpr std::size_t kMaxTargetPath = 260;

// Windows opens these names as devices, not files, whatever their extension:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9, in any case,
// judged on the part before the first full stop with its trailing spaces
// removed.
bool IsReservedDeviceName(const char* name);

// folder, a backslash and name (name alone for an empty folder) into target.
// False, with nothing usable in target, when the joined path and its NUL do not fit
// or there is no folder at all.
bool JoinTargetPath(const char* folder, const char* name, char (&target)[kMaxTargetPath]);

// GetFile's whole work; destination is a folder (disk output) or the host's
// HLOCAL variable (memory output), as flag & 0x700 says.
Result ExtractEntry(const char* input, Length lengthOrOffset, char* destination, Flags flag,
                    ProgressCallback progress, HostValue hostValue);

}  // namespace spi
