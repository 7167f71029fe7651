// The commands of spi, and what they share: finding the plug-in for a file,
// and one line per failure naming the file and what went wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/spi/plugin_host.h"

namespace spi::tool {

using Arguments = std::vector<std::string>;

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int RunInfo(const PluginHost& host, const Arguments& args);
int RunConvert(const PluginHost& host, const Arguments& args);
int RunList(const PluginHost& host, const Arguments& args);
int RunExtract(const PluginHost& host, const Arguments& args);
int RunPlugins(const PluginHost& host, const Arguments& args);
int RunEncode(const PluginHost& host, const Arguments& args);
int RunPack(const PluginHost& host, const Arguments& args);

// A plug-in's result code in words.
std::string ResultWords(int code);

// Prints "spi: FILE: WHAT" (and " (code N)" when code is not null) to stderr.
void Fail(const std::string& file, const std::string& what, const int* code = nullptr);
void FailWithCode(const std::string& file, int code);

// The first 2048 bytes of a file, zero-filled; false (and a failure line)
// when it cannot be read.
bool ReadHead(const std::string& file, std::vector<unsigned char>* head);

// The plug-in of that kind for the file, or null after a failure line.
const PluginModule* FindPlugin(const PluginHost& host, const std::string& file, PluginKind kind);

// Writes a file through a temporary sibling that replaces the target only
// when writing succeeded, so that no partial output is ever left. write gets
// the temporary path and returns "" or what went wrong.
std::string WriteAtomically(const std::string& path, const std::function<std::string(const std::string&)>& write);

// Reads a whole file: "" or what went wrong ("no such file", ...).
std::string ReadBytes(const std::string& path, std::vector<std::uint8_t>* bytes);

// Writes the bytes to path: "" or what went wrong.
std::string WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The file name of a path, without folders.
std::string FileName(const std::string& path);
// name with its extension (from the last full stop on) replaced by extension.
std::string ReplaceExtension(const std::string& name, const std::string& extension);
std::string JoinPath(const std::string& folder, const std::string& name);
bool PathExists(const std::string& path);

// Removes a flag such as -o and its value from args; false when absent.
bool TakeOption(Arguments* args, const std::string& flag, std::string* value);
bool TakeFlag(Arguments* args, const std::string& flag);
bool WantsHelp(const Arguments& args);

}  // namespace spi::tool
