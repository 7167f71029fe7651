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
    "00IN", "ostrel 1.0 GRA image plug-in  (c) 2026 the ostrel authors", "*.GRA", "Dravo CG (.GRA)", nullptr,
};

constexpr char kSuffix[] = ".gra";
constexpr std::int16_t kColourDepth = 8;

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

// All three sections in one read; the row memory after them lies beyond the
// data, and the decoder clears it.
bool ReadWorkBuffer(InputSource& source, const GraLayout& layout, MovableBlock& work) {
  return work.Allocate(layout.WorkSize()) && source.Read(work.data, work.size);
}

bool Decode(InputSource& source, const GraLayout& layout, std::uint8_t* workBuffer, std::uint8_t* pixels,
            spi::ProgressCallback progress, spi::HostValue hostValue) {
  spi::GraDecoder decoder(layout, workBuffer, pixels);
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

spi::Result LoadPicture(const char* input, spi::Length lengthOrOffset, spi::Flags flag, HLOCAL* infoSlot,
                        HLOCAL* pixelSlot, spi::ProgressCallback progress, spi::HostValue hostValue) {
  InputSource source;
  MovableBlock info(&source, infoSlot);
  MovableBlock pixels(&source, pixelSlot);
  GraHeader header;
  if (!source.Open(input, lengthOrOffset, flag) || !spi::CheckGraHeader(source, header, true)) return source.errorCode;
  const GraLayout layout = spi::LayoutOf(header);
  if (!RefuseUndecodable(source, layout) || !ReadBitmapInfo(source, layout, info)) return source.errorCode;
  HLOCAL workHandle = nullptr;
  MovableBlock work(&source, &workHandle);
  if (!ReadWorkBuffer(source, layout, work) || !pixels.Allocate(layout.PixelBlockSize()) ||
      !Decode(source, layout, work.data, pixels.data, progress, hostValue))
    return source.errorCode;
  info.Detach();
  pixels.Detach();
  return source.errorCode;
}

}  // namespace

SPI_EXPORT int SPI_CALL GetPluginInfo(int index, char* buffer, int bufferLength) {
  return spi::CopyPluginInfo(kPluginInfo, index, buffer, bufferLength);
}
static_assert(std::is_same_v<decltype(&GetPluginInfo), spi::GetPluginInfoFn>);

SPI_EXPORT int SPI_CALL IsSupported(const char* fileName, spi::HeadOrHandle head) {
  if (!spi::HasExtension(fileName, kSuffix)) return 0;
  InputSource source;
  GraHeader header;
  return source.Attach(head) && spi::CheckGraHeader(source, header, false) ? 1 : 0;
}
static_assert(std::is_same_v<decltype(&IsSupported), spi::IsSupportedFn>);

SPI_EXPORT spi::Result SPI_CALL GetPictureInfo(const char* input, spi::Length lengthOrOffset, spi::Flags flag,
                                               spi::PictureInfo* info) {
  InputSource source;
  GraHeader header;
  if (!source.Open(input, lengthOrOffset, flag) || !spi::CheckGraHeader(source, header, true)) return source.errorCode;
  spi::PictureInfo filled{};
  filled.width = header.width;
  filled.height = header.height;
  filled.colorDepth = kColourDepth;
  filled.hInfo = nullptr;
  *info = filled;
  return source.errorCode;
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
