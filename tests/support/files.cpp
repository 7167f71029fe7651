/*
 * Gives a test its own folder on disk and byte-level access to files. The constructor claims a new
 * folder, File builds paths below it, and the destructor deletes the whole tree, so those paths
 * are valid only while the TempFolder lives. The free functions work on any path.
 */
#include "tests/support/files.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace spi::test {

namespace fs = std::filesystem;

namespace {
std::atomic<unsigned> folderCounter{0};
}

TempFolder::TempFolder() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) base = fs::current_path();
  unsigned salt = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this) >> 4);
  for (unsigned attempt = 0;; ++attempt) {
    fs::path candidate = base / ("spi-test-" + std::to_string(salt) + "-" + std::to_string(folderCounter++) + "-" +
                                 std::to_string(attempt));
    // True only when this call made the folder, so a name that already exists is passed over and
    // the next counter value tried.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code error;
  fs::remove_all(path_, error);
}

std::string TempFolder::File(const std::string& name) const { return (fs::path(path_) / name).string(); }

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFileBytes(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  // Tells only whether the file opened: an existing empty file gives true and no bytes.
  if (exists) *exists = static_cast<bool>(in);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened gives the end iterator at once, hence an empty list.
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace spi::test
