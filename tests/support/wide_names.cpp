/*
 * Converts names between UTF-8, UTF-16 and the system's narrow form, and offers the file helpers
 * for UTF-16 names. The file functions pass their names through SystemPath, and FolderEntries
 * brings the names it finds back through FromSystemPath, so callers handle UTF-16 on either
 * platform. Malformed text given to Wide or SystemPath fails the running test but does not stop
 * it.
 */
#include "tests/support/wide_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/utf16.h"
#include "platform/win32.h"

namespace spi::test {

namespace fs = std::filesystem;

namespace {

// The system's path of a UTF-16 name: the name itself on Windows, its UTF-8
// form elsewhere.
fs::path SystemPath(const WideString& name) {
#if defined(_WIN32)
  return fs::path(name);
#else
  std::string utf8;
  EXPECT_TRUE(utf::ToUtf8(name.data(), name.size(), &utf8)) << "not valid UTF-16";
  return fs::path(utf8);
#endif
}

WideString FromSystemPath(const fs::path& path) {
#if defined(_WIN32)
  return path.wstring();
#else
  return Wide(path.string());
#endif
}

}  // namespace

WideString Wide(const std::string& utf8) {
  WideString wide;
  EXPECT_TRUE(utf::ToUtf16(utf8, &wide)) << "not valid UTF-8: " << utf8;
  return wide;
}

std::string Utf8(const WideString& text) {
  std::string utf8;
  if (utf::ToUtf8(text.data(), text.size(), &utf8)) return utf8;
  // U+FFFD in UTF-8. It stands for the whole text, even if only one unit was malformed, and does
  // not fail the test, as this serves messages.
  return "\xEF\xBF\xBD";
}

WideString WideFromSystem(const std::string& path) {
#if defined(_WIN32)
  // The first call only measures. As the length is passed explicitly, no terminator is counted or
  // written.
  const int units = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  WideString wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), units);
  return wide;
#else
  return Wide(path);
#endif
}

#if defined(_WIN32)
std::string AnsiForm(const WideString& name) {
  const int bytes =
      WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(bytes), '\0');
  // The null arguments select the system's default replacement character and leave a replacement
  // unreported; SurvivesAnsi finds it by converting back.
  WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), ansi.data(), bytes, nullptr, nullptr);
  return ansi;
}

// On code page 1252 a name with é comes back equal, while one in Greek letters does not.
bool SurvivesAnsi(const WideString& name) { return WideFromSystem(AnsiForm(name)) == name; }
#endif

WideString JoinPath(const WideString& folder, const WideString& name) {
#if defined(_WIN32)
  // The separator is added unconditionally, so folder should not end in one.
  return folder + L'\\' + name;
#else
  return folder + u'/' + name;
#endif
}

bool MakeFolder(const WideString& path) {
  std::error_code error;
  // Makes only the last component. False also when the folder already exists or its parent is
  // missing.
  return fs::create_directory(SystemPath(path), error);
}

void WriteFileBytes(const WideString& path, const Bytes& bytes) {
  std::ofstream out(SystemPath(path), std::ios::binary | std::ios::trunc);
  // Unlike the narrow overload, this one fails the test when the file cannot be opened.
  EXPECT_TRUE(out.is_open()) << "cannot create " << Utf8(path);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFileBytes(const WideString& path, bool* exists) {
  std::ifstream in(SystemPath(path), std::ios::binary);
  if (exists) *exists = static_cast<bool>(in);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<WideString> FolderEntries(const WideString& folder) {
  std::vector<WideString> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(SystemPath(folder), error))
    names.push_back(FromSystemPath(entry.path().filename()));
  // Orders by UTF-16 unit value, not by any language's alphabet, so expected lists must be in that
  // order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace spi::test
