// A GRA file loaded the way an image loader of a desktop toolkit is fed: its
// bytes arrive in pieces of any size, and the picture is decoded once the
// last has come, by the decoder that the image module runs (image/), into
// upright RGB rows with the palette applied.
//
// The header is judged as soon as its 24 bytes are in, by the module's own
// field tests, and the whole file once it is complete, as GetPicture judges a
// source: the literal section must end exactly at the file's end, and a
// picture narrower than 4 pixels is refused. Bytes are kept only up to the end
// that the header gives (a header that gives more than a GRA file can hold is
// refused at once), so memory follows the bytes that truly arrive, never the
// header's word alone; bytes after that end are only counted, for the
// refusal's message.
//
// Nothing here throws or logs: every failure is a GraLoadProblem, and memory
// comes from malloc, whose failure is one of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/gra_header.h"

namespace spi::desktop {

enum class GraLoadProblem : std::uint8_t {
  kNone,
  kShortHeader,      // the file ends inside the header: a = bytes
  kSize,             // a x b pixels, not both above 0
  kFlagsOffset,      // the flag section at a, not at 792
  kDeltasOffset,     // the delta section at a, not at b (right after the flags)
  kNegativeSection,  // a section of a bytes
  kLiteralsOffset,   // the literal section at a, not at b (right after the deltas)
  kTooLarge,         // the header gives a bytes, more than a GRA file can hold
  kEndsEarly,        // the header gives a bytes, the file has b
  kTrailingBytes,    // the header gives a bytes, the file has b
  kTooNarrow,        // a pixels wide: no row memory, nothing the decoder takes
  kOutOfMemory,      // a x b pixels
};

struct GraLoadResult {
  GraLoadProblem problem = GraLoadProblem::kNone;
  std::int64_t a = 0, b = 0;
  bool ok() const { return problem == GraLoadProblem::kNone; }
};

// The problem in words, for a person: "ends 1 byte early: the header gives
// 2840 bytes, the file has 2839". Always NUL-terminated; cut to `size`.
void DescribeGraLoadProblem(const GraLoadResult& result, char* text, std::size_t size);

// A block from malloc that grows; the one owner of its memory.
class GrowingBytes {
 public:
  GrowingBytes() = default;
  ~GrowingBytes();
  GrowingBytes(const GrowingBytes&) = delete;
  GrowingBytes& operator=(const GrowingBytes&) = delete;

  // At least `bytes` of room, the contents kept; false when memory runs out.
  bool Reserve(std::size_t bytes);
  std::uint8_t* data() const { return data_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

class GraFileLoad {
 public:
  // The next bytes of the file. False once they cannot be a picture (the
  // header has been refused) or memory ran out; result() says why.
  bool Append(const std::uint8_t* bytes, std::size_t count);
  // Whether the header is in and passed its tests; then width() and height()
  // are the picture's.
  bool HasHeader() const { return hasHeader_; }
  std::int32_t width() const { return header_.width; }
  std::int32_t height() const { return header_.height; }

  // Once every byte is in: the whole file's tests. On success the picture
  // can be decoded.
  bool Finish();
  // Decodes into `rgb`: height() rows of width() pixels, three bytes each,
  // top row first, `rowStride` bytes from one row's start to the next's.
  // Only after Finish() succeeded; false when memory runs out.
  bool DecodeRgb(std::uint8_t* rgb, std::size_t rowStride);

  const GraLoadResult& result() const { return result_; }

 private:
  bool Fail(GraLoadProblem problem, std::int64_t a = 0, std::int64_t b = 0);
  bool TakeHeader();
  bool Keep(const std::uint8_t* bytes, std::size_t count);

  GrowingBytes kept_;          // the file's bytes up to the header's end
  std::uint64_t received_ = 0; // every byte that came, kept or not
  std::uint32_t keptSize_ = 0;
  std::uint32_t end_ = 0;      // where the header says the file ends
  bool hasHeader_ = false;
  GraHeader header_;
  GraLoadResult result_;
};

}  // namespace spi::desktop
