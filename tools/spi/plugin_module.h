// One plug-in module loaded as a viewer loads it (host/module.h), its
// exports called through pointers of the host's calling convention.
#pragma once

#include <string>

#include "common/host_contract.h"
#include "host/module.h"

namespace spi::tool {

enum class PluginKind { kImage, kArchive, kOther };

class PluginModule {
 public:
  // Loads the file; loaded() tells whether it is a plug-in at all.
  explicit PluginModule(const std::string& path);
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  bool loaded() const { return getPluginInfo != nullptr; }
  const std::string& path() const { return path_; }
  PluginKind kind() const { return kind_; }
  const std::string& pattern() const { return pattern_; }  // index 2, e.g. "*.GRA"
  std::string Info(int index) const;

  // Whether the pattern matches the file's name and IsSupported accepts its
  // first 2048 bytes (zero-filled when the file is shorter).
  bool Accepts(const std::string& file, const unsigned char* head) const;

  GetPluginInfoFn getPluginInfo = nullptr;
  IsSupportedFn isSupported = nullptr;
  GetPictureInfoFn getPictureInfo = nullptr;
  GetPictureFn getPicture = nullptr;
  GetArchiveInfoFn getArchiveInfo = nullptr;
  GetFileInfoFn getFileInfo = nullptr;
  GetFileFn getFile = nullptr;

 private:
  std::string path_;
  host::Module module_;
  PluginKind kind_ = PluginKind::kOther;
  std::string pattern_;
};

// Whether a file name matches a pattern list such as "*.GRA" or "*.a;*.b",
// without regard to case; '*' matches any run and '?' any one character.
bool MatchesPattern(const std::string& fileName, const std::string& patterns);

}  // namespace spi::tool
