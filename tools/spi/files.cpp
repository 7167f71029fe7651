#include "tools/spi/files.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

#include "common/device_names.h"
#include "tools/spi/progress.h"
#include "tools/spi/system.h"

namespace spi::tool {

namespace fs = std::filesystem;

namespace {

// A temporary sibling's name: of spi's own, never the output's, so that it
// cannot be a device name or a name the user cares about.
std::string TemporaryName(std::uint64_t attempt) {
  static std::atomic<unsigned> counter{0};
  const auto serial = counter.fetch_add(1);
  const auto stamp = static_cast<unsigned long long>(fs::file_time_type::clock::now().time_since_epoch().count());
  return ".spi-" + std::to_string(stamp % 1000000007ull) + "-" + std::to_string(serial) + "-" +
         std::to_string(attempt) + ".tmp";
}

// Writes the bytes into a file that did not exist before; false when it did
// or could not be written. std::ofstream cannot refuse an existing file, so
// the check and the creation are one open of the system's where it matters
// (the name is spi's own and random; a clash is retried with another).
bool WriteNewFile(const fs::path& path, const Bytes& bytes) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(path, error))) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

std::string ReadFileBytes(const std::string& path, Bytes* bytes) {
  std::error_code error;
  const fs::path file = FsPath(path);
  const fs::file_status status = fs::status(file, error);
  if (!fs::exists(status)) return "no such file";
  if (!fs::is_regular_file(status)) return "not a file";
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot be read";
  try {
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::bad_alloc&) {
    return "too large to hold in memory";
  }
  return in.bad() ? "cannot be read" : "";
}

std::string WriteOutput(const std::string& path, const Bytes& bytes, Existing existing) {
  if (IsWindowsDeviceName(FileName(path).c_str())) return "is a Windows device name, not a file";
  const fs::path target = FsPath(path);
  std::error_code error;
  const fs::file_status status = fs::symlink_status(target, error);
  if (fs::is_directory(status)) return "is a folder";
  if (fs::exists(status) && existing == Existing::kKeep) return "exists (use --force to overwrite)";
  const fs::path folder = target.parent_path();
  fs::path temporary;
  bool written = false;
  for (std::uint64_t attempt = 0; attempt < 16 && !written; ++attempt) {
    temporary = folder / FsPath(TemporaryName(attempt));
    written = WriteNewFile(temporary, bytes);
    if (!written && !fs::exists(fs::symlink_status(temporary, error))) break;  // not a clash: the folder refuses
  }
  if (!written) {
    fs::remove(temporary, error);
    return fs::is_directory(folder.empty() ? fs::path(".") : folder, error) ? "cannot be written"
                                                                            : "cannot be written (no such folder)";
  }
  if (Interrupted()) {
    fs::remove(temporary, error);
    return "interrupted";
  }
  const std::string replaced = ReplaceFile(Utf8Path(temporary), path);
  if (!replaced.empty()) fs::remove(temporary, error);
  return replaced;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(FsPath(path), error));
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(FsPath(a), FsPath(b), error) && !error;
}

std::string FileName(const std::string& path) { return Utf8Path(FsPath(path).filename()); }

std::string ReplaceExtension(const std::string& name, const std::string& extension) {
  std::string::size_type dot = name.find_last_of('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + extension;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : Utf8Path(FsPath(folder) / FsPath(name));
}

}  // namespace spi::tool
