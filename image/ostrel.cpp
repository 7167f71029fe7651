// The exports of ostrel, the GRA image plug-in.
#include "common/host_contract.h"
#include "common/input_source.h"
#include "common/movable_block.h"
#include "common/plugin_info.h"
#include "image/gra_bitmap.h"
#include "image/gra_decoder.h"
#include "image/gra_header.h"

namespace {

using spi::GraHeader;
using spi::GraLayout;
using spi::InputSource;
using spi::MovableBlock;

constexpr spi::PluginInfoTable kPluginInfo = {
    "00IN", "ostrel " SPI_IDENTITY_VERSION " GRA image plug-in  (c) 2026 the ostrel authors", "*.GRA",
    "Dravo CG (.GRA)", nullptr,
};

constexpr char kSuffix[] = ".gra";
// PictureInfo's colorDepth: the delivered bitmap's bits per pixel.
constexpr std::int16_t kColourDepth = spi::kBitmapBitCount;

// A picture too narrow for a row memory is refused before anything is
// allocated.
bool RefuseUndecodable(InputSource& source, const GraLayout& layout) {
  if (layout.Decodable()) return true;
  source.SetError(spi::kNotRecognised, 0);
  return false;
}

// The BITMAPINFO block: header fields, then the palette read into the end of
// the block and expanded in place.
bool ReadBitmapInfo(InputSource& source, const GraLayout& layout, MovableBlock& info) {
  if (!info.Allocate(spi::kBitmapInfoSize)) return false;
  spi::WriteBitmapInfoHeader(layout, info.data);
  if (!source.Read(info.data + spi::kRawPaletteOffset, spi::kGraPaletteSize)) return false;
  spi::ExpandPalette(info.data);
  return true;
}

// The sections and the row memory. From a file the work buffer takes all
// three sections in one read, the row memory after them lying beyond the
// data (the decoder clears it). From memory the sections are decoded where
// the host's block holds them (the whole-source check has found them all
// there), and the work buffer is the row memory alone: a large picture's
// sections are neither copied nor given pages of their own. Either way the
// work buffer is one block, allocated at the same point of the call.
struct Sections {
  const std::uint8_t* data = nullptr;
  std::uint8_t* rowMemory = nullptr;
};

Sections ReadSections(InputSource& source, const GraLayout& layout, MovableBlock& work) {
  if (const std::uint8_t* inPlace = source.ViewMemory(layout.DataSize())) {
    if (!work.Allocate(layout.rowMemorySize)) return {};
    return {inPlace, work.data};
  }
  if (!work.Allocate(layout.WorkSize()) || !source.Read(work.data, work.size)) return {};
  return {work.data, work.data + layout.DataSize()};
}

bool Decode(InputSource& source, const GraLayout& layout, const Sections& sections, std::uint8_t* pixels,
            spi::ProgressCallback progress, spi::HostValue hostValue) {
  spi::GraDecoder decoder(layout, sections.data, sections.rowMemory, pixels);
  if (progress == nullptr) {
    decoder.DecodeUntil(layout.pixelCount);
    decoder.SpreadRows();
    return true;
  }
  const spi::GraPacing pacing = spi::PaceGra(layout);
  auto report = [&](std::int32_t step) { return progress(step, pacing.stepCount, hostValue) == 0; };
  if (spi::DecodeGraPaced(decoder, pacing, report)) {
    decoder.SpreadRows();
    if (report(pacing.stepCount)) return true;
  }
  source.SetError(spi::kAborted, 0);
  return false;
}

// GetPicture's work once the input is open. The blocks are bound to the
// host's variables before the input is opened, so that those are null on
// every failure.
void DecodePicture(InputSource& source, MovableBlock& info, MovableBlock& pixels, spi::ProgressCallback progress,
                   spi::HostValue hostValue) {
  GraHeader header;
  if (!spi::CheckGraHeader(source, header, true)) return;
  const GraLayout layout = spi::LayoutOf(header);
  if (!RefuseUndecodable(source, layout) || !ReadBitmapInfo(source, layout, info)) return;
  HLOCAL workHandle = nullptr;
  MovableBlock work(&source, &workHandle);
  const Sections sections = ReadSections(source, layout, work);
  if (sections.data == nullptr || !pixels.Allocate(layout.PixelBlockSize()) ||
      !Decode(source, layout, sections, pixels.data, progress, hostValue))
    return;
  info.Detach();
  pixels.Detach();
}

// GetPictureInfo's work once the input is open; the host's record is written
// only for a picture.
void DescribePicture(InputSource& source, spi::PictureInfo* info) {
  GraHeader header;
  if (!spi::CheckGraHeader(source, header, true)) return;
  spi::PictureInfo filled{};
  filled.width = header.width;
  filled.height = header.height;
  filled.colorDepth = kColourDepth;
  filled.hInfo = nullptr;
  *info = filled;
}

bool HeadIsPicture(spi::HeadOrHandle head) {
  InputSource source;
  GraHeader header;
  return source.Attach(head) && spi::CheckGraHeader(source, header, false);
}

// The bodies of the A and W exports, templated on the width of the name;
// the name only ever reaches HasExtension and InputSource::Open.

template <class Char>
int IsSupportedName(const Char* fileName, spi::HeadOrHandle head) {
  return spi::HasExtension(fileName, kSuffix) && HeadIsPicture(head) ? 1 : 0;
}

// A missing record or handle variable is refused before anything is read
// or written.

template <class Char>
spi::Result PictureInfoOf(const Char* input, spi::Length lengthOrOffset, spi::Flags flag, spi::PictureInfo* info) {
  if (info == nullptr) return spi::kOtherError;
  InputSource source;
  if (source.Open(input, lengthOrOffset, flag)) DescribePicture(source, info);
  return source.errorCode;
}

template <class Char>
spi::Result LoadPicture(const Char* input, spi::Length lengthOrOffset, spi::Flags flag, HLOCAL* infoSlot,
                        HLOCAL* pixelSlot, spi::ProgressCallback progress, spi::HostValue hostValue) {
  if (infoSlot == nullptr || pixelSlot == nullptr) return spi::kOtherError;
  InputSource source;
  MovableBlock info(&source, infoSlot);
  MovableBlock pixels(&source, pixelSlot);
  if (source.Open(input, lengthOrOffset, flag)) DecodePicture(source, info, pixels, progress, hostValue);
  return source.errorCode;  // taken before the blocks and the source are closed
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

SPI_EXPORT spi::Result SPI_CALL GetPictureInfo(const char* input, spi::Length lengthOrOffset, spi::Flags flag,
                                               spi::PictureInfo* info) {
  return PictureInfoOf(input, lengthOrOffset, flag, info);
}
static_assert(std::is_same_v<decltype(&GetPictureInfo), spi::GetPictureInfoFn>);

SPI_EXPORT spi::Result SPI_CALL GetPreview(const char*, spi::Length, spi::Flags, HLOCAL*, HLOCAL*,
                                           spi::ProgressCallback, spi::HostValue) {
  return spi::kNotImplemented;
}
static_assert(std::is_same_v<decltype(&GetPreview), spi::GetPreviewFn>);

SPI_EXPORT spi::Result SPI_CALL GetPicture(const char* input, spi::Length lengthOrOffset, spi::Flags flag,
                                           HLOCAL* infoSlot, HLOCAL* pixelSlot, spi::ProgressCallback progress,
                                           spi::HostValue hostValue) {
  return LoadPicture(input, lengthOrOffset, flag, infoSlot, pixelSlot, progress, hostValue);
}
static_assert(std::is_same_v<decltype(&GetPicture), spi::GetPictureFn>);

// The W twins: UTF-16 names, the same answers.

SPI_EXPORT int SPI_CALL GetPluginInfoW(int index, spi::WideChar* buffer, int bufferLength) {
  return spi::CopyPluginInfo(kPluginInfo, index, buffer, bufferLength);
}
static_assert(std::is_same_v<decltype(&GetPluginInfoW), spi::GetPluginInfoWFn>);

SPI_EXPORT int SPI_CALL IsSupportedW(const spi::WideChar* fileName, spi::HeadOrHandle head) {
  return IsSupportedName(fileName, head);
}
static_assert(std::is_same_v<decltype(&IsSupportedW), spi::IsSupportedWFn>);

SPI_EXPORT spi::Result SPI_CALL GetPictureInfoW(const spi::WideChar* input, spi::Length lengthOrOffset, spi::Flags flag,
                                                spi::PictureInfo* info) {
  return PictureInfoOf(input, lengthOrOffset, flag, info);
}
static_assert(std::is_same_v<decltype(&GetPictureInfoW), spi::GetPictureInfoWFn>);

SPI_EXPORT spi::Result SPI_CALL GetPreviewW(const spi::WideChar*, spi::Length, spi::Flags, HLOCAL*, HLOCAL*,
                                            spi::ProgressCallback, spi::HostValue) {
  return spi::kNotImplemented;
}
static_assert(std::is_same_v<decltype(&GetPreviewW), spi::GetPreviewWFn>);

SPI_EXPORT spi::Result SPI_CALL GetPictureW(const spi::WideChar* input, spi::Length lengthOrOffset, spi::Flags flag,
                                            HLOCAL* infoSlot, HLOCAL* pixelSlot, spi::ProgressCallback progress,
                                            spi::HostValue hostValue) {
  return LoadPicture(input, lengthOrOffset, flag, infoSlot, pixelSlot, progress, hostValue);
}
static_assert(std::is_same_v<decltype(&GetPictureW), spi::GetPictureWFn>);
