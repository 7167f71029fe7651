// ostrel as a host sees it: the module file loaded, its exports called
// through the host's pointers, and the bitmap it hands over taken apart and
// freed as a host frees it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "authoring/gra_writer.h"
#include "host/host_block.h"
#include "tests/support/files.h"
#include "tests/support/module.h"
#include "tests/support/platform_probe.h"
#include "tests/support/progress.h"

namespace spi::test {

using authoring::GraField;
using authoring::GraPicture;
using authoring::PictureFromCodes;

constexpr Flags kFromMemory = 1;
constexpr Flags kFromFile = 0;

// A test name from a case's description: letters and digits, the rest '_'.
inline std::string CaseName(const char* description) {
  std::string name;
  for (const char* c = description; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

inline const char* AsInput(const Bytes& bytes) { return reinterpret_cast<const char*>(bytes.data()); }
inline Length LengthOf(const Bytes& bytes) { return static_cast<Length>(bytes.size()); }

// What GetPicture handed over, copied out before the blocks were freed.
struct Bitmap {
  Result result = -100;
  HLOCAL infoHandle = nullptr, pixelHandle = nullptr;  // as the call left them (freed since)
  unsigned infoLocks = 0, pixelLocks = 0;
  SIZE_T infoSize = 0, pixelSize = 0;
  Bytes info, pixels;

  std::uint32_t InfoField(std::size_t offset, int bytes) const {
    std::uint32_t value = 0;
    for (int i = bytes; i-- > 0;) value = value << 8 | info.at(offset + static_cast<std::size_t>(i));
    return value;
  }
};

class Ostrel {
 public:
  Ostrel() : module_(OstrelPath()) {}
  bool loaded() const { return module_.loaded(); }

  int IsSupported(const char* name, HeadOrHandle head) {
    return Call(module_.Get<IsSupportedFn>("IsSupported"), name, head);
  }
  int IsSupported(const char* name, const Bytes& head) {
    return IsSupported(name, reinterpret_cast<HeadOrHandle>(head.data()));
  }
  Result GetPictureInfo(const char* input, Length lengthOrOffset, Flags flag, PictureInfo* info) {
    return Call(module_.Get<GetPictureInfoFn>("GetPictureInfo"), input, lengthOrOffset, flag, info);
  }
  Result GetPreview(const char* input, Length lengthOrOffset, Flags flag, HLOCAL* info, HLOCAL* pixels,
                    ProgressCallback progress, HostValue hostValue) {
    return Call(module_.Get<GetPreviewFn>("GetPreview"), input, lengthOrOffset, flag, info, pixels, progress,
                hostValue);
  }

  // GetPicture with stale values in both host variables. On success the
  // blocks are checked for their lock count and size, copied and freed.
  Bitmap GetPicture(const char* input, Length lengthOrOffset, Flags flag, ProgressRecorder* recorder = nullptr) {
    return Picture(module_.Get<GetPictureFn>("GetPicture"), input, lengthOrOffset, flag, recorder);
  }
  // From memory: an exact-size copy, so that the sanitizers catch a read
  // past the end of the host's block.
  Bitmap GetPicture(const Bytes& bytes, ProgressRecorder* recorder = nullptr) {
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
    return GetPicture(reinterpret_cast<const char*>(exact.get()), LengthOf(bytes), kFromMemory, recorder);
  }

  // GetPicture and GetPictureW into the caller's variables (either may be
  // missing), without progress; nothing is freed.
  Result GetPictureInto(const char* input, Length lengthOrOffset, Flags flag, HLOCAL* info, HLOCAL* pixels) {
    return Call(module_.Get<GetPictureFn>("GetPicture"), input, lengthOrOffset, flag, info, pixels,
                ProgressCallback{nullptr}, HostValue{0});
  }
  Result GetPictureIntoW(const WideChar* input, Length lengthOrOffset, Flags flag, HLOCAL* info, HLOCAL* pixels) {
    return Call(module_.Get<GetPictureWFn>("GetPictureW"), input, lengthOrOffset, flag, info, pixels,
                ProgressCallback{nullptr}, HostValue{0});
  }

  // The W twins: UTF-16 names (or, from memory, the data's address).
  int IsSupportedW(const WideChar* name, HeadOrHandle head) {
    return Call(module_.Get<IsSupportedWFn>("IsSupportedW"), name, head);
  }
  int IsSupportedW(const WideChar* name, const Bytes& head) {
    return IsSupportedW(name, reinterpret_cast<HeadOrHandle>(head.data()));
  }
  Result GetPictureInfoW(const WideChar* input, Length lengthOrOffset, Flags flag, PictureInfo* info) {
    return Call(module_.Get<GetPictureInfoWFn>("GetPictureInfoW"), input, lengthOrOffset, flag, info);
  }
  Result GetPreviewW(const WideChar* input, Length lengthOrOffset, Flags flag, HLOCAL* info, HLOCAL* pixels,
                     ProgressCallback progress, HostValue hostValue) {
    return Call(module_.Get<GetPreviewWFn>("GetPreviewW"), input, lengthOrOffset, flag, info, pixels, progress,
                hostValue);
  }
  Bitmap GetPictureW(const WideChar* input, Length lengthOrOffset, Flags flag, ProgressRecorder* recorder = nullptr) {
    return Picture(module_.Get<GetPictureWFn>("GetPictureW"), input, lengthOrOffset, flag, recorder);
  }

 private:
  template <class Fn, class Char>
  static Bitmap Picture(Fn fn, const Char* input, Length lengthOrOffset, Flags flag, ProgressRecorder* recorder) {
    Bitmap bitmap;
    bitmap.infoHandle = reinterpret_cast<HLOCAL>(static_cast<std::uintptr_t>(0x1234));
    bitmap.pixelHandle = reinterpret_cast<HLOCAL>(static_cast<std::uintptr_t>(0x5678));
    bitmap.result = Call(fn, input, lengthOrOffset, flag, &bitmap.infoHandle, &bitmap.pixelHandle,
                         recorder ? &ProgressRecorder::Callback : ProgressCallback{nullptr},
                         recorder ? recorder->value() : HostValue{0});
    if (bitmap.result == kSuccess) {
      Take(bitmap.infoHandle, &bitmap.infoLocks, &bitmap.infoSize, &bitmap.info);
      Take(bitmap.pixelHandle, &bitmap.pixelLocks, &bitmap.pixelSize, &bitmap.pixels);
    }
    return bitmap;
  }

  static void Take(HLOCAL handle, unsigned* locks, SIZE_T* size, Bytes* bytes) {
    host::HostBlock block = host::TakeBlock(handle);
    *locks = block.locks;
    *size = block.size;
    *bytes = std::move(block.bytes);
  }

  Module module_;
};

// The 8 x 4 picture of 809 bytes whose decoding is worked out group by
// group in the format's description, with its stored bytes spelled out.
inline Bytes EightByFourExample() {
  GraPicture picture;
  picture.width = 8;
  picture.height = 4;
  picture.SetColour(0, 0x20, 0x40, 0x60);
  picture.flags = {0x77};
  picture.deltas = {0x10, 0x44, 0x51, 0x41, 0x25, 0x55};
  picture.literals = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x20, 0x21, 0x22, 0x23};
  return picture.Serialize();
}

inline const Bytes kEightByFourPixels = {
    0x10, 0x11, 0x12, 0x13, 0x12, 0x13, 0x14, 0x15,  //
    0x10, 0x11, 0x12, 0x13, 0x12, 0x13, 0x12, 0x13,  //
    0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23,  //
    0x10, 0x11, 0x10, 0x11, 0x12, 0x13, 0x20, 0x21,
};

// A picture of literal pixels only: every flag clear, every code byte 0.
inline GraPicture AllLiterals(std::int16_t width, std::int16_t height) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  GraPicture picture;
  picture.width = width;
  picture.height = height;
  picture.flags.assign(n / 32, 0);
  for (std::size_t i = 0; i < n; ++i) picture.literals.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  return picture;
}

}  // namespace spi::test
