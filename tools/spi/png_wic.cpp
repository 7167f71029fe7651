// The PNG codec on Windows: the system's Windows Imaging Component. Its PNG
// decoder and encoder do the format; for pictures without a palette of their
// own it chooses the palette (IWICPalette::InitializeFromBitmap) and, without
// dithering, maps each pixel to it with its format converter.
//
// Error diffusion is ours: WIC's converter accepts the error diffusion dither
// type, but the one the tests run under (Wine's) returns exactly the pixels
// of no dithering (see tests/tools/png_codec_test.cpp). So --dither diffuses
// over the palette WIC chose, the same way on every Windows.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "tools/spi/png_backend.h"

namespace spi::tool::png::backend {

namespace {

constexpr const char kNoCodec[] = "the system's imaging component is not available";

// A COM interface pointer, released when it goes.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (p_) p_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T** out() { return &p_; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }

 private:
  T* p_ = nullptr;
};

// COM for the calling thread for as long as the codec works. A thread that
// already has COM in another mode keeps it; WIC works in either.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

bool MakeFactory(Com<IWICImagingFactory>* factory) {
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(factory->out())));
}

// The palette's colours as RGB triples, kPaletteSize of them.
bool PaletteRgb(IWICPalette* palette, std::vector<std::uint8_t>* rgb) {
  WICColor colours[kPaletteSize] = {};
  UINT count = 0;
  if (FAILED(palette->GetColors(kPaletteSize, colours, &count))) return false;
  rgb->assign(3 * kPaletteSize, 0);
  for (UINT i = 0; i < count && i < kPaletteSize; ++i) {
    (*rgb)[3 * i] = static_cast<std::uint8_t>(colours[i] >> 16);
    (*rgb)[3 * i + 1] = static_cast<std::uint8_t>(colours[i] >> 8);
    (*rgb)[3 * i + 2] = static_cast<std::uint8_t>(colours[i]);
  }
  return true;
}

// Bits per index of WIC's indexed formats; 0 for any other format.
int IndexBits(const WICPixelFormatGUID& format) {
  if (IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed)) return 1;
  if (IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed)) return 2;
  if (IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed)) return 4;
  if (IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) return 8;
  return 0;
}

// Bytes of width x height pixels of bits each, rows padded to whole bytes;
// 0 when that is more than one CopyPixels call can fill.
UINT BufferSize(std::uint32_t width, std::uint32_t height, int bits, UINT* stride) {
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * static_cast<unsigned>(bits) + 7) / 8;
  const std::uint64_t total = rowBytes * height;
  if (rowBytes == 0 || total > UINT_MAX || total > SIZE_MAX) return 0;
  *stride = static_cast<UINT>(rowBytes);
  return static_cast<UINT>(total);
}

// Packed indices of 1, 2 or 4 bits (leftmost pixel in the high bits, as in
// PNG) become one byte each.
std::vector<std::uint8_t> Unpack(const std::vector<std::uint8_t>& packed, std::uint32_t width, std::uint32_t height,
                                 UINT stride, int bits) {
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
  const unsigned perByte = 8 / static_cast<unsigned>(bits), mask = (1u << bits) - 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = &packed[static_cast<std::size_t>(y) * stride];
    std::uint8_t* out = &indices[static_cast<std::size_t>(y) * width];
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned shift = 8 - static_cast<unsigned>(bits) * (x % perByte + 1);
      out[x] = static_cast<std::uint8_t>(row[x / perByte] >> shift & mask);
    }
  }
  return indices;
}

