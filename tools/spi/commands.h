// The commands of spi, and what they share: their command lines, finding the
// plug-in for a file, and one line per failure naming the file and what went
// wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/spi/exit_status.h"
#include "tools/spi/files.h"
#include "tools/spi/plugin_host.h"

namespace spi::tool {

using Arguments = std::vector<std::string>;

int RunInfo(const PluginHost& host, const Arguments& args);
int RunConvert(const PluginHost& host, const Arguments& args);
int RunList(const PluginHost& host, const Arguments& args);
int RunExtract(const PluginHost& host, const Arguments& args);
int RunPlugins(const PluginHost& host, const Arguments& args);
int RunEncode(const PluginHost& host, const Arguments& args);
int RunPack(const PluginHost& host, const Arguments& args);
int RunGallery(const PluginHost& host, const Arguments& args);

// A command's arguments: its flags (--force) and options with a value (-o
// DIR) anywhere before "--", everything else, and all after "--", in order.
struct CommandLine {
  std::set<std::string> flags;
  std::map<std::string, std::string> options;
  Arguments operands;
  bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
  // The option's value, or fallback when it was not given.
  std::string Option(const std::string& name, const std::string& fallback = "") const;
  bool HasOption(const std::string& name) const { return options.count(name) != 0; }
};

// False after a usage error for an unknown option or an option without its
// value. An option's value follows it as the next argument or after an
// equals sign (--format=bmp, -o=DIR).
bool ParseCommandLine(const char* command, const Arguments& args, const std::vector<std::string>& flags,
                      const std::vector<std::string>& options, CommandLine* line);

// The usage of a command as its help shows it ("spi convert ..."), and for
// "" the program's own ("spi [--plugins DIR] COMMAND [ARGS...]").
std::string UsageOf(const std::string& command);

// The flags that main takes for every command (-h, --help, -q, -v, ...),
// which a command's own line may hold too.
extern const std::vector<std::string> kFlagsOfEveryCommand;

// A mistake in the command line on stderr: "spi COMMAND: WHAT" ("spi: WHAT"
// for "", the program's own options) and the command's usage after it.
void UsageError(const std::string& command, const std::string& what);

// The usage error for an option that is none of flags and options (those
// with a value): what it may have meant, within a few edits, or when it
// names a file, that "--" lets a file name begin with "-".
void UnknownOption(const std::string& command, const std::string& arg, const std::vector<std::string>& flags,
                   const std::vector<std::string>& options);

// The flags of the write rule that every writing command takes.
extern const std::vector<std::string> kWriteFlags;  // --force, --skip-existing

// What the command line says of outputs that exist; false after a usage
// line when it says both --force and --skip-existing.
bool ExistingFrom(const char* command, const CommandLine& line, Existing* existing);

// The write rule for a run of the host's: the plug-in folder protected, and
// the module files it loaded counted among the run's inputs.
RunOutputs OutputsOf(const PluginHost& host, Existing existing);

// A run of one output for each input, named after it (convert and encode):
// every check of the write rule before the first write, then `write` for
// each output that the rule lets be written, with its input's name on the
// status line; the run's report. folder is the -o folder ("" for none).
int WriteEachOutput(RunOutputs& run, const std::string& folder, const Arguments& inputs,
                    const std::vector<std::string>& outputs,
                    const std::function<void(const std::string& input, const std::string& output)>& write);

// Where the program expands wildcards itself (Windows), each operand with *
// or ? becomes the files it matches, in name order; false after a line
// naming a pattern that matches nothing. Elsewhere the shell has done it.
bool ExpandWildcards(Arguments* files);

// One file operand with its wildcards expanded: kExitOk with the file, or
// after a failure line kExitFailed (a pattern that matches nothing) or
// kExitUsage (one that matches several; hint says what to do instead).
int ExpandToOneFile(const std::string& operand, const char* hint, std::string* file);

// A folder named by -o that spi can write into as named: natively a
// backslash is refused (a module would take it as a separator, spi would
// not), one line and false.
bool AcceptableFolder(const char* command, const std::string& folder);

// A plug-in's result code in words.
std::string ResultWords(int code);

// Prints "spi: FILE: WHAT" (and " (code N)" when code is not null) to
// stderr; FILE is shown escaped (ShownPath).
void Fail(const std::string& file, const std::string& what, const int* code = nullptr);
void FailWithCode(const std::string& file, int code);

// A plug-in's failure code for a file, or for bytes in memory named label
// (held by `noun`: "standard input", "the entry"), and for a refusal ("not
// recognised") by a plug-in of the GRA or LOW format, the cause that spi
// sees in the bytes: "not recognised: ends 1 byte early: ... (code 2)".
void FailRefused(const PluginModule& module, const std::string& file, int code);
// The cause alone, of a file or of bytes in memory: "" when spi sees none.
std::string RefusalCause(const PluginModule& module, const std::string& file, int code);
std::string RefusalCause(const PluginModule& module, const std::uint8_t* bytes, std::size_t size, int code,
                         const char* noun);
void FailRefused(const PluginModule& module, const std::string& label, const std::uint8_t* bytes, std::size_t size,
                 int code, const char* noun);

// The line for data that no plug-in of the kind accepted (kOther: of
// either kind): its file kind when spi knows it ("a PNG picture: spi
// encode makes a GRA from it"), else "not recognised ... by any plug-in",
// with the broken rule of a GRA or LOW header that spi sees. name is the
// file's, "" for memory; head holds the data's first bytes, size all of it.
void FailNotRecognised(const PluginHost& host, const std::string& label, const std::string& name,
                       const std::uint8_t* head, std::size_t headSize, std::uint64_t size, PluginKind kind);

// The first 2048 bytes of a file, zero-filled; false (and a failure line)
// when it cannot be read.
bool ReadHead(const std::string& file, std::vector<unsigned char>* head);

// When a plug-in's pattern matches the file but its exports cannot take the
// file's name: a failure line saying so, and true.
bool FailIfNameCannotReach(const PluginHost& host, const std::string& file);

// The plug-in of that kind for the file, or null after a failure line.
const PluginModule* FindPlugin(const PluginHost& host, const std::string& file, PluginKind kind);

// "-" as an input: standard input, which spi reads whole and gives to the
// plug-ins as memory input; as an output, standard output.
bool IsStandardStream(const std::string& operand);
// How an operand is named in lines: "standard input" for "-".
std::string InputLabel(const std::string& operand);
// Standard input's bytes, read once; null after a line when it cannot be
// read or holds more than a module takes in one block.
const Bytes* StandardInputBytes();
// The plug-in of that kind for bytes in memory, or null after a line about label.
const PluginModule* FindPluginForBytes(const PluginHost& host, const Bytes& bytes, PluginKind kind,
                                       const std::string& label);


}  // namespace spi::tool
