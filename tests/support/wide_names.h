// Names beyond the host's code page, for the tests of the W exports: UTF-16
// names made from the tests' UTF-8 literals, the form an A export receives
// of them on Windows, and files and folders made and read by UTF-16 name.
//
// Natively a UTF-16 name is the file's UTF-8 name; on Windows it is the
// system's own, and the A form is what a host on this system passes: the
// name through the ANSI code page (WideCharToMultiByte with CP_ACP), with
// whatever the code page lacks replaced. The Windows tests run with the
// locale pinned (tests/CMakeLists.txt), so that code page is 1252.
#pragma once

#include <string>
#include <vector>

#include "common/host_contract.h"
#include "tests/support/files.h"

namespace spi::test {

using WideString = std::basic_string<WideChar>;

// UTF-8 text as UTF-16; fails the test on malformed text.
WideString Wide(const std::string& utf8);
// UTF-16 as UTF-8, for messages; U+FFFD for what cannot be converted.
std::string Utf8(const WideString& text);
// A path the system gave in narrow form (TempFolder's), as UTF-16.
WideString WideFromSystem(const std::string& path);

#if defined(_WIN32)
// The name as the A exports receive it from a host on this system.
std::string AnsiForm(const WideString& name);
// Whether the name comes back unchanged from its ANSI form.
bool SurvivesAnsi(const WideString& name);
#endif

// folder, the system's separator and name.
WideString JoinPath(const WideString& folder, const WideString& name);
bool MakeFolder(const WideString& path);
void WriteFileBytes(const WideString& path, const Bytes& bytes);
Bytes ReadFileBytes(const WideString& path, bool* exists = nullptr);
std::vector<WideString> FolderEntries(const WideString& folder);  // names, sorted

}  // namespace spi::test
