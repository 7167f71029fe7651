// spi list and spi extract.
#include <cstdio>
#include <cstring>

#include "common/ascii.h"
#include "host/host_block.h"
#include "tools/spi/archive_list.h"
#include "tools/spi/commands.h"
#include "tools/spi/picture.h"
#include "tools/spi/progress.h"

namespace spi::tool {

namespace {

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return EqualIgnoringAsciiCase(a.c_str(), b.c_str());
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void PrintJson(const std::vector<ArchiveEntry>& entries) {
  std::printf("[");
  for (std::size_t i = 0; i < entries.size(); ++i)
    std::printf("%s\n  {\"name\": %s, \"position\": %llu, \"size\": %llu}", i ? "," : "",
                JsonString(entries[i].name).c_str(), static_cast<unsigned long long>(entries[i].position),
                static_cast<unsigned long long>(entries[i].size));
  std::printf("%s]\n", entries.empty() ? "" : "\n");
}

// An entry in memory, through GetFile with memory output; the block is freed
// as a viewer frees it.
bool ExtractToMemory(const PluginModule& module, const std::string& archive, const ArchiveEntry& entry,
                     std::vector<std::uint8_t>* bytes) {
  HLOCAL block = nullptr;
  int code;
  {
    ProgressBar bar(entry.name);
    code = module.getFile(archive.c_str(), static_cast<Length>(entry.position), reinterpret_cast<char*>(&block),
                          kOutputMemory, bar.callback(), bar.value());
  }
  if (code != kSuccess) return FailWithCode(archive + ": " + entry.name, code), false;
  *bytes = host::TakeBlock(block).bytes;
  return true;
}

// Decodes entry bytes that an image plug-in recognises; false when none does
// (or it fails, which is reported).
bool DecodeEntry(const PluginHost& host, const std::string& label, const std::string& name,
                 const std::vector<std::uint8_t>& bytes, DecodedPicture* picture, bool* failed) {
  std::vector<unsigned char> head(kHeadSize, 0);
  std::memcpy(head.data(), bytes.data(), bytes.size() < head.size() ? bytes.size() : head.size());
  const PluginModule* image = host.Find(name, head.data(), PluginKind::kImage);
  if (image == nullptr) return false;
  HLOCAL info = nullptr, pixels = nullptr;
  int code;
  {
    ProgressBar bar(name);
    code = image->getPicture(reinterpret_cast<const char*>(bytes.data()), static_cast<Length>(bytes.size()),
                             kInputMemory, &info, &pixels, bar.callback(), bar.value());
  }
  if (code != kSuccess || !TakePicture(info, pixels, picture)) {
    if (code != kSuccess) FailWithCode(label, code);
    else Fail(label, "the plug-in delivered no valid bitmap");
    *failed = true;
    return false;
  }
  return true;
}

struct ExtractOptions {
  std::string folder;
  bool force = false, png = false;
};

bool ExtractOne(const PluginHost& host, const PluginModule& module, const std::string& archive,
                const ArchiveEntry& entry, const ExtractOptions& options) {
  const std::string label = archive + ": " + entry.name;
  if (!options.png) {
    const std::string target = JoinPath(options.folder, entry.name);
    if (PathExists(target) && !options.force) return Fail(target, "exists (use --force to overwrite)"), false;
    std::vector<char> destination(options.folder.begin(), options.folder.end());
    destination.push_back('\0');
    ProgressBar bar(entry.name);
    int code = module.getFile(archive.c_str(), static_cast<Length>(entry.position), destination.data(), kOutputDisk,
                              bar.callback(), bar.value());
    if (code != kSuccess) return FailWithCode(label, code), false;
    return true;
  }
  std::vector<std::uint8_t> bytes;
  if (!ExtractToMemory(module, archive, entry, &bytes)) return false;
  DecodedPicture picture;
  bool failed = false;
  const bool isPicture = DecodeEntry(host, label, entry.name, bytes, &picture, &failed);
  if (failed) return false;
  const std::string target = JoinPath(options.folder, isPicture ? ReplaceExtension(entry.name, ".png") : entry.name);
  if (PathExists(target) && !options.force) return Fail(target, "exists (use --force to overwrite)"), false;
  std::string error = WriteAtomically(target, [&](const std::string& path) {
    return isPicture ? WritePng(path, picture) : WriteBytes(path, bytes);
  });
  if (!error.empty()) return Fail(target, error), false;
  return true;
}

}  // namespace

int RunList(const PluginHost& host, const Arguments& given) {
  Arguments args = given;
  const bool json = TakeFlag(&args, "--json");
  if (args.size() != 1) return std::fprintf(stderr, "spi list: give one ARCHIVE\n"), kExitUsage;
  const PluginModule* module = FindPlugin(host, args[0], PluginKind::kArchive);
  if (module == nullptr) return kExitFailed;
  std::vector<ArchiveEntry> entries;
  int code = 0;
  if (!ListArchive(*module, args[0], &entries, &code)) return FailWithCode(args[0], code), kExitFailed;
  if (json) PrintJson(entries);
  else
    for (const ArchiveEntry& e : entries)
      std::printf("%llu\t%llu\t%s\n", static_cast<unsigned long long>(e.position),
                  static_cast<unsigned long long>(e.size), e.name.c_str());
  return kExitOk;
}

int RunExtract(const PluginHost& host, const Arguments& given) {
  Arguments args = given;
  ExtractOptions options;
  TakeOption(&args, "-o", &options.folder);
  options.force = TakeFlag(&args, "--force");
  options.png = TakeFlag(&args, "--png");
  if (args.empty()) return std::fprintf(stderr, "spi extract: give an ARCHIVE\n"), kExitUsage;
  const std::string archive = args[0];
  const Arguments wanted(args.begin() + 1, args.end());
  const PluginModule* module = FindPlugin(host, archive, PluginKind::kArchive);
  if (module == nullptr) return kExitFailed;
  std::vector<ArchiveEntry> entries;
  int code = 0;
  if (!ListArchive(*module, archive, &entries, &code)) return FailWithCode(archive, code), kExitFailed;
  int status = kExitOk;
  for (const std::string& name : wanted) {
    bool present = false;
    for (const ArchiveEntry& e : entries) present = present || SameNameIgnoringCase(e.name, name);
    if (!present) status = (Fail(archive, "has no entry " + name), kExitFailed);
  }
  for (const ArchiveEntry& entry : entries) {
    bool selected = wanted.empty();
    for (const std::string& name : wanted) selected = selected || SameNameIgnoringCase(entry.name, name);
    if (!selected) continue;
    if (!ExtractOne(host, *module, archive, entry, options)) status = kExitFailed;
    if (Interrupted()) break;
  }
  return status;
}

}  // namespace spi::tool
