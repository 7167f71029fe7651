// The exports of vanrik, the LOW archive plug-in.
#include "archive/extract.h"
#include "archive/low_directory.h"
#include "common/host_contract.h"
#include "common/input_source.h"
#include "common/movable_block.h"
#include "common/plugin_info.h"

namespace {

constexpr spi::PluginInfoTable kPluginInfo = {
    "00AM",
    "vanrik " SPI_IDENTITY_VERSION " LOW archive plug-in  (c) 2026 the vanrik authors",
    "*.LOW",
    "Dravo CG Archive (*.LOW)",
    nullptr,
};

constexpr char kSuffix[] = ".low";

// Validates the directory entries that fit in the head; a host's handle is
// put back where it stood.
bool HeadIsArchive(spi::HeadOrHandle head) {
  spi::InputSource source;
  if (!source.Attach(head)) return false;
  spi::DirectoryQuery query;
  query.headLimit = spi::kLowHeadLimit;
  const bool valid = spi::WalkDirectory(source, query).ok;
  source.Close();
  return valid;
}

// The bodies of the A and W exports, templated on the width of the names and
// on the host record; a name only ever reaches HasExtension,
// InputSource::Open and the query, and a record only FillRecord.

template <class Char>
int IsSupportedName(const Char* fileName, spi::HeadOrHandle head) {
  return spi::HasExtension(fileName, kSuffix) && HeadIsArchive(head) ? 1 : 0;
}

template <class Record, class Char>
spi::Result ListArchive(const Char* input, spi::Length lengthOrOffset, spi::Flags flag, HLOCAL* listSlot) {
  if (listSlot == nullptr) return spi::kOtherError;
  spi::InputSource source;
  spi::MovableBlock block(&source, listSlot);  // clears the host's variable first
  spi::EntryList list = spi::ListOf<Record>(block);
  if (source.Open(input, lengthOrOffset, flag)) spi::WalkDirectory(source, spi::DirectoryQuery{}, &list);
  const spi::Result result = source.errorCode;
  block.Release();  // after a failed walk: frees the block, the variable back to null
  return result;
}

template <class Char, class Record>
spi::Result FindEntry(const Char* input, spi::Length lengthOrOffset, const Char* entryName, spi::Flags flag,
                      Record* info) {
  // No record to fill, or no name to look for: refused before anything is
  // read (a walk without a name would match every entry).
  if (info == nullptr || entryName == nullptr) return spi::kOtherError;
  spi::InputSource source;
  if (!source.Open(input, lengthOrOffset, flag)) return source.errorCode;
  spi::DirectoryQuery query;
  query.Want(entryName);
  query.ignoreCase = (flag & spi::kIgnoreCase) != 0;
  const spi::DirectoryWalk walk = spi::WalkDirectory(source, query);
  // The record is filled for a match even when a later entry proves invalid.
  if (walk.matched) spi::FillRecord(*info, walk.entry);
  return source.errorCode;
}

}  // namespace

SPI_EXPORT int SPI_CALL GetPluginInfo(int index, char* buffer, int bufferLength) {
  return spi::CopyPluginInfo(kPluginInfo, index, buffer, bufferLength);
}
static_assert(std::is_same_v<decltype(&GetPluginInfo), spi::GetPluginInfoFn>);

SPI_EXPORT int SPI_CALL IsSupported(const char* fileName, spi::HeadOrHandle head) {
  return IsSupportedName(fileName, head);
}
static_assert(std::is_same_v<decltype(&IsSupported), spi::IsSupportedFn>);

SPI_EXPORT spi::Result SPI_CALL GetArchiveInfo(const char* input, spi::Length lengthOrOffset, spi::Flags flag,
                                               HLOCAL* listSlot) {
  return ListArchive<spi::fileInfo>(input, lengthOrOffset, flag, listSlot);
}
static_assert(std::is_same_v<decltype(&GetArchiveInfo), spi::GetArchiveInfoFn>);

SPI_EXPORT spi::Result SPI_CALL GetFileInfo(const char* input, spi::Length lengthOrOffset, const char* entryName,
                                            spi::Flags flag, spi::fileInfo* info) {
  return FindEntry(input, lengthOrOffset, entryName, flag, info);
}
static_assert(std::is_same_v<decltype(&GetFileInfo), spi::GetFileInfoFn>);

SPI_EXPORT spi::Result SPI_CALL GetFile(const char* input, spi::Length lengthOrOffset, char* destination,
                                        spi::Flags flag, spi::ProgressCallback progress, spi::HostValue hostValue) {
  return spi::ExtractEntry(input, lengthOrOffset, destination, flag, progress, hostValue);
}
static_assert(std::is_same_v<decltype(&GetFile), spi::GetFileFn>);

// The W twins: UTF-16 names and fileInfoW records, the same answers.

SPI_EXPORT int SPI_CALL GetPluginInfoW(int index, spi::WideChar* buffer, int bufferLength) {
  return spi::CopyPluginInfo(kPluginInfo, index, buffer, bufferLength);
}
static_assert(std::is_same_v<decltype(&GetPluginInfoW), spi::GetPluginInfoWFn>);

SPI_EXPORT int SPI_CALL IsSupportedW(const spi::WideChar* fileName, spi::HeadOrHandle head) {
  return IsSupportedName(fileName, head);
}
static_assert(std::is_same_v<decltype(&IsSupportedW), spi::IsSupportedWFn>);

SPI_EXPORT spi::Result SPI_CALL GetArchiveInfoW(const spi::WideChar* input, spi::Length lengthOrOffset, spi::Flags flag,
                                                HLOCAL* listSlot) {
  return ListArchive<spi::fileInfoW>(input, lengthOrOffset, flag, listSlot);
}
static_assert(std::is_same_v<decltype(&GetArchiveInfoW), spi::GetArchiveInfoWFn>);

SPI_EXPORT spi::Result SPI_CALL GetFileInfoW(const spi::WideChar* input, spi::Length lengthOrOffset,
                                             const spi::WideChar* entryName, spi::Flags flag, spi::fileInfoW* info) {
  return FindEntry(input, lengthOrOffset, entryName, flag, info);
}
static_assert(std::is_same_v<decltype(&GetFileInfoW), spi::GetFileInfoWFn>);

SPI_EXPORT spi::Result SPI_CALL GetFileW(const spi::WideChar* input, spi::Length lengthOrOffset,
                                         spi::WideChar* destination, spi::Flags flag, spi::ProgressCallback progress,
                                         spi::HostValue hostValue) {
  return spi::ExtractEntry(input, lengthOrOffset, destination, flag, progress, hostValue);
}
static_assert(std::is_same_v<decltype(&GetFileW), spi::GetFileWFn>);
