// spi's one contact with the operating system beyond the module calls: the
// command line, the text it prints, paths and file identities, new files and
// the step that puts them in place, the names it hands to and takes from a
// module, and the signals that stop it. system_windows.cpp and
// system_posix.cpp implement it.
//
// Inside spi every text and path is UTF-8. On Windows the arguments arrive
// as UTF-16 and are turned into UTF-8 here, paths go to the system as UTF-16,
// and text goes to a console as UTF-16 (anywhere else as UTF-8). Natively the
// arguments and paths are the bytes the system gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/host_contract.h"

namespace spi::tool {

// ---- the command line and the text spi prints

// The program's arguments after its own name, as UTF-8; false (with the
// offending argument's number in *bad) when one is not valid Unicode.
bool ProgramArguments(int argc, char** argv, std::vector<std::string>* args, int* bad);

// Writes UTF-8 text to stdout or stderr; false when the system did not take
// all of it (*error: errno's value natively, the system's code on Windows;
// see BrokenPipe and SystemErrorWords).
bool WriteText(std::FILE* stream, const char* text, std::size_t size, int* error);

// Flushes what the C run-time still holds for the stream; false as WriteText.
bool FlushText(std::FILE* stream, int* error);

// Whether a write failure was a pipe whose reader has gone.
bool BrokenPipe(int error);

// A system error code (errno natively, GetLastError on Windows) in a few
// words of spi's own: "the disk is full", "permission denied", ...
std::string SystemErrorWords(int error);

// Whether standard error is a terminal (a console on Windows).
bool ErrorIsTerminal();

// ---- paths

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

// Whether "/?" asks for help, as it does of the system's own commands
// (Windows); elsewhere it is a path.
bool SlashQuestionAsksForHelp();

// Whether this system leaves * and ? in file arguments to the program to
// expand (Windows), rather than expanding them in the shell.
bool ProgramExpandsWildcards();

// Which file a path names, as the file system tells files apart: device and
// inode natively, volume serial number and file index on Windows. Two paths
// of one identity are one file, whatever their spelling, case or links.
struct FileIdentity {
  std::uint64_t volume = 0, index = 0;
  bool operator==(const FileIdentity& o) const { return volume == o.volume && index == o.index; }
  bool operator<(const FileIdentity& o) const { return volume != o.volume ? volume < o.volume : index < o.index; }
};

// The identity of what the path names: followLink false takes a symbolic
// link at the path itself (what a rename onto the path would replace), true
// the file it leads to (what a read would read). False when nothing is there.
bool IdentityOf(const std::string& path, bool followLink, FileIdentity* identity);

// ---- new files and their final step

// A file that did not exist before, created by spi and written straight to
// the system. Created exclusively, never through a link at its path, and on
// Windows shared for deletion, so that a console-close handler on another
// thread can remove it while it is open. Closing is checked: a file counts
// as written only when every byte reached it.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // False when it cannot be made; *exists tells a clash with an existing
  // name from any other failure (*error then holds the system's code).
  bool Create(const std::string& path, bool* exists, int* error);
  bool Write(const void* data, std::size_t size, int* error);
  bool Close(int* error);

 private:
  std::intptr_t handle_ = -1;
};

enum class Placed { kDone, kExists, kFailed };

// Puts the finished temporary file in the place of target in one step of
// the system's. Without replace, an existing target (a link, a dangling one
// included) is never touched: the test for it and the rename are one
// operation, so that of two runs racing for one name exactly one wins. With
// replace, what is at target (a link itself, never what it leads to) is
// replaced atomically. *error holds the system's code on kFailed.
Placed PlaceFile(const std::string& temporary, const std::string& target, bool replace, int* error);

// Whether a failure to create a file says that the folder takes no new file
// at all (it is missing, not writable, read-only, or the disk is full), so
// that every further file there would fail alike.
bool RefusesEveryFile(int error);

// Makes a folder and the folders above it that are missing; false with the
// system's code when one cannot be made.
bool MakeFolders(const std::string& path, int* error);

// Removes a file (a temporary of spi's); quiet when it is gone already.
void RemoveFile(const std::string& path);

// ---- names

// A file name as the file system stores it: on Windows without the trailing
// full stops and spaces that Windows drops from every name it is given
// ("A.TXT " and "A.TXT." are A.TXT); natively as it is.
std::string StoredName(const std::string& name);

// Orders two output names as one folder of this system tells them apart:
// equal (0) when they would be one file. On Windows the stored names
// compared without regard to case as the file system folds it
// (CompareStringOrdinal); natively without regard to the case of ASCII
// letters, so that what spi writes on Linux can be copied to Windows whole.
int CompareOutputNames(const std::string& a, const std::string& b);

// A file name as a module takes it: through the W exports UTF-16; through
// the A exports the system's ANSI code page on Windows (false when the name
// does not fit it: it would reach the module mangled), the bytes themselves
// natively.
bool NameForWideExports(const std::string& name, std::basic_string<WideChar>* wide);
bool NameForAnsiExports(const std::string& name, std::string* ansi);

// A name that an A export gave back, as UTF-8: on Windows converted from the
// ANSI code page; natively the bytes as they are, which must be valid UTF-8.
// False when it cannot be read as text.
bool NameFromAnsiExports(const char* name, std::size_t length, std::string* utf8);

// Whether the W exports are the ones to use when a module has them: on
// Windows, where the A exports cannot carry every name; natively spi passes
// names as bytes, which the A exports take as they are.
bool PrefersWideExports();

// ---- signals, and the temporary files they must not leave behind

// From now on: Ctrl-C (SIGINT; on Windows Ctrl-C and Ctrl-Break) sets the
// flag that Interrupted() reads, and the command stops at its next step; a
// second one, or SIGTERM, SIGHUP or SIGPIPE natively, removes the registered
// temporary files and ends the process at once with 128 + the signal's
// number. Closing the console on Windows removes them before Windows ends
// the process.
void CatchSignals();
bool Interrupted();

// Where a signal handler finds the temporary files to remove: a fixed table
// of paths, which a handler reads without allocating or locking. A path is
// registered before its file is created and forgotten once it is renamed
// into place or removed. False when the table is full or the path too long
// for it; no such file may then be made.
// Removes the registered temporary files and ends the process at once with
// that status (a closed pipe on Windows, which has no SIGPIPE).
[[noreturn]] void EndNow(int status);

bool RegisterTemporary(const std::string& path, int* slot);
void ForgetTemporary(int slot);

}  // namespace spi::tool
