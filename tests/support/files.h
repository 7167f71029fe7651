// Temporary files and folders for tests, removed when they go out of scope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spi::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh, empty folder under the system's temporary folder.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + separator + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

void WriteFileBytes(const std::string& path, const Bytes& bytes);
// The file's bytes; empty when it cannot be read. exists tells the two apart.
Bytes ReadFileBytes(const std::string& path, bool* exists = nullptr);
bool FileExists(const std::string& path);
// Sets the file's length, extending it with a hole that takes no disk where
// the file system allows (a sparse file). False when it cannot.
bool SetFileLength(const std::string& path, std::uint64_t length);
std::vector<std::string> FolderEntries(const std::string& folder);  // names, sorted

}  // namespace spi::test
