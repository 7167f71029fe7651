// spi's one contact with the operating system beyond the module calls: the
// command line, the text it prints, paths, replacing a file, and the names it
// hands to a module. system_windows.cpp and system_posix.cpp implement it.
//
// Inside spi every text and path is UTF-8. On Windows the arguments arrive
// as UTF-16 and are turned into UTF-8 here, paths go to the system as UTF-16,
// and text goes to a console as UTF-16 (anywhere else as UTF-8). Natively the
// arguments and paths are the bytes the system gave.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/host_contract.h"

namespace spi::tool {

// The program's arguments after its own name, as UTF-8; false (with the
// offending argument's number in *bad) when one is not valid Unicode.
bool ProgramArguments(int argc, char** argv, std::vector<std::string>* args, int* bad);

// Writes UTF-8 text to stdout or stderr.
void WriteText(std::FILE* stream, const std::string& text);

// A path for std::filesystem from UTF-8, and back.
std::filesystem::path FsPath(const std::string& path);
std::string Utf8Path(const std::filesystem::path& path);

// The folder of the running program.
std::string ProgramFolder();

// Where spi looks for plug-ins unless told: the program's own folder, as a
// viewer does. An installed spi (PREFIX/bin) keeps its modules apart, in
// PREFIX/lib/ostrel-vanrik: natively that folder is taken when the program's
// own holds no module and it exists.
std::string DefaultPluginFolder();

// Puts `from` in the place of `to`, replacing what is there (a symbolic link
// is replaced, never followed); "" or what went wrong.
std::string ReplaceFile(const std::string& from, const std::string& to);

// Whether this system leaves * and ? in file arguments to the program to
// expand (Windows), rather than expanding them in the shell.
bool ProgramExpandsWildcards();

// A file name as a module takes it: through the W exports UTF-16; through
// the A exports the system's ANSI code page on Windows (false when the name
// does not fit it: it would reach the module mangled), the bytes themselves
// natively.
bool NameForWideExports(const std::string& name, std::basic_string<WideChar>* wide);
bool NameForAnsiExports(const std::string& name, std::string* ansi);

// Whether the W exports are the ones to use when a module has them: on
// Windows, where the A exports cannot carry every name; natively spi passes
// names as bytes, which the A exports take as they are.
bool PrefersWideExports();

}  // namespace spi::tool
