// Mutation sweeps: every single-byte change (to 0x00, to 0xFF, and XOR 0x80)
// and every truncation of small pictures and archives goes through every
// export that reads data. Nothing crashes, only the codes the contract
// allows come back, and nothing is left allocated; each W export answers
// every variant as its A twin does. The same sweep runs
// natively and, in one Windows process per build, through the real .spi or
// .sph under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "authoring/gra_encoder.h"
#include "authoring/gra_writer.h"
#include "authoring/low_packer.h"
#include "authoring/patterns.h"
#include "tests/support/files.h"
#include "tests/support/host_blocks.h"
#include "tests/support/module.h"
#include "tests/support/platform_probe.h"
#include "tests/support/progress.h"
#include "tests/support/wide_names.h"

namespace spi::test {
namespace {

using authoring::GraPicture;
using authoring::PictureFromCodes;

// Blocks the modules could leave behind: natively our kernel32's census; on
// Windows the busy entries of the process heap, where LocalAlloc takes its
// blocks (the C runtime keeps a heap of its own).
unsigned LiveBlocks() {
#if SPI_FAULT_INJECTION
  return PlatformLiveBlocks();
#else
  HANDLE heap = GetProcessHeap();
  PROCESS_HEAP_ENTRY entry;
  entry.lpData = nullptr;
  unsigned busy = 0;
  HeapLock(heap);
  while (HeapWalk(heap, &entry))
    if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++busy;
  HeapUnlock(heap);
  return busy;
#endif
}

// Every variant of a fixture: each byte set to 0x00, to 0xFF and XORed with
// 0x80 (where that changes it), and every proper prefix.
void ForEachMutation(const Bytes& fixture, const std::function<void(const Bytes&, const std::string&)>& visit) {
  for (std::size_t i = 0; i < fixture.size(); ++i)
    for (int kind : {0, 1, 2}) {
      Bytes mutated = fixture;
      mutated[i] = kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<std::uint8_t>(fixture[i] ^ 0x80);
      if (mutated[i] != fixture[i]) visit(mutated, "byte " + std::to_string(i) + " kind " + std::to_string(kind));
    }
  for (std::size_t length = 0; length < fixture.size(); ++length)
    visit(Bytes(fixture.begin(), fixture.begin() + static_cast<std::ptrdiff_t>(length)),
          "cut to " + std::to_string(length));
}

// The first 2048 bytes, zero-filled, as a host hands them to IsSupported.
Bytes HeadOf(const Bytes& bytes) {
  Bytes head(kHeadSize, 0);
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), kHeadSize)),
            head.begin());
  return head;
}

void ExpectAllowed(Result code, std::initializer_list<Result> allowed, const std::string& what) {
  EXPECT_TRUE(std::set<Result>(allowed).count(code)) << what << ": result " << code;
}

class MutationTest : public ::testing::Test {
 protected:
  MutationTest() : ostrel_(OstrelPath()), vanrik_(VanrikPath()) {}