// Floyd and Steinberg's error diffusion of 24-bit BGR pixels over an RGB
// palette: each pixel takes the nearest colour, and what it missed by goes
// 7/16 to the right, 3/16 down-left, 5/16 down and 1/16 down-right.
std::vector<std::uint8_t> Diffuse(const std::vector<std::uint8_t>& bgr, std::uint32_t width, std::uint32_t height,
                                  const std::vector<std::uint8_t>& palette, UINT colours) {
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
  // Errors in sixteenths, per channel, for this row and the next, with one
  // spare pixel at either end.
  std::vector<int> here(3 * (static_cast<std::size_t>(width) + 2), 0), below(here.size(), 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * width + x;
      int want[3];
      for (int c = 0; c < 3; ++c) {
        const int value = bgr[3 * p + 2 - static_cast<std::size_t>(c)] + here[3 * (x + 1) + c] / 16;
        want[c] = value < 0 ? 0 : value > 255 ? 255 : value;
      }
      UINT best = 0;
      int bestDistance = INT_MAX;
      for (UINT i = 0; i < colours; ++i) {
        int distance = 0;
        for (int c = 0; c < 3; ++c) {
          const int d = want[c] - palette[3 * i + c];
          distance += d * d;
        }
        if (distance < bestDistance) bestDistance = distance, best = i;
      }
      indices[p] = static_cast<std::uint8_t>(best);
      for (int c = 0; c < 3; ++c) {
        const int missed = want[c] - palette[3 * best + c];
        here[3 * (x + 2) + c] += 7 * missed;
        below[3 * x + c] += 3 * missed;
        below[3 * (x + 1) + c] += 5 * missed;
        below[3 * (x + 2) + c] += missed;
      }
    }
    here.swap(below);
    std::fill(below.begin(), below.end(), 0);
  }
  return indices;
}

// A picture without a palette of its own, quantised.
std::string Quantise(IWICImagingFactory* factory, IWICBitmapSource* frame, bool dither, IndexedPicture* picture) {
  // Every source format becomes 24-bit BGR: 16-bit channels are narrowed,
  // grey is spread to three channels, alpha is dropped. The way leads through
  // 32-bit BGRA, which every WIC converts to from every PNG format (Wine's
  // goes from 48-bit RGB to 24-bit BGR no other way).
  Com<IWICFormatConverter> bgra, bgr;
  if (FAILED(factory->CreateFormatConverter(bgra.out())) ||
      FAILED(bgra->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                              WICBitmapPaletteTypeCustom)) ||
      FAILED(factory->CreateFormatConverter(bgr.out())) ||
      FAILED(bgr->Initialize(bgra.get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                             WICBitmapPaletteTypeCustom)))
    return kUnreadable;
  Com<IWICPalette> palette;
  UINT colours = 0;
  if (FAILED(factory->CreatePalette(palette.out())) ||
      FAILED(palette->InitializeFromBitmap(bgr.get(), kPaletteSize, FALSE)) ||
      FAILED(palette->GetColorCount(&colours)) || colours == 0 || !PaletteRgb(palette.get(), &picture->palette))
    return "cannot quantise the picture to 256 colours";
  if (colours > kPaletteSize) colours = kPaletteSize;
  UINT stride = 0;
  if (dither) {
    const UINT size = BufferSize(picture->width, picture->height, 24, &stride);
    if (size == 0) return kTooLarge;
    std::vector<std::uint8_t> pixels(size);
    if (FAILED(bgr->CopyPixels(nullptr, stride, size, pixels.data()))) return kUnreadable;
    if (stride != 3 * picture->width) return kUnreadable;  // rows of whole pixels: no padding at 24 bits
    picture->indices = Diffuse(pixels, picture->width, picture->height, picture->palette, colours);
    return "";
  }
  Com<IWICFormatConverter> indexed;
  if (FAILED(factory->CreateFormatConverter(indexed.out())) ||
      FAILED(indexed->Initialize(bgr.get(), GUID_WICPixelFormat8bppIndexed, WICBitmapDitherTypeNone, palette.get(), 0.0,
                                 WICBitmapPaletteTypeCustom)))
    return "cannot quantise the picture to 256 colours";
  const UINT size = BufferSize(picture->width, picture->height, 8, &stride);
  if (size == 0) return kTooLarge;
  picture->indices.resize(size);
  if (FAILED(indexed->CopyPixels(nullptr, stride, size, picture->indices.data()))) return kUnreadable;
  return "";
}

}  // namespace

