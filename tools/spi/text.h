// What spi prints: formatted UTF-8 text through the system's writer (a
// console gets UTF-16 on Windows), every write checked, and names and paths
// shown safely.
#pragma once

#include <cstdio>
#include <string>

namespace spi::tool {

// printf into stdout or stderr, through WriteText. A stream that failed once
// takes nothing more; FinishOutput reports it. A pipe whose reader has gone
// ends the run at once, quietly, as SIGPIPE does natively.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void Print(std::FILE* stream, const char* format, ...);

// Raw bytes to standard output (a picture written to "-"), checked as Print is.
void WriteOut(const void* data, std::size_t size);

// At the end of a run: flushes standard output and gives the run's exit
// status, which is kExitFailed (after one line on stderr, where stderr still
// works) when any write to either stream failed, whatever the command said.
int FinishOutput(int status);

// An entry name from an archive as spi shows it in lines of text: control
// characters, invalid UTF-8 and characters that reorder or hide text become
// escapes (\t, \r, \n, \x1b, \u202e, ...), and a backslash is doubled, so
// that no name can move the cursor, ring, clear a terminal or pass for
// another. Printable UTF-8 shows as it is.
std::string Shown(const std::string& name);

// A path as spi shows it: escaped as a name is, but with its backslashes as
// they are (Windows separates folders with them).
std::string ShownPath(const std::string& path);

// A JSON string of UTF-8 text: quotes, backslashes and control characters
// escaped, anything that is not valid UTF-8 as U+FFFD.
std::string JsonString(const std::string& text);

}  // namespace spi::tool
