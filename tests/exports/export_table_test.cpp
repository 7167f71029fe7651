// The export tables of the module files themselves: the interface's names,
// A and W, undecorated, and nothing else. Windows modules import only system DLLs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/support/binary_exports.h"
#include "tests/support/module.h"

namespace spi::test {
namespace {

// Checks each module file in two ways: through the tables ReadBinaryTables finds at its path, and
// through a loaded Module that looks names up. One row of kExpected per module feeds both. A last
// test, which uses no module file, holds the interface's records to fixed sizes and member offsets
// for 32-bit and 64-bit builds.
struct ModuleExports {
  const char* label;
  const char* path;
  std::vector<std::string> names;  // sorted
};

// Every A export and its W twin.
const ModuleExports kExpected[] = {
    {"ostrel",
     OstrelPath(),
     {"GetPicture", "GetPictureInfo", "GetPictureInfoW", "GetPictureW", "GetPluginInfo", "GetPluginInfoW", "GetPreview",
      "GetPreviewW", "IsSupported", "IsSupportedW"}},
    {"vanrik",
     VanrikPath(),
     {"GetArchiveInfo", "GetArchiveInfoW", "GetFile", "GetFileInfo", "GetFileInfoW", "GetFileW", "GetPluginInfo",
      "GetPluginInfoW", "IsSupported", "IsSupportedW"}},
};

class ExportTableTest : public ::testing::TestWithParam<ModuleExports> {};

TEST_P(ExportTableTest, ExportsExactlyTheInterfaceNames) {
  BinaryTables tables = ReadBinaryTables(GetParam().path);
  ASSERT_TRUE(tables.ok) << tables.error;
  // A process can only load modules of its own pointer width: 8-byte pointers ask for 64 here,
  // 4-byte ones for 32.
  EXPECT_EQ(tables.bits, static_cast<int>(sizeof(void*) * 8));
  EXPECT_EQ(tables.exports, GetParam().names);
}

TEST_P(ExportTableTest, EveryExportResolvesByItsPlainName) {
  Module module(GetParam().path);
  ASSERT_TRUE(module.loaded());
  // The function type only serves the lookup: the pointer is compared with null and not called, so
  // the real signatures do not matter.
  for (const std::string& name : GetParam().names) EXPECT_NE(module.Get<void (*)()>(name.c_str()), nullptr) << name;
}

#if defined(_WIN32)
// KERNEL32.dll and nothing else: a loader of Windows modules other than
// Windows itself provides that one DLL and stubs the rest (a stub strlen
// would make every suffix test fail). The C library's functions that the
// code calls are the module's own (common/module_runtime.c).
TEST_P(ExportTableTest, ImportsKernel32Alone) {
  BinaryTables tables = ReadBinaryTables(GetParam().path);
  ASSERT_TRUE(tables.ok) << tables.error;
  auto lower = [](std::string name) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
  };
  EXPECT_EQ(tables.imports.size(), 1u) << "imports " << ::testing::PrintToString(tables.imports);
  for (const std::string& dll : tables.imports) EXPECT_EQ(lower(dll), "kernel32.dll");
  // With an empty list the loop below would pass without having checked anything.
  EXPECT_FALSE(tables.importedFunctions.empty()) << "the import table was not read";
  // The part before '!' is the DLL; an entry without '!' is compared whole, as find then gives
  // npos.
  for (const std::string& function : tables.importedFunctions)
    EXPECT_EQ(lower(function.substr(0, function.find('!'))), "kernel32.dll") << "imports " << function;
}
#endif

INSTANTIATE_TEST_SUITE_P(Modules, ExportTableTest, ::testing::ValuesIn(kExpected),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(RecordLayout, MatchesTheHostsOfThisWidth) {
  struct Field {
    const char* name;
    std::size_t offset, expected32, expected64;
  };
  const bool wide = sizeof(void*) == 8;
  // The 32-bit records are packed, the 64-bit ones aligned to 8. The two bytes of colorDepth end
  // at 22, where hInfo starts in 32 bits (22 + 4 = 26); in 64 bits it moves to 24 (24 + 8 = 32).
  // Likewise fileInfo ends at 424 + 4 = 428, or at 440 + 4 = 444, padded to 448.
  const Field fields[] = {
      {"sizeof PictureInfo", sizeof(PictureInfo), 26, 32},
      {"PictureInfo.colorDepth", offsetof(PictureInfo, colorDepth), 20, 20},
      {"PictureInfo.hInfo", offsetof(PictureInfo, hInfo), 22, 24},
      {"sizeof fileInfo", sizeof(fileInfo), 428, 448},
      {"fileInfo.position", offsetof(fileInfo, position), 8, 8},
      {"fileInfo.compsize", offsetof(fileInfo, compsize), 12, 16},
      {"fileInfo.filesize", offsetof(fileInfo, filesize), 16, 24},
      {"fileInfo.timestamp", offsetof(fileInfo, timestamp), 20, 32},
      {"fileInfo.path", offsetof(fileInfo, path), 24, 40},
      {"fileInfo.filename", offsetof(fileInfo, filename), 224, 240},
      {"fileInfo.crc", offsetof(fileInfo, crc), 424, 440},
      {"sizeof fileInfoW", sizeof(fileInfoW), 828, 848},
      {"sizeof fileInfoW.filename[0]", sizeof(fileInfoW{}.filename[0]), 2, 2},
      {"fileInfoW.position", offsetof(fileInfoW, position), 8, 8},
      {"fileInfoW.compsize", offsetof(fileInfoW, compsize), 12, 16},
      {"fileInfoW.filesize", offsetof(fileInfoW, filesize), 16, 24},
      {"fileInfoW.timestamp", offsetof(fileInfoW, timestamp), 20, 32},
      {"fileInfoW.path", offsetof(fileInfoW, path), 24, 40},
      {"fileInfoW.filename", offsetof(fileInfoW, filename), 424, 440},
      {"fileInfoW.crc", offsetof(fileInfoW, crc), 824, 840},
  };
  for (const Field& f : fields) EXPECT_EQ(f.offset, wide ? f.expected64 : f.expected32) << f.name;
}

}  // namespace
}  // namespace spi::test
