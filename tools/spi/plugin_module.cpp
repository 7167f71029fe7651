#include "tools/spi/plugin_module.h"

#include <cstring>

#include "common/ascii.h"

namespace spi::tool {

namespace {

bool MatchesWildcard(const char* name, const char* pattern) {
  // Iterative matching with one backtrack point for the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && FoldAscii(*pattern) == FoldAscii(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

std::string BaseName(const std::string& path) {
  std::string::size_type slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool MatchesPattern(const std::string& fileName, const std::string& patterns) {
  const std::string name = BaseName(fileName);
  std::string::size_type start = 0;
  while (start <= patterns.size()) {
    std::string::size_type end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    std::string one = patterns.substr(start, end - start);
    if (!one.empty() && MatchesWildcard(name.c_str(), one.c_str())) return true;
    start = end + 1;
  }
  return false;
}

PluginModule::PluginModule(const std::string& path) : path_(path), module_(path) {
  getPluginInfo = module_.Get<GetPluginInfoFn>("GetPluginInfo");
  if (getPluginInfo == nullptr) return;
  isSupported = module_.Get<IsSupportedFn>("IsSupported");
  const std::string interface = Info(0);
  pattern_ = Info(2);
  if (interface == "00IN") {
    kind_ = PluginKind::kImage;
    getPictureInfo = module_.Get<GetPictureInfoFn>("GetPictureInfo");
    getPicture = module_.Get<GetPictureFn>("GetPicture");
  } else if (interface == "00AM") {
    kind_ = PluginKind::kArchive;
    getArchiveInfo = module_.Get<GetArchiveInfoFn>("GetArchiveInfo");
    getFileInfo = module_.Get<GetFileInfoFn>("GetFileInfo");
    getFile = module_.Get<GetFileFn>("GetFile");
  }
}

std::string PluginModule::Info(int index) const {
  char buffer[512];
  std::memset(buffer, 0, sizeof buffer);
  int length = getPluginInfo(index, buffer, sizeof buffer);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

bool PluginModule::Accepts(const std::string& file, const unsigned char* head) const {
  if (isSupported == nullptr || !MatchesPattern(file, pattern_)) return false;
  return isSupported(file.c_str(), reinterpret_cast<HeadOrHandle>(head)) != 0;
}

}  // namespace spi::tool
