// GetPictureInfo, GetPicture and GetPreview on one picture, from memory or a
// file, checked against what the harness works out itself (gra_oracle.h):
// the header rule, the BITMAPINFO block and the pixels of the checked loop;
// then GetPictureInfo and GetPicture without a record or a handle variable.
//
// Input: one byte for the progress callback (0: never aborts, 255: no
// callback at all, n: aborts at its nth call), one for the way the picture
// is handed over and one for the file offset (fuzz_support.h, Present; bit 5
// of the way: the W exports, with the same checks), then the picture. The custom mutator (gra_mutator.h) keeps most pictures'
// header sums right, so that most inputs reach the decoder.
#include "fuzz/fuzz_support.h"
#include "fuzz/gra_mutator.h"
#include "fuzz/gra_oracle.h"

using namespace spi;
using namespace spi::fuzz;

namespace {

// The control bytes before the picture, which the mutator keeps apart.
[[maybe_unused]] constexpr std::size_t kControlBytes = 3;

// The progress calls as a host sees them: steps that never go back, one
// count throughout, and (after a whole decode) a last call of step = count.
struct Progress {
  int abortAt = 0;
  int calls = 0;
  int lastStep = -1, count = -1;
  bool ordered = true;
  static int SPI_CALL Callback(int step, int count, HostValue value) {
    auto* self = reinterpret_cast<Progress*>(value);
    if (self->count >= 0 && count != self->count) self->ordered = false;
    if (step < self->lastStep || step < 0 || step > count) self->ordered = false;
    self->lastStep = step;
    self->count = count;
    return ++self->calls == self->abortAt ? 1 : 0;
  }
};

void CheckDelivered(const std::vector<std::uint8_t>& info, const std::vector<std::uint8_t>& pixels,
                    const GraLayout& layout, const Bytes& picture) {
  Require(info == ExpectedBitmapInfo(layout, picture.data() + kGraHeaderSize),
          "the BITMAPINFO block differs from the header and palette");
  const std::vector<std::uint8_t> expected = CheckedPixels(layout, picture.data() + kGraHeaderSize + kGraPaletteSize);
  Require(pixels == expected, "the delivered pixels differ from the checked loop's");
}

}  // namespace

SPI_GRA_MUTATION_HOOKS(kControlBytes)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto getInfoA = Ostrel().Get<GetPictureInfoFn>("GetPictureInfo");
  static const auto getPictureA = Ostrel().Get<GetPictureFn>("GetPicture");
  static const auto getPreviewA = Ostrel().Get<GetPreviewFn>("GetPreview");
  static const auto getInfoW = Ostrel().Get<GetPictureInfoWFn>("GetPictureInfoW");
  static const auto getPictureW = Ostrel().Get<GetPictureWFn>("GetPictureW");
  static const auto getPreviewW = Ostrel().Get<GetPreviewWFn>("GetPreviewW");
  InputReader reader(data, size);
  const int abortChoice = reader.Byte();
  const std::uint8_t mode = reader.Byte(), padding = reader.Byte();
  const Bytes picture = reader.Rest();  // exactly the bytes, so reads past them are caught
  const unsigned blocks = PlatformLiveBlocks(), handles = PlatformOpenHandles();
  const PresentedInput in = Present(picture, mode, padding, "picture.gra");
  const bool wide = mode & 0x20;
  auto getInfo = [&](PictureInfo* info) {
    return wide ? getInfoW(in.WideInput(), in.lengthOrOffset, in.flag, info)
                : getInfoA(in.Input(), in.lengthOrOffset, in.flag, info);
  };
  auto getPicture = [&](HLOCAL* info, HLOCAL* pixels, ProgressCallback progress, HostValue value) {
    return wide ? getPictureW(in.WideInput(), in.lengthOrOffset, in.flag, info, pixels, progress, value)
                : getPictureA(in.Input(), in.lengthOrOffset, in.flag, info, pixels, progress, value);
  };

  const GraFields fields = ReadGraFields(picture.data(), picture.size());
  const bool accepted = in.sight == Sight::kSeesData && GraHeaderAccepted(fields, true, static_cast<std::int64_t>(picture.size()));
  const Result refused = in.sight == Sight::kOpenFails ? kReadError : kNotRecognised;

  PictureInfo queried;
  std::memset(&queried, 0x5A, sizeof queried);
  const Result queryCode = getInfo(&queried);
  if (accepted) {
    PictureInfo expected{};
    expected.width = fields.width;
    expected.height = fields.height;
    expected.colorDepth = 8;
    Require(queryCode == kSuccess && std::memcmp(&queried, &expected, sizeof expected) == 0,
            "GetPictureInfo: not the header's sizes, depth 8 and zeros, for a picture that passes");
  } else {
    PictureInfo untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    Require(queryCode == refused && std::memcmp(&queried, &untouched, sizeof queried) == 0,
            "GetPictureInfo: a refused picture not refused with its code, or the record written");
  }

  Progress progress{abortChoice};
  HLOCAL info = reinterpret_cast<HLOCAL>(1), pixels = reinterpret_cast<HLOCAL>(1);
  const Result code =
      getPicture(&info, &pixels, abortChoice == 255 ? nullptr : &Progress::Callback, reinterpret_cast<HostValue>(&progress));
  Require(progress.ordered, "progress steps out of order or outside the count");
  if (!accepted || fields.width < static_cast<std::int32_t>(kGraPixelsPerGroup)) {
    Require(code == refused, "GetPicture: a refused or undecodable picture not refused with its code");
  } else {
    const GraLayout layout = GraLayoutFrom(fields);
    // From memory the work buffer is the row memory alone; from a file it
    // holds the sections too.
    const std::uint32_t workSize = in.memory ? layout.rowMemorySize : layout.WorkSize();
    if (workSize > kAllocationCap || layout.PixelBlockSize() > kAllocationCap) {
      Require(code == kOutOfMemory, "GetPicture: blocks over the cap not refused with 4");
    } else if (abortChoice != 255 && abortChoice != 0 && progress.calls == abortChoice) {
      Require(code == kAborted, "GetPicture: not aborted by the progress call that asked");
    } else {
      Require(code == kSuccess, "GetPicture: a decodable picture not decoded");
      Require(abortChoice == 255 || progress.lastStep == progress.count, "GetPicture: no last progress call of step = count");
      CheckDelivered(TakeHostBlock(info), TakeHostBlock(pixels), layout, picture);
    }
  }
  if (code != kSuccess) Require(info == nullptr && pixels == nullptr, "host variables not null after a failure");

  HLOCAL a = reinterpret_cast<HLOCAL>(1), b = reinterpret_cast<HLOCAL>(1);
  Require((wide ? getPreviewW(in.WideInput(), in.lengthOrOffset, in.flag, &a, &b, nullptr, 0)
                : getPreviewA(in.Input(), in.lengthOrOffset, in.flag, &a, &b, nullptr, 0)) == kNotImplemented,
          "GetPreview answers -1");
  // Without a record or a handle variable: 8, and the variable that is
  // there untouched.
  Require(getInfo(nullptr) == kOtherError, "GetPictureInfo without a record: not 8");
  Require(getPicture(nullptr, &b, nullptr, 0) == kOtherError && getPicture(&a, nullptr, nullptr, 0) == kOtherError,
          "GetPicture without a handle variable: not 8");
  Require(a == reinterpret_cast<HLOCAL>(1) && b == reinterpret_cast<HLOCAL>(1),
          "GetPicture without a handle variable wrote the other");
  RequireNothingLeft(blocks, handles);
  return 0;
}
