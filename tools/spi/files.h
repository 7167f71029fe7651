// The files spi reads whole, and the one writer of every file it writes.
//
// The writer refuses Windows device names (before the first full stop, in
// any case), never writes through a symbolic link at the output path (an
// existing link counts as an existing file, kept unless replacing is asked
// for, and then replaced itself, never followed), and writes a temporary
// sibling under a name of its own that is renamed into place only when the
// whole file is written, so that nothing partial stays behind after a
// failure or an interrupt. Folders the user names are taken as given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spi::tool {

using Bytes = std::vector<std::uint8_t>;

// The whole of a regular file: "" or what went wrong ("no such file", "not
// a file", ...). Inputs that are not regular files (a pipe, a device) are
// refused at once, since reading them may never end.
std::string ReadFileBytes(const std::string& path, Bytes* bytes);

enum class Existing { kKeep, kReplace };

// Writes the bytes as the file at path: "" or what went wrong, in words for
// a failure line about path ("exists (use --force to overwrite)", "is a
// Windows device name, not a file", "interrupted", ...).
std::string WriteOutput(const std::string& path, const Bytes& bytes, Existing existing);

// Whether a path names something that exists, a dangling link included.
bool Exists(const std::string& path);
// Whether two paths name one existing file (the same file under another
// name, or a hard link of it).
bool SameFile(const std::string& a, const std::string& b);

// The file name of a path, without folders.
std::string FileName(const std::string& path);
// name with its extension (from the last full stop on) replaced by extension.
std::string ReplaceExtension(const std::string& name, const std::string& extension);
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace spi::tool
