// What spi says while it works: one status line for the whole run on a
// terminal ("[123/2000] TITLE.GRA  45%"), redrawn at most ten times a
// second, and nothing of it when standard error is not a terminal or -q was
// given; -v adds a line for each file written; a summary ends a run on a
// terminal and with -v. The progress callback that spi hands to the
// plug-ins feeds the line, and is the way Ctrl-C reaches a plug-in: it then
// returns nonzero and the plug-in stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/host_contract.h"
#include "tools/spi/system.h"

namespace spi::tool {

enum class Verbosity { kQuiet, kNormal, kVerbose };
void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();

// For the steps where no plug-in is called (between the files of pack, the
// phases of encode, just before an output is renamed into place): false
// once Ctrl-C came, so that the command stops there.
bool Continuing();

namespace progress {

// A run of `items` items (files to convert, entries to extract, ...).
void Begin(std::size_t items);
// The next item, by the name shown for it.
void StartItem(const std::string& shownName);
// How far the current item is, as a part of a whole, or in bytes of a
// large one (shown as such).
void ItemFraction(std::int64_t step, std::int64_t count);
void ItemBytes(std::uint64_t done, std::uint64_t total);
// The status line goes; a summary line follows on a terminal and with -v
// (never with -q), when there is one.
void End(const std::string& summary = "");
// A file written, for -v.
void Written(const std::string& shownPath);
// A line about what the run does, for -v only ("spi: " before it).
void Note(const std::string& line);

// The callback for the plug-ins, and its host value.
ProgressCallback Callback();
inline HostValue Value() { return 0; }

}  // namespace progress

}  // namespace spi::tool
