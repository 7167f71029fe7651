// One plug-in module loaded as a viewer loads it (host/module.h), its
// exports called through pointers of the host's calling convention.
//
// A module that has the whole set of W exports of its kind is called
// through them on Windows, so that any file name reaches it; otherwise the A
// exports serve, and a name they cannot carry (outside the system's code
// page) is refused before any module sees it, rather than passed mangled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/host_contract.h"
#include "host/module.h"

namespace spi::tool {

enum class PluginKind { kImage, kArchive, kOther };

// A result of spi's own beside the plug-in codes: the name cannot reach
// the module.
constexpr Result kNameNotPassable = -1000;

// An archive entry as the list block describes it.
struct ArchiveEntry {
  std::string name;     // UTF-8 when nameIsText
  bool nameIsText = true;  // false: bytes that are no text in the module's encoding
  std::uint64_t position = 0, size = 0;
  // How many of its bytes lie past the end of an archive file of that size:
  // the module delivers them as zeros.
  std::uint64_t MissingIn(std::uint64_t archiveSize) const {
    if (position + size <= archiveSize) return 0;
    return position >= archiveSize ? size : position + size - archiveSize;
  }
};

class PluginModule {
 public:
  // Loads the file; loaded() tells whether it is a plug-in at all.
  explicit PluginModule(const std::string& path);
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  bool loaded() const { return getPluginInfo_ != nullptr; }
  const std::string& path() const { return path_; }
  PluginKind kind() const { return kind_; }
  const std::string& pattern() const { return pattern_; }  // index 2, e.g. "*.GRA"
  bool wide() const { return wide_; }  // called through its W exports
  std::string Info(int index) const;

  // Whether the pattern matches the file's name and IsSupported accepts its
  // first 2048 bytes (zero-filled when the file is shorter).
  bool Accepts(const std::string& file, const unsigned char* head) const;
  // Whether the file's name can reach the module at all.
  bool CanTake(const std::string& file) const;

  // The exports spi uses, with UTF-8 names; kNameNotPassable when the name
  // cannot reach the module.
  Result GetPictureInfo(const std::string& file, PictureInfo* info) const;
  Result GetPicture(const std::string& file, HLOCAL* info, HLOCAL* pixels, ProgressCallback progress,
                    HostValue value) const;
  Result GetPictureFromMemory(const std::uint8_t* bytes, std::size_t size, HLOCAL* info, HLOCAL* pixels,
                              ProgressCallback progress, HostValue value) const;
  // The entries of an archive file, from its list block (taken over and freed).
  Result ListArchive(const std::string& file, std::vector<ArchiveEntry>* entries) const;

  // Data held in memory (standard input), given to the module as memory
  // input. AcceptsMemory asks IsSupported with a name that the module's
  // pattern takes, since memory has none of its own.
  bool AcceptsMemory(const unsigned char* head) const;
  Result GetPictureInfoFromMemory(const std::uint8_t* bytes, std::size_t size, PictureInfo* info) const;
  Result ListArchiveFromMemory(const std::uint8_t* bytes, std::size_t size, std::vector<ArchiveEntry>* entries) const;
  // GetFile of memory input: the module delivers a copy of the bytes given
  // (an entry's, cut from an archive in memory) in a block of its own.
  Result GetFileFromMemory(const std::uint8_t* bytes, std::size_t size, HLOCAL* block, ProgressCallback progress,
                           HostValue value) const;
  // An entry into a movable block of the host's.
  Result GetFileToMemory(const std::string& archive, std::uint64_t position, HLOCAL* block, ProgressCallback progress,
                         HostValue value) const;

 private:
  template <class Fn>
  Fn Export(const char* name) const {
    return module_.Get<Fn>(name);
  }
  // Calls wide(name) or ansi(name) with the file's name in the form this
  // module's exports take; kNameNotPassable when it cannot take it.
  template <class Wide, class Ansi>
  Result WithName(const std::string& file, Wide wide, Ansi ansi) const;

  std::string path_;
  host::Module module_;
  PluginKind kind_ = PluginKind::kOther;
  std::string pattern_;
  bool wide_ = false;

  GetPluginInfoFn getPluginInfo_ = nullptr;
  IsSupportedFn isSupported_ = nullptr;
  GetPictureInfoFn getPictureInfo_ = nullptr;
  GetPictureFn getPicture_ = nullptr;
  GetArchiveInfoFn getArchiveInfo_ = nullptr;
  GetFileFn getFile_ = nullptr;
  IsSupportedWFn isSupportedW_ = nullptr;
  GetPictureInfoWFn getPictureInfoW_ = nullptr;
  GetPictureWFn getPictureW_ = nullptr;
  GetArchiveInfoWFn getArchiveInfoW_ = nullptr;
  GetFileInfoWFn getFileInfoW_ = nullptr;
  GetFileWFn getFileW_ = nullptr;
};

// Whether a file name matches a pattern list such as "*.GRA" or "*.a;*.b",
// ASCII letters without regard to case; '*' matches any run and '?' any one
// character.
bool MatchesPattern(const std::string& fileName, const std::string& patterns);

// The same for one pattern and one name, without folders.
bool MatchesWildcard(const char* name, const char* pattern);

}  // namespace spi::tool
