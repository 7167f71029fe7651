// GetPictureInfo and GetPicture from memory. The first byte chooses the
// progress call that aborts (0: none, 255: no callback at all); the rest is
// the picture.
#include "common/little_endian.h"
#include "fuzz/fuzz_support.h"

using namespace spi;
using namespace spi::fuzz;

namespace {

void CheckBitmap(HLOCAL info, HLOCAL pixels, const PictureInfo& queried, Result queryCode) {
  Require(LocalSize(info) == 1064, "BITMAPINFO block of 1064 bytes");
  const auto* header = static_cast<const std::uint8_t*>(LocalLock(info));
  const auto width = static_cast<std::int32_t>(ReadLe32(header + 4)), height = static_cast<std::int32_t>(ReadLe32(header + 8));
  const std::uint32_t sizeImage = ReadLe32(header + 20);
  LocalUnlock(info);
  Require(queryCode == kSuccess && queried.width == width && queried.height == height,
          "GetPicture decodes what GetPictureInfo refuses, or with other sizes");
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) + 3) & ~3ull;
  Require(sizeImage == stride * static_cast<std::uint64_t>(height), "biSizeImage is padded rows times height");
  Require(LocalSize(pixels) == sizeImage, "the pixel block holds biSizeImage bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto getInfo = Ostrel().Get<GetPictureInfoFn>("GetPictureInfo");
  static const auto getPicture = Ostrel().Get<GetPictureFn>("GetPicture");
  if (size < 1) return 0;
  const int abortChoice = data[0];
  std::vector<std::uint8_t> picture(data + 1, data + size);  // exactly the bytes, so reads past them are caught
  const char* input = reinterpret_cast<const char*>(picture.data());
  const auto length = static_cast<Length>(picture.size());
  const unsigned blocks = PlatformLiveBlocks(), handles = PlatformOpenHandles();

  PictureInfo queried;
  std::memset(&queried, 0x5A, sizeof queried);
  const Result queryCode = getInfo(input, length, kInputMemory, &queried);
  RequireKnownResult(queryCode);

  AbortAt abort{abortChoice};
  HLOCAL info = reinterpret_cast<HLOCAL>(1), pixels = reinterpret_cast<HLOCAL>(1);
  const Result code = getPicture(input, length, kInputMemory, &info, &pixels,
                                 abortChoice == 255 ? nullptr : &AbortAt::Callback, reinterpret_cast<HostValue>(&abort));
  RequireKnownResult(code);
  if (code == kSuccess) {
    CheckBitmap(info, pixels, queried, queryCode);
    TakeHostBlock(info);
    TakeHostBlock(pixels);
  } else {
    Require(info == nullptr && pixels == nullptr, "host variables null after a failure");
  }
  RequireNothingLeft(blocks, handles);
  return 0;
}
