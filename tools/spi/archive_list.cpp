/*
 * Turns a module's list block into ArchiveEntry values, appended to the caller's vector; the block
 * is taken over only when the module reports success.
 */
#include "tools/spi/archive_list.h"

#include <cstring>

#include "host/host_block.h"

namespace spi::tool {

bool ListArchive(const PluginModule& module, const std::string& archive, std::vector<ArchiveEntry>* entries,
                 int* code) {
  HLOCAL list = nullptr;
  *code = module.getArchiveInfo(archive.c_str(), 0, 0, &list);
  if (*code != kSuccess) return false;
  for (const fileInfo& record : host::ReadListRecords<fileInfo>(host::TakeBlock(list).bytes).records) {
    ArchiveEntry entry;
    // A name that fills the whole field has no terminating zero, so the length is bounded by the
    // field's size.
    entry.name.assign(record.filename, strnlen(record.filename, sizeof record.filename));
    entry.position = record.position;
    entry.size = record.filesize;
    entries->push_back(entry);
  }
  return true;
}

}  // namespace spi::tool
