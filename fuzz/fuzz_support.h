// What every fuzz target shares: the modules, loaded once as a host loads
// them, and the checks that nothing was left behind after each input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/host_contract.h"
#include "host/host_block.h"
#include "host/module.h"
#include "platform/posix/platform_control.h"
#include "platform/utf16.h"

namespace spi::fuzz {

// Stops the run with a message: the fuzzer keeps the input as a crash.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

inline void Require(bool condition, const char* what) {
  if (!condition) Broken(what);
}

// A module that must load and have every export asked for.
class LoadedModule {
 public:
  explicit LoadedModule(const char* path) : module_(path) {
    if (!module_.loaded()) Broken(path);
  }
  template <class Fn>
  Fn Get(const char* name) const {
    auto fn = module_.Get<Fn>(name);
    if (fn == nullptr) Broken(name);
    return fn;
  }

 private:
  host::Module module_;
};

// A hostile size can make a module ask for up to 2 GiB (an entry's declared
// size); blocks above this cap fail as on a system short of memory, which
// the modules answer with code 4.
constexpr SIZE_T kAllocationCap = 64u << 20;

// The platform's limits for fuzzing: the cap above. New blocks stay
// unfilled (the platform library's default): a fill would touch every page
// of a large list block on every input.
inline void SetFuzzingLimits() { PlatformSetAllocationLimit(kAllocationCap); }

inline const LoadedModule& Ostrel() {
  SetFuzzingLimits();
  static LoadedModule module(SPI_OSTREL_PATH);
  return module;
}

inline const LoadedModule& Vanrik() {
  SetFuzzingLimits();
  static LoadedModule module(SPI_VANRIK_PATH);
  return module;
}

// A result code that no export may return is a fault of its own.
inline void RequireKnownResult(Result code) {
  Require(code == kSuccess || code == kAborted || code == kNotRecognised || code == kOutOfMemory ||
              code == kMemoryError || code == kReadError || code == kOtherError,
          "a result code outside the host contract");
}

// Takes over a block handed to the host, after checking it arrived locked
// once; its bytes.
inline std::vector<std::uint8_t> TakeHostBlock(HLOCAL block) {
  Require(block != nullptr, "success without a block");
  host::HostBlock taken = host::TakeBlock(block);
  Require(taken.locks == 1, "a block handed over not locked exactly once");
  return std::move(taken.bytes);
}

// After each input: every block freed, every handle closed.
inline void RequireNothingLeft(unsigned blocksBefore, unsigned handlesBefore) {
  Require(PlatformLiveBlocks() == blocksBefore, "a block left allocated");
  Require(PlatformOpenHandles() == handlesBefore, "a file handle left open");
}

// A progress callback that aborts at the call the input chose (0: never).
struct AbortAt {
  int abortAt = 0;
  int calls = 0;
  static int SPI_CALL Callback(int, int, HostValue value) {
    auto* self = reinterpret_cast<AbortAt*>(value);
    return ++self->calls == self->abortAt ? 1 : 0;
  }
};

using Bytes = std::vector<std::uint8_t>;

// A folder of this process's own under the system's temporary folder, for the
// files the targets hand to the modules and the files GetFile writes. Made
// once and removed, with what is left in it, when the process exits (a run
// with -fork starts hundreds of processes); an input that breaks the run
// leaves it behind with its files.
inline const std::filesystem::path& ScratchFolder() {
  struct Scratch {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("spi-fuzz-" + std::to_string(static_cast<long>(::getpid())));
    Scratch() { std::filesystem::create_directories(path); }
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Scratch scratch;
  return scratch.path;
}

inline void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) Broken("cannot write a scratch file");
  if (size > 0 && std::fwrite(data, 1, size, out) != size) Broken("cannot write a scratch file");
  std::fclose(out);
}

inline Bytes ReadWholeFile(const std::string& path) {
  Bytes bytes;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return bytes;
  std::uint8_t buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(in);
  return bytes;
}

