// The Windows module files themselves: what loading one runs, the version
// resource a viewer shows, and the size that says no C++ run-time came along.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/binary_exports.h"
#include "tests/support/module.h"

#if defined(_WIN32)
#include <winver.h>
#endif

namespace spi::test {
namespace {

#if defined(_WIN32)

struct ModuleFile {
  const char* label;  // also the product name of the version resource
  const char* path;   // the module's file name (tests run in the build folder)
};

const ModuleFile kModules[] = {{"ostrel", OstrelPath()}, {"vanrik", VanrikPath()}};

class ModuleFileTest : public ::testing::TestWithParam<ModuleFile> {};

// No entry point and no TLS callbacks: the loader maps the file and calls
// nothing in it, so neither start-up code nor anything else can run on load.
TEST_P(ModuleFileTest, LoadingRunsNothing) {
  const BinaryTables tables = ReadBinaryTables(GetParam().path);
  ASSERT_TRUE(tables.ok) << tables.error;
  EXPECT_EQ(tables.entryPoint, 0u) << "the module has an entry point";
  EXPECT_FALSE(tables.hasTlsDirectory) << "the module has a TLS directory";
}

#if defined(SPI_STRIPPED_MODULES)
// The modules' own code is about 20 KB. A module near this limit has most
// likely drawn in the C++ run-time again (an operator new, a std::vector, a
// throw, a global with a constructor): see cmake/modules.cmake.
TEST_P(ModuleFileTest, IsAtMost64KiB) {
  std::ifstream file(GetParam().path, std::ios::binary | std::ios::ate);
  ASSERT_TRUE(file.is_open()) << GetParam().path;
  EXPECT_LE(static_cast<long long>(file.tellg()), 65536LL) << GetParam().path;
}
#endif

TEST_P(ModuleFileTest, CarriesItsVersionResource) {
  const char* path = GetParam().path;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_GT(size, 0u) << "no version resource in " << path;
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, data.data()));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(SPI_VERSION_MAJOR << 16 | SPI_VERSION_MINOR));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(SPI_VERSION_PATCH << 16));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  const std::string name = GetParam().label;
  struct Text {
    const char* key;
    std::string expected;
  };
  const Text texts[] = {
      {"FileVersion", SPI_VERSION},
      {"ProductVersion", SPI_VERSION},
      {"ProductName", name},
      {"InternalName", name},
      {"OriginalFilename", path},
      {"CompanyName", "the " + name + " authors"},
  };
  for (const Text& text : texts) {
    const std::string key = std::string("\\StringFileInfo\\040904B0\\") + text.key;
    value = nullptr;
    length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), key.c_str(), &value, &length)) << text.key;
    EXPECT_EQ(std::string(static_cast<const char*>(value)), text.expected) << text.key;
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleFileTest, ::testing::ValuesIn(kModules),
                         [](const auto& param) { return std::string(param.param.label); });

#endif  // _WIN32

}  // namespace
}  // namespace spi::test
