// spi info and spi convert.
#include <cstdio>

#include "common/ascii.h"
#include "tools/spi/archive_list.h"
#include "tools/spi/commands.h"
#include "tools/spi/picture.h"
#include "tools/spi/progress.h"

namespace spi::tool {

namespace {

int InfoOfPicture(const PluginModule& module, const std::string& file) {
  PictureInfo info = {};
  int code = module.getPictureInfo(file.c_str(), 0, 0, &info);
  if (code != kSuccess) return FailWithCode(file, code), kExitFailed;
  std::printf("%s: picture, %d x %d, %d bits per pixel\n", file.c_str(), info.width, info.height, info.colorDepth);
  return kExitOk;
}

int InfoOfArchive(const PluginModule& module, const std::string& file) {
  std::vector<ArchiveEntry> entries;
  int code = 0;
  if (!ListArchive(module, file, &entries, &code)) return FailWithCode(file, code), kExitFailed;
  std::uint64_t total = 0;
  for (const ArchiveEntry& e : entries) total += e.size;
  std::printf("%s: archive, %zu entries, %llu bytes\n", file.c_str(), entries.size(),
              static_cast<unsigned long long>(total));
  return kExitOk;
}

enum class Format { kBmp, kPng, kUnknown };

Format FormatOf(const std::string& path) {
  std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  for (char& c : ext) c = FoldAscii(c);
  return ext == ".bmp" ? Format::kBmp : ext == ".png" ? Format::kPng : Format::kUnknown;
}

// Decodes a picture file through its plug-in.
bool Decode(const PluginHost& host, const std::string& input, DecodedPicture* picture) {
  const PluginModule* module = FindPlugin(host, input, PluginKind::kImage);
  if (module == nullptr) return false;
  HLOCAL info = nullptr, pixels = nullptr;
  int code;
  {
    ProgressBar bar(FileName(input));
    code = module->getPicture(input.c_str(), 0, 0, &info, &pixels, bar.callback(), bar.value());
  }
  if (code != kSuccess) return FailWithCode(input, code), false;
  if (!TakePicture(info, pixels, picture)) return Fail(input, "the plug-in delivered no valid bitmap"), false;
  return true;
}

int ConvertOne(const PluginHost& host, const std::string& input, const std::string& output) {
  const Format format = FormatOf(output);
  if (format == Format::kUnknown) return Fail(output, "unknown output type (use .png or .bmp)"), kExitUsage;
  DecodedPicture picture;
  if (!Decode(host, input, &picture)) return kExitFailed;
  std::string error = WriteAtomically(output, [&](const std::string& path) {
    return format == Format::kBmp ? WriteBmp(path, picture) : WritePng(path, picture);
  });
  if (!error.empty()) return Fail(output, error), kExitFailed;
  return kExitOk;
}

}  // namespace

int RunInfo(const PluginHost& host, const Arguments& args) {
  if (args.empty()) return std::fprintf(stderr, "spi info: no file given\n"), kExitUsage;
  int status = kExitOk;
  for (const std::string& file : args) {
    std::vector<unsigned char> head;
    if (!ReadHead(file, &head)) {
      status = kExitFailed;
      continue;
    }
    int result;
    if (const PluginModule* image = host.Find(file, head.data(), PluginKind::kImage)) result = InfoOfPicture(*image, file);
    else if (const PluginModule* archive = host.Find(file, head.data(), PluginKind::kArchive))
      result = InfoOfArchive(*archive, file);
    else result = (Fail(file, "not recognised by any plug-in"), kExitFailed);
    if (result != kExitOk) status = result;
  }
  return status;
}

int RunConvert(const PluginHost& host, const Arguments& given) {
  Arguments args = given;
  std::string folder, format = "png";
  const bool many = TakeOption(&args, "-o", &folder);
  TakeOption(&args, "--format", &format);
  if (format != "png" && format != "bmp") return std::fprintf(stderr, "spi convert: --format is png or bmp\n"), kExitUsage;
  if (!many) {
    if (args.size() != 2) return std::fprintf(stderr, "spi convert: give IN OUT, or -o DIR FILE...\n"), kExitUsage;
    return ConvertOne(host, args[0], args[1]);
  }
  if (args.empty()) return std::fprintf(stderr, "spi convert: no file given\n"), kExitUsage;
  int status = kExitOk;
  for (const std::string& input : args) {
    int result = ConvertOne(host, input, JoinPath(folder, ReplaceExtension(FileName(input), "." + format)));
    if (result != kExitOk) status = result;
    if (Interrupted()) break;
  }
  return status;
}

}  // namespace spi::tool
