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
    "vanrik 1.0 LOW archive plug-in  (c) 2026 the vanrik authors",
    "*.LOW",
    "Dravo CG Archive (*.LOW)",
    nullptr,
};

constexpr char kSuffix[] = ".low";

}  // namespace

SPI_EXPORT int SPI_CALL GetPluginInfo(int index, char* buffer, int bufferLength) {
  return spi::CopyPluginInfo(kPluginInfo, index, buffer, bufferLength);
}
static_assert(std::is_same_v<decltype(&GetPluginInfo), spi::GetPluginInfoFn>);

// Validates the directory entries that fit in the head; a host's handle is
// put back where it stood.
SPI_EXPORT int SPI_CALL IsSupported(const char* fileName, spi::HeadOrHandle head) {
  if (!spi::HasExtension(fileName, kSuffix)) return 0;
  spi::InputSource source;
  if (!source.Attach(head)) return 0;
  spi::DirectoryQuery query;
  query.headLimit = spi::kLowHeadLimit;
  const bool valid = spi::WalkDirectory(source, query).ok;
  source.Close();
  return valid ? 1 : 0;
}
static_assert(std::is_same_v<decltype(&IsSupported), spi::IsSupportedFn>);

SPI_EXPORT spi::Result SPI_CALL GetArchiveInfo(const char* input, spi::Length lengthOrOffset, spi::Flags flag,
                                               HLOCAL* listSlot) {
  if (listSlot == nullptr) return spi::kOtherError;
  spi::InputSource source;
  spi::MovableBlock block(&source, listSlot);  // clears the host's variable first
  spi::EntryList list = spi::ListOf<spi::fileInfo>(block);
  if (source.Open(input, lengthOrOffset, flag)) spi::WalkDirectory(source, spi::DirectoryQuery{}, &list);
  const spi::Result result = source.errorCode;
  block.Release();  // after a failed walk: frees the block, the variable back to null
  return result;
}
static_assert(std::is_same_v<decltype(&GetArchiveInfo), spi::GetArchiveInfoFn>);

SPI_EXPORT spi::Result SPI_CALL GetFileInfo(const char* input, spi::Length lengthOrOffset, const char* entryName,
                                            spi::Flags flag, spi::fileInfo* info) {
  spi::InputSource source;
  if (!source.Open(input, lengthOrOffset, flag)) return source.errorCode;
  spi::DirectoryQuery query;
  query.name = entryName;
  query.ignoreCase = (flag & spi::kIgnoreCase) != 0;
  const spi::DirectoryWalk walk = spi::WalkDirectory(source, query);
  // The record is filled for a match even when a later entry proves invalid.
  if (walk.matched) spi::FillRecord(*info, walk.entry);
  return source.errorCode;
}
static_assert(std::is_same_v<decltype(&GetFileInfo), spi::GetFileInfoFn>);

SPI_EXPORT spi::Result SPI_CALL GetFile(const char* input, spi::Length lengthOrOffset, char* destination,
                                        spi::Flags flag, spi::ProgressCallback progress, spi::HostValue hostValue) {
  return spi::ExtractEntry(input, lengthOrOffset, destination, flag, progress, hostValue);
}
static_assert(std::is_same_v<decltype(&GetFile), spi::GetFileFn>);