// Takes bytes off the front of a fuzz input: control bytes first, then the
// rest as the file. Past the end every byte reads 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() {
    const std::uint8_t byte = at_ < size_ ? data_[at_] : 0;
    ++at_;
    return byte;
  }
  std::uint16_t Word() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
  }
  std::uint32_t Long() {
    const std::uint32_t low = Word();
    return low | static_cast<std::uint32_t>(Word()) << 16;
  }
  // Everything not taken yet.
  Bytes Rest() const { return at_ < size_ ? Bytes(data_ + at_, data_ + size_) : Bytes(); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

using WideString = std::basic_string<WideChar>;

// UTF-16 of a UTF-8 text, as a W export takes names.
inline WideString Widen(const std::string& text) {
  WideString wide;
  if (!utf::ToUtf16(text, &wide)) Broken("a name that is not UTF-8");
  return wide;
}

// How a target hands its data to an export that reads input: the data in
// memory, or in a file at some offset, or a request that names nothing
// readable. One control byte chooses the way and a second the padding before
// the data in the file (the offset). What the export then sees:
//   kSeesData     the data, all of it
//   kSeesNothing  no byte at all, and a size below 0 (a file offset past the
//                 file's end), or a memory block of a negative length
//   kOpenFails    the open fails: code 6
enum class Sight { kSeesData, kSeesNothing, kOpenFails };

// The arguments for an A export (Input) and for its W twin (WideInput): the
// same file by an 8-bit (UTF-8) or a UTF-16 name, or the same memory.
struct PresentedInput {
  const Bytes* data = nullptr;
  bool memory = false, noName = false;
  std::string path;
  WideString widePath;
  Length lengthOrOffset = 0;
  Flags flag = 0;
  Sight sight = Sight::kSeesData;

  const char* Input() const {
    return memory ? reinterpret_cast<const char*>(data->data()) : noName ? nullptr : path.c_str();
  }
  const WideChar* WideInput() const {
    return memory ? reinterpret_cast<const WideChar*>(data->data()) : noName ? nullptr : widePath.c_str();
  }
};

// The 32-bit offsets that no file position of a module can reach, and on a
// 64-bit host those that do not fit 32 bits.
inline std::vector<std::uint64_t> UnreachableOffsets(std::uint32_t padding) {
  std::vector<std::uint64_t> offsets = {0x80000000u, 0x80000000u + padding, 0xFFFFFFFFu};
  if (sizeof(Length) > 4) offsets.insert(offsets.end(), {0x100000000u, 0x100000000u + padding, ~0ull});
  return offsets;
}

// mode: bits 0-2 the way (below); for file input bits 3-4 the input kind
// (0, 2, 4 or 6: every kind but 1 names a file), and bit 6 a file name
// outside ASCII. `data` must outlive the result.
inline PresentedInput Present(const Bytes& data, std::uint8_t mode, std::uint8_t padding, const char* fileName) {
  PresentedInput presented;
  presented.data = &data;
  presented.path = (ScratchFolder() / ((mode & 0x40 ? "\xC3\xB8-\xE5\x9B\xBE-" : "") + std::string(fileName))).string();
  presented.flag = static_cast<Flags>(mode >> 2) & 6u;
  auto writeFile = [&](std::uint32_t before) {
    Bytes file(before, 0xEE);
    file.insert(file.end(), data.begin(), data.end());
    WriteWholeFile(presented.path, file.data(), file.size());
  };
  switch (mode & 7) {
    case 0:  // memory
    case 1:  // memory of a negative length
      presented.memory = true;
      presented.flag = kInputMemory;
      presented.lengthOrOffset = static_cast<Length>(data.size());
      if ((mode & 7) == 1) {
        presented.lengthOrOffset = padding & 1 ? Length{-1} : static_cast<Length>(INTPTR_MIN);
        presented.sight = Sight::kSeesNothing;
      }
      break;
    case 2:  // a file that is the data
      writeFile(0);
      break;
    case 3:  // the data after `padding` bytes of a file
      writeFile(padding);
      presented.lengthOrOffset = padding;
      break;
    case 4: {  // an offset no module position reaches
      writeFile(padding);
      const std::vector<std::uint64_t> offsets = UnreachableOffsets(padding);
      presented.lengthOrOffset = static_cast<Length>(offsets[padding % offsets.size()]);
      presented.sight = Sight::kOpenFails;
      break;
    }
    case 5: {  // an offset past the file's end, below 2^31 (up to 2^31 - 1 itself)
      writeFile(0);
      const std::uint64_t past = data.size() + 1u + padding;
      presented.lengthOrOffset = static_cast<Length>(padding & 1 ? 0x7FFFFFFFu - (padding >> 1) : past);
      presented.sight = Sight::kSeesNothing;
      break;
    }
    case 6:  // no such file
      presented.path = (ScratchFolder() / "no-such-file").string();
      presented.sight = Sight::kOpenFails;
      break;
    default:  // no name at all
      presented.noName = true;
      presented.sight = Sight::kOpenFails;
      break;
  }
  presented.widePath = Widen(presented.path);
  if ((mode & 7) == 6 && (padding & 1)) presented.widePath.push_back(0xD800);  // a lone surrogate names no file
  return presented;
}

// Sets the fuzzing limits again after a PlatformReset, which clears them.
inline void ResetPlatform() {
  PlatformReset();
  SetFuzzingLimits();
}

}  // namespace spi::fuzz
