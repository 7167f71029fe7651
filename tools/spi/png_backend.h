// What each PNG backend (png_libpng.cpp, png_wic.cpp) gives png_codec.cpp,
// which keeps the codec's promises around it once: the signature test, the
// writable test, nothing thrown out, nothing half-filled on a failure.
#pragma once

#include <string>
#include <vector>

#include "tools/spi/png_codec.h"

namespace spi::tool::png::backend {

// The phrases failures come back as.
inline constexpr char kNotPng[] = "not a PNG";
inline constexpr char kUnreadable[] = "not a readable PNG";
inline constexpr char kTooLarge[] = "too large to hold in memory";
inline constexpr char kCannotWrite[] = "cannot make a PNG of that picture";

// Decodes bytes that begin as a PNG into the result's picture (and its
// quantised flag); an empty string or a failure's phrase. May throw
// std::bad_alloc.
std::string Read(const std::vector<std::uint8_t>& bytes, bool dither, ReadResult* result);

// Encodes rows of a size and a palette; an empty string or a failure's
// phrase. May throw std::bad_alloc.
std::string Write(const IndexedRows& rows, std::vector<std::uint8_t>* bytes);

}  // namespace spi::tool::png::backend
