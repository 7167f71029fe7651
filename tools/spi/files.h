// The files spi reads, and the one writer of every file it writes.
//
// The write rule, the same for every command that writes:
// - An output that exists is kept, and named on a line of its own (the run
//   then fails), unless --force replaces it or --skip-existing counts it as
//   done. The test for it and the final rename are one step of the system's,
//   so that of two runs writing one name exactly one writes it.
// - An output is never one of the run's inputs (the archives, pictures and
//   PNGs it reads and the plug-in files it loaded), compared by file
//   identity, whatever --force says; two outputs that one folder would take
//   for one file are refused before anything is written.
// - A Windows device name is never written, and neither is a module file
//   (.spi, .sph, .dll, .exe, .so) into the folder spi loads plug-ins from.
// - Every output is written as a temporary sibling under spi's own name,
//   never through a link at its path, and renamed into place only when every
//   byte of it is on disk and no interrupt came; every failure and every
//   signal removes the temporary.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/spi/system.h"

namespace spi::tool {

using Bytes = std::vector<std::uint8_t>;

// ---- reading

// The size of a regular file: "" or what went wrong ("no such file", "not a
// file", ...). Inputs that are not regular files (a pipe, a device) are
// refused at once, since reading them may never end.
std::string RegularFileSize(const std::string& path, std::uint64_t* size);

// The whole of a regular file, or its first `limit` bytes: "" or what went wrong.
std::string ReadFileBytes(const std::string& path, Bytes* bytes, std::uint64_t limit = UINT64_MAX);

// All of standard input, up to limit bytes: "" or what went wrong ("holds
// more than ...").
std::string ReadStandardInput(Bytes* bytes, std::size_t limit);

// ---- writing

enum class Existing { kKeep, kSkip, kReplace };

enum class Outcome { kWritten, kExists, kFailed, kInterrupted };

// One output being written: a temporary sibling in the output's folder,
// registered for removal by the signal handlers before it is created, and
// removed by the destructor unless Finish put it in place.
class OutputFile {
 public:
  explicit OutputFile(std::string target) : target_(std::move(target)) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Each returns false with *problem in words for a line about the target.
  bool Open(std::string* problem);
  bool Write(const void* data, std::size_t size, std::string* problem);
  // Closes the temporary and, unless an interrupt came, renames it into place.
  Outcome Finish(bool replace, std::string* problem);
  // After a failed Open: whether the folder took no new file at all (no such
  // folder, no permission, a read-only or full disk), which every further
  // output there would meet too.
  bool folderRefused() const { return folderRefused_; }

 private:
  void Discard();

  std::string target_, temporary_;
  NewFile file_;
  int slot_ = -1;
  bool folderRefused_ = false;
};

// The write rule across the outputs of one run.
class RunOutputs {
 public:
  // existing: what to do with an output that exists. pluginFolder: the
  // folder spi loads modules from, into which no module file is written.
  RunOutputs(Existing existing, const std::string& pluginFolder);

  // Every file the run reads, before any output is checked.
  void AddInput(const std::string& path);

  // The run's outputs: count of them, named by noun ("entries", "files"),
  // into folder (the -o folder, "" when each output has a path of its own).
  // The folder is made, with its parents, just before the first write, so
  // after every refusal of the run and never for a run that writes nothing.
  // False after a line when folder names something that is not a folder.
  bool Plan(const std::string& folder, std::size_t count, const char* noun);

  // Before anything is written: the first two of the paths that one folder
  // would take for one file, as indices into paths; false when there are none.
  static bool FindMeeting(const std::vector<std::string>& paths, std::size_t* first, std::size_t* second);
  // The first of the paths that names one of the inputs; false when none does.
  bool FindInput(const std::vector<std::string>& paths, std::size_t* index) const;

  // "" or why this output is never written, --force or not: a Windows
  // device name, or a module file for the folder that plug-ins come from.
  std::string Refusal(const std::string& path) const;

  // Whether to make an output at all: false when it exists and is kept (it
  // is reported by Report) or skipped. Asked before the work of making it;
  // Write and Finish ask the system again in the same step as the rename.
  bool Wanted(const std::string& path, const std::string& shown);

  // Writes the bytes as the output at path; shown names it in lines. False
  // after a line, or after it was found to exist (then kept or skipped).
  bool Write(const std::string& path, const std::string& shown, const void* data, std::size_t size);
  bool Write(const std::string& path, const std::string& shown, const Bytes& bytes) {
    return Write(path, shown, bytes.data(), bytes.size());
  }
  // The same for an output written piece by piece: Open (which makes the
  // folder first), the pieces, then Finish.
  bool Open(OutputFile& file, const std::string& shown);
  bool Finish(OutputFile& file, const std::string& shown);
  // Once a cause that every further output would meet stopped the run (its
  // folder cannot be made or takes no file), with one line for all of them.
  bool Stopped() const { return stopped_; }
  // An output that failed elsewhere (its decode, its PNG), for the count.
  void CountFailure() { ++failed_; }

  // The lines of the outputs kept because they exist (one for the run when
  // every output was), the summary, and the run's exit status: a kept
  // output fails the run; a skipped one does not.
  int Report(int status);

  std::size_t written() const { return written_; }

 private:
  bool Kept(const std::string& shown);
  bool FolderReady();
  // Whether something may stand at path: false when path lies in the run's
  // folder, whose names were listed once at Plan, and none of them is its
  // name. A run of thousands of outputs then asks the system about each
  // only where a file is there (Wine, like other case-blind file systems
  // without an index, reads a whole folder to find that a name is not there).
  bool MayExist(const std::string& path) const;
  void Stop(const std::string& what);
  std::string Summary() const;

  Existing existing_;
  std::string folder_;
  const char* noun_ = "files";
  std::size_t planned_ = 0;
  bool folderMade_ = false, stopped_ = false;
  bool listed_ = false;
  std::string listedFolder_;  // as FolderOf gives it for the folder's outputs
  std::vector<std::string> names_;  // of the run's folder at Plan, in CompareOutputNames order
  mutable std::map<std::string, std::pair<bool, FileIdentity>> folderIdentities_;
  bool pluginFolderKnown_ = false;
  FileIdentity pluginFolder_;
  std::set<FileIdentity> inputs_;
  std::vector<std::string> kept_;
  std::size_t written_ = 0, skipped_ = 0, failed_ = 0;
};

// The file name of a path, without folders.
std::string FileName(const std::string& path);
// The folder part of a path ("" for a bare name).
std::string FolderOf(const std::string& path);
// name with its extension (from the last full stop on) replaced by extension.
std::string ReplaceExtension(const std::string& name, const std::string& extension);
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace spi::tool
