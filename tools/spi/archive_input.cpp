/*
 * Opens an archive through the plug-in that accepts it, then takes entries out and decodes those
 * that are pictures. OpenArchive must succeed first, since it sets the module and the bytes
 * pointer that ExtractToMemory relies on: a non-null pointer means standard input, null means the
 * module reads the file by path. The block that ExtractToMemory fills is what DecodeEntry offers
 * to the image plug-ins.
 */
#include "tools/spi/archive_input.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "tools/spi/commands.h"
#include "tools/spi/progress.h"
#include "tools/spi/system.h"
#include "tools/spi/text.h"

namespace spi::tool {

bool OpenArchive(const PluginHost& host, const std::string& operand, ArchiveInput* archive) {
  archive->path = operand;
  archive->label = InputLabel(operand);
  std::uint64_t size = 0;
  int code;
  if (IsStandardStream(operand)) {
    if ((archive->bytes = StandardInputBytes()) == nullptr) return false;
    archive->module = FindPluginForBytes(host, *archive->bytes, PluginKind::kArchive, archive->label);
    if (archive->module == nullptr) return false;
    code = archive->module->ListArchiveFromMemory(archive->bytes->data(), archive->bytes->size(),
                                                  &archive->listing.entries);
    size = archive->bytes->size();
    // Reported here because this overload takes the bytes in memory; the later check of code
    // therefore only meets failures of files.
    if (code != kSuccess)
      return FailRefused(*archive->module, archive->label, archive->bytes->data(), archive->bytes->size(), code,
                         "standard input"), false;
  } else {
    if ((archive->module = FindPlugin(host, operand, PluginKind::kArchive)) == nullptr) return false;
    code = archive->module->ListArchive(operand, &archive->listing.entries);
    std::error_code error;
    // With an error_code, a failed file_size throws nothing and returns the largest uintmax_t.
    size = std::filesystem::file_size(FsPath(operand), error);
  }
  if (code != kSuccess) return FailRefused(*archive->module, operand, code), false;
  // One push per entry keeps missing[i] paired with entries[i], provided missing was empty on
  // entry.
  for (const ArchiveEntry& e : archive->listing.entries) archive->listing.missing.push_back(e.MissingIn(size));
  return true;
}

std::string MissingWords(const ArchiveEntry& entry, std::uint64_t missing) {
  return std::to_string(missing) + " of its " + std::to_string(entry.size) +
         " bytes lie past the end of the archive";
}

bool ExtractToMemory(const ArchiveInput& archive, const ArchiveEntry& entry, host::HeldBlock* bytes) {
  HLOCAL block = nullptr;
  int code;
  if (archive.bytes != nullptr) {
    const Bytes& all = *archive.bytes;
    // Clamping both ends keeps the cut inside the archive. With 1000 bytes, an entry at 930 of
    // size 100 gives start 930 and end 1000: 70 bytes are copied and 30 zeros added. One at 1200
    // gives 1000 for both, so all zeros.
    const std::uint64_t start = std::min<std::uint64_t>(entry.position, all.size());
    const std::uint64_t end = std::min<std::uint64_t>(entry.position + entry.size, all.size());
    Bytes padded;
    const std::uint8_t* data = all.data() + start;
    if (end - start < entry.size) {
      padded.assign(all.begin() + static_cast<std::ptrdiff_t>(start), all.begin() + static_cast<std::ptrdiff_t>(end));
      padded.resize(static_cast<std::size_t>(entry.size), 0);
      data = padded.data();
    }
    code = archive.module->GetFileFromMemory(data, static_cast<std::size_t>(entry.size), &block, progress::Callback(),
                                             progress::Value());
  } else {
    code = archive.module->GetFileToMemory(archive.path, entry.position, &block, progress::Callback(),
                                           progress::Value());
  }
  *bytes = host::HeldBlock(block);
  if (code != kSuccess) return FailWithCode(archive.label + ": " + Shown(entry.name), code), false;
  // A null block is accepted for an entry of size 0.
  if (bytes->data() == nullptr && entry.size > 0)
    return Fail(archive.label + ": " + Shown(entry.name), "the plug-in delivered no block"), false;
  return true;
}

bool DecodeEntry(const PluginHost& host, const std::string& label, const std::string& name,
                 const host::HeldBlock& bytes, DecodedPicture* picture, bool* failed) {
  // Zero-filled to full length, so an entry shorter than the head still gives Find a complete
  // buffer.
  std::vector<unsigned char> head(kHeadSize, 0);
  std::memcpy(head.data(), bytes.data(), bytes.size() < head.size() ? bytes.size() : head.size());
  const PluginModule* image = host.Find(name, head.data(), PluginKind::kImage);
  // Leaves *failed untouched, so the caller must set it to false beforehand to tell "no plug-in"
  // from "failed".
  if (image == nullptr) return false;
  HLOCAL info = nullptr, pixels = nullptr;
  const int code = image->GetPictureFromMemory(bytes.data(), bytes.size(), &info, &pixels, progress::Callback(),
                                               progress::Value());
  // Take runs only after success, so the else below means it rejected the blocks.
  if (code != kSuccess || !picture->Take(info, pixels)) {
    if (code != kSuccess) FailRefused(*image, label, bytes.data(), bytes.size(), code, "the entry");
    else Fail(label, "the plug-in delivered no valid bitmap");
    *failed = true;
    return false;
  }
  return true;
}

bool MayBePicture(const PluginHost& host, const std::string& name) {
  for (const auto& module : host.modules())
    if (module->kind() == PluginKind::kImage && MatchesPattern(name, module->pattern())) return true;
  return false;
}

}  // namespace spi::tool