  // The picture fixtures: an encoded picture and one of every code kind.
  static std::vector<Bytes> Pictures() {
    const int width = 16, height = 8;
    Bytes encoded = authoring::EncodeGra(width, height,
                                         authoring::PatternPixels(authoring::Pattern::kScene, width, height, 9),
                                         authoring::PatternPalette())
                        .bytes;
    Bytes codes = {0x00, 0x10, 0x44, 0x41, 0x44, 0x00, 0x61, 0x55};
    Bytes literals = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x20, 0x21, 0x22, 0x23};
    GraPicture example = PictureFromCodes(8, 4, codes, literals);
    example.SetColour(0, 0x20, 0x40, 0x60);
    return {encoded, example.Serialize(), WideFixture(64), WideFixture(40), WideFixture(38)};
  }

  // 20 rows, far enough for the fast loop past its first 16, of a width
  // whose row memory is whole blocks (64), of four pixels a group but not
  // whole blocks (40), or no multiple of 4 (38, whose rows are spread):
  // rows kept mostly, with runs of row copies, short copies and literals.
  static Bytes WideFixture(int width) {
    const int height = 20;
    const std::size_t u = static_cast<std::size_t>(width / 4), groups = (static_cast<std::size_t>(width) * height + 3) / 4;
    const std::uint8_t kinds[] = {0x44, 0x00, 0x11, 0x45, 0x22, 0x10, 0x99, 0x04};
    Bytes codes;
    for (std::size_t g = 0; g < groups; ++g)
      codes.push_back(g < u ? 0x00 : (g / 3) % 7 == 0 ? kinds[(g / 5) % 8] : codes[g - u]);
    Bytes literals(authoring::LiteralBytesFor(codes));
    for (std::size_t i = 0; i < literals.size(); ++i) literals[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return PictureFromCodes(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), codes, literals)
        .Serialize();
  }

  static Bytes Archive() {
    return authoring::PackLow({{"A.TXT", Bytes(5, 'a')}, {"B.DAT", Bytes(40, 'b')}, {"C.BIN", Bytes(3, 'c')}}).bytes;
  }

  void Picture(const Bytes& bytes, const std::string& what) {
    const Bytes head = HeadOf(bytes);
    const int supported =
        Call(ostrel_.Get<IsSupportedFn>("IsSupported"), "m.gra", reinterpret_cast<HeadOrHandle>(head.data()));
    EXPECT_TRUE(supported == 0 || supported == 1) << what;
    PictureInfo info{};
    const auto* input = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<Length>(bytes.size());
    const Result described = Call(ostrel_.Get<GetPictureInfoFn>("GetPictureInfo"), input, length, kInputMemory, &info);
    ExpectAllowed(described, {kSuccess, kNotRecognised}, what + ": GetPictureInfo");
    const auto* wideInput = reinterpret_cast<const WideChar*>(bytes.data());  // memory input: the data's address
    PictureInfo infoW{};
    EXPECT_EQ(Call(ostrel_.Get<GetPictureInfoWFn>("GetPictureInfoW"), wideInput, length, kInputMemory, &infoW),
              described)
        << what << ": GetPictureInfoW";
    EXPECT_EQ(Call(ostrel_.Get<IsSupportedWFn>("IsSupportedW"), Wide("m.gra").c_str(),
                   reinterpret_cast<HeadOrHandle>(head.data())),
              supported)
        << what << ": IsSupportedW";
    for (int abortAt : {0, 2}) {
      ProgressRecorder progress;
      progress.abortAtCall = abortAt;
      HLOCAL infoBlock = nullptr, pixelBlock = nullptr;
      const Result code = Call(ostrel_.Get<GetPictureFn>("GetPicture"), input, length, kInputMemory, &infoBlock,
                               &pixelBlock, &ProgressRecorder::Callback, progress.value());
      ExpectAllowed(code, {kSuccess, kAborted, kNotRecognised}, what + ": GetPicture");
      if (code == kSuccess) {
        FreeHostBlock(infoBlock);
        FreeHostBlock(pixelBlock);
      } else {
        EXPECT_TRUE(infoBlock == nullptr && pixelBlock == nullptr) << what;
      }
      if (abortAt != 0) continue;
      const Result codeW = Call(ostrel_.Get<GetPictureWFn>("GetPictureW"), wideInput, length, kInputMemory, &infoBlock,
                                &pixelBlock, ProgressCallback{nullptr}, HostValue{0});
      EXPECT_EQ(codeW, code) << what << ": GetPictureW";
      if (codeW == kSuccess) {
        FreeHostBlock(infoBlock);
        FreeHostBlock(pixelBlock);
      }
    }
  }

  void ArchiveExports(const Bytes& bytes, const std::string& what) {
    const Bytes head = HeadOf(bytes);
    const int supported =
        Call(vanrik_.Get<IsSupportedFn>("IsSupported"), "m.low", reinterpret_cast<HeadOrHandle>(head.data()));
    EXPECT_TRUE(supported == 0 || supported == 1) << what;
    const auto* input = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<Length>(bytes.size());
    HLOCAL list = nullptr;
    const Result listed = Call(vanrik_.Get<GetArchiveInfoFn>("GetArchiveInfo"), input, length, kInputMemory, &list);
    ExpectAllowed(listed, {kSuccess, kNotRecognised}, what + ": GetArchiveInfo");
    std::vector<std::uint64_t> positions = {69, 0};
    if (listed == kSuccess) {
      for (const fileInfo& record : ReadList(list)) positions.push_back(record.position);
    } else {
      EXPECT_EQ(list, nullptr) << what;
    }
    const auto* wideInput = reinterpret_cast<const WideChar*>(bytes.data());  // memory input: the data's address
    EXPECT_EQ(Call(vanrik_.Get<IsSupportedWFn>("IsSupportedW"), Wide("m.low").c_str(),
                   reinterpret_cast<HeadOrHandle>(head.data())),
              supported)
        << what << ": IsSupportedW";
    HLOCAL listW = nullptr;
    EXPECT_EQ(Call(vanrik_.Get<GetArchiveInfoWFn>("GetArchiveInfoW"), wideInput, length, kInputMemory, &listW), listed)
        << what << ": GetArchiveInfoW";
    if (listW != nullptr) {
      EXPECT_EQ(ReadList<fileInfoW>(listW).size(), positions.size() - 2) << what;
    }
    fileInfo info{};
    const Result found = Call(vanrik_.Get<GetFileInfoFn>("GetFileInfo"), input, length, "b.dat",
                              kInputMemory | kIgnoreCase, &info);
    ExpectAllowed(found, {kSuccess, kNotRecognised}, what + ": GetFileInfo");
    fileInfoW infoW{};
    EXPECT_EQ(Call(vanrik_.Get<GetFileInfoWFn>("GetFileInfoW"), wideInput, length, Wide("b.dat").c_str(),
                   kInputMemory | kIgnoreCase, &infoW),
              found)
        << what << ": GetFileInfoW";
    // GetFile reads archives from files.
    WriteFileBytes(archiveFile_, bytes);
    for (std::uint64_t position : positions) {
      HLOCAL block = reinterpret_cast<HLOCAL>(0x77);
      const Result code = Call(vanrik_.Get<GetFileFn>("GetFile"), archiveFile_.c_str(), static_cast<Length>(position),
                               reinterpret_cast<char*>(&block), kOutputMemory, ProgressCallback{nullptr}, HostValue{0});
      ExpectAllowed(code, {kSuccess, kNotRecognised}, what + ": GetFile");
      if (code == kSuccess) FreeHostBlock(block);
      else EXPECT_EQ(block, reinterpret_cast<HLOCAL>(0x77)) << what;
      block = nullptr;
      EXPECT_EQ(Call(vanrik_.Get<GetFileWFn>("GetFileW"), wideArchiveFile_.c_str(), static_cast<Length>(position),
                     reinterpret_cast<WideChar*>(&block), kOutputMemory, ProgressCallback{nullptr}, HostValue{0}),
                code)
          << what << ": GetFileW";
      if (block != nullptr) FreeHostBlock(block);
    }
  }

  Module ostrel_, vanrik_;
  TempFolder folder_;
  std::string archiveFile_ = folder_.File("mutated.low");
  WideString wideArchiveFile_ = WideFromSystem(archiveFile_);
};

TEST_F(MutationTest, MutatedPicturesGiveOnlyAllowedCodesAndLeakNothing) {
  ASSERT_TRUE(ostrel_.loaded());
  Picture(Pictures().front(), "warm-up");  // the system's own first-use allocations
  const unsigned before = LiveBlocks();
  unsigned variants = 0;
  for (const Bytes& fixture : Pictures())
    ForEachMutation(fixture, [&](const Bytes& bytes, const std::string& what) {
      ++variants;
      Picture(bytes, what);
    });
  EXPECT_GT(variants, 3000u);
  EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(MutationTest, MutatedArchivesGiveOnlyAllowedCodesAndLeakNothing) {
  ASSERT_TRUE(vanrik_.loaded());
  ArchiveExports(Archive(), "warm-up");  // the system's own first-use allocations
  const unsigned before = LiveBlocks();
  unsigned variants = 0;
  ForEachMutation(Archive(), [&](const Bytes& bytes, const std::string& what) {
    ++variants;
    ArchiveExports(bytes, what);
  });
  EXPECT_GT(variants, 400u);
  EXPECT_EQ(LiveBlocks(), before);
}

}  // namespace
}  // namespace spi::test
