// The rules that names from outside meet before they become file names:
// entry names that any plug-in reports, and the names of new archive
// entries, which Windows must be able to create.
#pragma once

#include <string>

namespace spi::tool {

// "" or why an entry name (UTF-8) cannot be a file's name in the output
// folder: empty, "." or "..", a folder separator (/ or \), a colon (a drive
// or, on Windows, a stream), a NUL or another control character; on
// Windows also a name that is nothing once Windows drops its trailing full
// stops and spaces, and the characters Windows takes in no name. No name
// that passes can leave the folder it is written into.
std::string EntryNameProblem(const std::string& name);

// "" or why Windows cannot create a file of this new entry name: a device
// name (with any extension, or trailing full stops and spaces), a name that
// ends in a full stop or a space, or one with a control character. The
// LOW name rule itself is the packer's (authoring::NameProblem).
std::string CreatableNameProblem(const std::string& name);

// A name as the archive module compares names: ASCII letters folded to
// lower case, every other byte as it is.
std::string FoldedAscii(std::string name);

}  // namespace spi::tool