std::string Read(const std::vector<std::uint8_t>& bytes, bool dither, ReadResult* result) {
  if (bytes.size() > UINT_MAX) return kTooLarge;
  ComScope com;
  Com<IWICImagingFactory> factory;
  if (!MakeFactory(&factory)) return kNoCodec;
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  if (FAILED(factory->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()))))
    return kTooLarge;
  // The PNG decoder, whatever else the bytes might also be.
  if (FAILED(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.out()))) return kNoCodec;
  UINT width = 0, height = 0;
  WICPixelFormatGUID format = {};
  if (FAILED(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)) ||
      FAILED(decoder->GetFrame(0, frame.out())) || FAILED(frame->GetSize(&width, &height)) ||
      FAILED(frame->GetPixelFormat(&format)) || width == 0 || height == 0)
    return kUnreadable;
  IndexedPicture& picture = result->picture;
  picture.width = width;
  picture.height = height;
  const int bits = IndexBits(format);
  if (bits == 0) {
    result->quantised = true;
    return Quantise(factory.get(), frame.get(), dither, &picture);
  }
  Com<IWICPalette> palette;
  if (FAILED(factory->CreatePalette(palette.out())) || FAILED(frame->CopyPalette(palette.get())) ||
      !PaletteRgb(palette.get(), &picture.palette))
    return kUnreadable;
  UINT stride = 0;
  const UINT size = BufferSize(width, height, bits, &stride);
  if (size == 0) return kTooLarge;
  std::vector<std::uint8_t> packed(size);
  if (FAILED(frame->CopyPixels(nullptr, stride, size, packed.data()))) return kUnreadable;
  picture.indices = bits == 8 ? std::move(packed) : Unpack(packed, width, height, stride, bits);
  return "";
}

std::string Write(const IndexedRows& picture, std::vector<std::uint8_t>* bytes) {
  ComScope com;
  Com<IWICImagingFactory> factory;
  if (!MakeFactory(&factory)) return kNoCodec;
  Com<IStream> memory;
  Com<IWICBitmapEncoder> encoder;
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> options;
  Com<IWICPalette> palette;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, memory.out()))) return kTooLarge;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out()))) return kNoCodec;
  WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
  WICColor colours[kPaletteSize];
  for (int i = 0; i < kPaletteSize; ++i)
    colours[i] = 0xFF000000u | static_cast<WICColor>(picture.palette[3 * i]) << 16 |
                 static_cast<WICColor>(picture.palette[3 * i + 1]) << 8 | picture.palette[3 * i + 2];
  if (FAILED(encoder->Initialize(memory.get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.out(), options.out())) || FAILED(frame->Initialize(options.get())) ||
      FAILED(frame->SetSize(picture.width, picture.height)) || FAILED(frame->SetPixelFormat(&format)) ||
      !IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed) || FAILED(factory->CreatePalette(palette.out())) ||
      FAILED(palette->InitializeCustom(colours, kPaletteSize)) || FAILED(frame->SetPalette(palette.get())))
    return kCannotWrite;
  // A row a call: the rows lie where the bitmap has them, bottom-up or not.
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    auto* row = const_cast<BYTE*>(picture.Row(y));
    if (FAILED(frame->WritePixels(1, picture.width, picture.width, row))) return kCannotWrite;
  }
  STATSTG stat = {};
  HGLOBAL block = nullptr;
  if (FAILED(frame->Commit()) || FAILED(encoder->Commit()) || FAILED(memory->Stat(&stat, STATFLAG_NONAME)) ||
      FAILED(GetHGlobalFromStream(memory.get(), &block)) || stat.cbSize.QuadPart > SIZE_MAX)
    return kCannotWrite;
  const void* data = GlobalLock(block);
  if (data == nullptr) return kCannotWrite;
  const auto* first = static_cast<const std::uint8_t*>(data);
  try {
    bytes->assign(first, first + static_cast<std::size_t>(stat.cbSize.QuadPart));
  } catch (const std::exception&) {
    GlobalUnlock(block);
    throw;
  }
  GlobalUnlock(block);
  return "";
}

}  // namespace spi::tool::png::backend
