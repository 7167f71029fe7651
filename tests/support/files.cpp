/*
 * Creates scratch folders on disk and reads, writes, resizes and lists files. A TempFolder owns
 * its directory from constructor to destructor, and File() builds the paths inside it that the
 * free functions take. Those functions keep no state between calls; the one thing folders share is
 * the atomic counter that goes into their names.
 */
#include "tests/support/files.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <unistd.h>
#endif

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
  // create_directory returns true only for a folder it has just made, so a taken name leads to
  // another try. With salt 7 and the counter at 3, "spi-test-7-3-0" is followed by
  // "spi-test-7-4-1".
  for (unsigned attempt = 0;; ++attempt) {
    fs::path candidate = base / ("spi-test-" + std::to_string(salt) + "-" + std::to_string(folderCounter++) + "-" +
                                 std::to_string(attempt));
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

// An absolute name would replace path_ instead of extending it.
std::string TempFolder::File(const std::string& name) const { return (fs::path(path_) / name).string(); }

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFileBytes(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  // Taken before reading, so an empty file still counts as existing.
  if (exists) *exists = static_cast<bool>(in);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool SetFileLength(const std::string& path, std::uint64_t length) {
#if defined(_WIN32)
  // The end set past the data: NTFS and Wine's files leave the hole unwritten.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(length);
  // SetEndOfFile acts at the current file position, so the pointer must move first.
  const bool set = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return set;
#else
  return truncate(path.c_str(), static_cast<off_t>(length)) == 0;
#endif
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened yields the end iterator, hence an empty list.
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  // Directory iteration order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace spi::test
