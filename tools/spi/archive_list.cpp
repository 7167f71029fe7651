#include "tools/spi/archive_list.h"

#include <cstring>

namespace spi::tool {

bool ListArchive(const PluginModule& module, const std::string& archive, std::vector<ArchiveEntry>* entries,
                 int* code) {
  HLOCAL list = nullptr;
  *code = module.getArchiveInfo(archive.c_str(), 0, 0, &list);
  if (*code != kSuccess) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(LocalLock(list));
  const SIZE_T size = bytes ? LocalSize(list) : 0;
  for (SIZE_T at = 0; at + sizeof(fileInfo) <= size && bytes[at] != 0; at += sizeof(fileInfo)) {
    fileInfo record;
    std::memcpy(&record, bytes + at, sizeof record);
    ArchiveEntry entry;
    entry.name.assign(record.filename, strnlen(record.filename, sizeof record.filename));
    entry.position = record.position;
    entry.size = record.filesize;
    entries->push_back(entry);
  }
  if (bytes) LocalUnlock(list);
  LocalUnlock(list);  // the module's lock
  LocalFree(list);
  return true;
}

}  // namespace spi::tool
