// spi's PNG codec on its own, natively (libpng) and in Windows processes
// (WIC): what it writes it reads back exactly, it says in its own words what
// it cannot read, and the declared size comes from the IHDR alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <wincodec.h>
#endif

#include "tools/spi/png_codec.h"

namespace spi::tool::png {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every index value, a width that fills no whole word, and 256 different
// colours, so that a stride, a packing or a channel order gone wrong shows.
IndexedPicture SomePicture(std::uint32_t width = 37, std::uint32_t height = 9) {
  IndexedPicture picture;
  picture.width = width;
  picture.height = height;
  for (std::uint32_t i = 0; i < width * height; ++i) picture.indices.push_back(static_cast<std::uint8_t>(i * 7 + i / 41));
  for (int i = 0; i < kPaletteSize; ++i)
    picture.palette.insert(picture.palette.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                                   static_cast<std::uint8_t>(i * 5)});
  return picture;
}

TEST(PngCodec, WhatItWritesItReadsBackExactly) {
  for (std::uint32_t width : {1u, 37u, 256u}) {
    const IndexedPicture picture = SomePicture(width, 9);
    WriteResult written = WriteIndexed(picture);
    ASSERT_TRUE(written.ok) << written.error;
    std::uint32_t declaredWidth = 0, declaredHeight = 0;
    ASSERT_TRUE(DeclaredSize(written.bytes.data(), written.bytes.size(), &declaredWidth, &declaredHeight));
    EXPECT_EQ(declaredWidth, width);
    EXPECT_EQ(declaredHeight, 9u);
    for (bool dither : {false, true}) {
      ReadResult read = ReadForEncoding(written.bytes, dither);
      ASSERT_TRUE(read.ok) << read.error;
      EXPECT_FALSE(read.quantised) << "a palette PNG keeps its palette";
      EXPECT_EQ(read.picture.width, width);
      EXPECT_EQ(read.picture.height, 9u);
      EXPECT_EQ(read.picture.palette, picture.palette) << width;
      EXPECT_EQ(read.picture.indices, picture.indices) << width;
    }
  }
}

TEST(PngCodec, UnreadableInputIsRefusedInItsOwnWords) {
  const Bytes png = WriteIndexed(SomePicture()).bytes;
  ASSERT_GT(png.size(), 100u);
  Bytes damaged = png;
  damaged[png.size() - 20] ^= 0x01;  // inside the IDAT chunk, whose CRC then fails
  Bytes notIhdr = png;
  notIhdr[12] = 'J';  // the first chunk must be IHDR
  struct Case {
    const char* what;
    Bytes bytes;
    const char* words;
  };
  const Case cases[] = {
      {"nothing", {}, "not a PNG"},
      {"the signature alone", Bytes(png.begin(), png.begin() + 8), "not a PNG"},
      {"text", Bytes(200, 'x'), "not a PNG"},
      {"another first chunk", notIhdr, "not a PNG"},
      {"the header alone", Bytes(png.begin(), png.begin() + 33), "not a readable PNG"},
      {"half of it", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2)), "not a readable PNG"},
      {"a damaged chunk", damaged, "not a readable PNG"},
  };
  for (const Case& c : cases) {
    ReadResult read = ReadForEncoding(c.bytes, false);
    EXPECT_FALSE(read.ok) << c.what;
    EXPECT_EQ(read.error, c.words) << c.what;
    EXPECT_TRUE(read.picture.indices.empty()) << c.what;
  }
}

TEST(PngCodec, DeclaredSizeNeedsTheSignatureAndIhdrOnly) {
  const Bytes png = WriteIndexed(SomePicture(37, 9)).bytes;
  std::uint32_t width = 0, height = 0;
  EXPECT_TRUE(DeclaredSize(png.data(), 24, &width, &height)) << "the first 24 bytes are enough";
  EXPECT_EQ(width, 37u);
  EXPECT_EQ(height, 9u);
  EXPECT_FALSE(DeclaredSize(png.data(), 23, &width, &height));
  EXPECT_FALSE(DeclaredSize(nullptr, 0, &width, &height));
  Bytes wrongLength = png;
  wrongLength[11] = 14;
  EXPECT_FALSE(DeclaredSize(wrongLength.data(), wrongLength.size(), &width, &height));
  // A declared size is read as it stands, however large: nothing is decoded.
  Bytes huge(png.begin(), png.begin() + 24);
  for (int i = 16; i < 24; ++i) huge[i] = 0xFF;
  ASSERT_TRUE(DeclaredSize(huge.data(), huge.size(), &width, &height));
  EXPECT_EQ(width, 0xFFFFFFFFu);
  EXPECT_EQ(height, 0xFFFFFFFFu);
}

TEST(PngCodec, WritingRefusesAPictureThatDoesNotHoldTogether) {
  IndexedPicture shortRows = SomePicture();
  shortRows.indices.pop_back();
  IndexedPicture shortPalette = SomePicture();
  shortPalette.palette.resize(3 * 16);
  IndexedPicture empty;
  empty.palette.assign(3 * kPaletteSize, 0);
  for (const IndexedPicture* picture : {&shortRows, &shortPalette, &empty}) {
    WriteResult written = WriteIndexed(*picture);
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.error, "cannot make a PNG of that picture");
    EXPECT_TRUE(written.bytes.empty());
  }
}

#if defined(_WIN32)
// What the Windows backend is built on: WIC's format converter, asked for
// error diffusion onto a palette, gives exactly the pixels of no dithering
// here (Wine's WIC), so the backend diffuses the error itself. Should this
// fail, the converter has learnt to dither, and png_wic.cpp could leave the
// diffusion to it.
TEST(WicConverter, ErrorDiffusionGivesThePixelsOfNoDithering) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  IWICImagingFactory* factory = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))));
  const UINT width = 128, height = 64;
  Bytes bgr;  // a ramp of 8192 colours
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) bgr.insert(bgr.end(), {160, static_cast<std::uint8_t>(y * 4), static_cast<std::uint8_t>(x * 2)});
  IWICBitmap* bitmap = nullptr;
  IWICPalette* palette = nullptr;
  ASSERT_TRUE(SUCCEEDED(factory->CreateBitmapFromMemory(width, height, GUID_WICPixelFormat24bppBGR, 3 * width,
                                                        static_cast<UINT>(bgr.size()), bgr.data(), &bitmap)));
  ASSERT_TRUE(SUCCEEDED(factory->CreatePalette(&palette)));
  ASSERT_TRUE(SUCCEEDED(palette->InitializeFromBitmap(bitmap, 256, FALSE)));
  Bytes indices[2];
  const WICBitmapDitherType types[2] = {WICBitmapDitherTypeNone, WICBitmapDitherTypeErrorDiffusion};
  for (int i = 0; i < 2; ++i) {
    IWICFormatConverter* converter = nullptr;
    ASSERT_TRUE(SUCCEEDED(factory->CreateFormatConverter(&converter)));
    ASSERT_TRUE(SUCCEEDED(converter->Initialize(bitmap, GUID_WICPixelFormat8bppIndexed, types[i], palette, 0.0,
                                                WICBitmapPaletteTypeCustom)));
    indices[i].resize(width * height);
    EXPECT_TRUE(SUCCEEDED(converter->CopyPixels(nullptr, width, width * height, indices[i].data())));
    converter->Release();
  }
  EXPECT_EQ(indices[0], indices[1]) << "WIC's converter dithers now";
  palette->Release();
  bitmap->Release();
  factory->Release();
  CoUninitialize();
}
#endif

}  // namespace
}  // namespace spi::tool::png
