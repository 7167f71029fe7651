#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/spi/commands.h"

namespace spi::tool {

namespace fs = std::filesystem;

std::string ResultWords(int code) {
  switch (code) {
    case kSuccess: return "success";
    case kNotImplemented: return "not implemented";
    case kAborted: return "aborted";
    case kNotRecognised: return "not recognised";
    case kOutOfMemory: return "out of memory";
    case kMemoryError: return "memory error";
    case kReadError: return "read error";
    case kOtherError: return "other error (size not obtained, or output not created or written)";
    default: return "unknown result";
  }
}

void Fail(const std::string& file, const std::string& what, const int* code) {
  if (code) std::fprintf(stderr, "spi: %s: %s (code %d)\n", file.c_str(), what.c_str(), *code);
  else std::fprintf(stderr, "spi: %s: %s\n", file.c_str(), what.c_str());
}

void FailWithCode(const std::string& file, int code) { Fail(file, ResultWords(code), &code); }

bool ReadHead(const std::string& file, std::vector<unsigned char>* head) {
  head->assign(kHeadSize, 0);
  std::error_code error;
  if (!fs::is_regular_file(file, error)) {
    Fail(file, fs::exists(file, error) ? "not a file" : "no such file");
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Fail(file, "cannot be read");
    return false;
  }
  in.read(reinterpret_cast<char*>(head->data()), kHeadSize);
  return true;
}

const PluginModule* FindPlugin(const PluginHost& host, const std::string& file, PluginKind kind) {
  std::vector<unsigned char> head;
  if (!ReadHead(file, &head)) return nullptr;
  if (const PluginModule* module = host.Find(file, head.data(), kind)) return module;
  const PluginKind other = kind == PluginKind::kImage ? PluginKind::kArchive : PluginKind::kImage;
  if (host.Find(file, head.data(), other))
    Fail(file, kind == PluginKind::kImage ? "not a picture (it is an archive)" : "not an archive (it is a picture)");
  else
    Fail(file, std::string("not recognised as ") + (kind == PluginKind::kImage ? "a picture" : "an archive") +
                   " by any plug-in");
  return nullptr;
}

std::string WriteAtomically(const std::string& path, const std::function<std::string(const std::string&)>& write) {
  const std::string temporary = path + ".spi-partial";
  std::string error = write(temporary);
  std::error_code ignored;
  if (error.empty()) {
    fs::rename(temporary, path, ignored);
    if (ignored) error = "cannot write " + path;
  }
  if (!error.empty()) fs::remove(temporary, ignored);
  return error;
}

std::string ReadBytes(const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return fs::exists(path, error) ? "not a file" : "no such file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be read";
  try {
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return "too large to hold in memory";
  }
  return in.bad() ? "cannot be read" : "";
}

std::string WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out ? std::string() : "cannot write " + path;
}

std::string FileName(const std::string& path) { return fs::path(path).filename().string(); }

std::string ReplaceExtension(const std::string& name, const std::string& extension) {
  std::string::size_type dot = name.find_last_of('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + extension;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : (fs::path(folder) / name).string();
}

bool PathExists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool TakeOption(Arguments* args, const std::string& flag, std::string* value) {
  for (std::size_t i = 0; i + 1 < args->size(); ++i)
    if ((*args)[i] == flag) {
      *value = (*args)[i + 1];
      args->erase(args->begin() + static_cast<long>(i), args->begin() + static_cast<long>(i) + 2);
      return true;
    }
  return false;
}

bool TakeFlag(Arguments* args, const std::string& flag) {
  for (std::size_t i = 0; i < args->size(); ++i)
    if ((*args)[i] == flag) {
      args->erase(args->begin() + static_cast<long>(i));
      return true;
    }
  return false;
}

bool WantsHelp(const Arguments& args) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

}  // namespace spi::tool
