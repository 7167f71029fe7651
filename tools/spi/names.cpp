/*
 * Tests a name against one rule after another and returns the reason for the first that it breaks,
 * or an empty string. EntryNameProblem's reasons start with a verb, so that a caller can put "it "
 * or a label in front.
 */
#include "tools/spi/names.h"

#include "common/ascii.h"
#include "common/device_names.h"
#include "tools/spi/system.h"

namespace spi::tool {

namespace {

#if defined(_WIN32)
constexpr bool kWindowsNames = true;
#else
constexpr bool kWindowsNames = false;
#endif

// Read as unsigned, so that UTF-8 bytes from 0x80 up do not count as below 0x20 where char is
// signed.
bool HasControlCharacter(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

std::string EntryNameProblem(const std::string& name) {
  if (name.empty()) return "has an empty name";
  if (name == "." || name == "..") return "is named as a folder, not a file";
  if (name.find_first_of("/\\") != std::string::npos) return "has a folder separator in its name";
  if (name.find(':') != std::string::npos) return "has a colon in its name (a drive or a stream on Windows)";
  if (name.find('\0') != std::string::npos || HasControlCharacter(name)) return "has a control character in its name";
  // On Windows "..." gets past the test for "." and ".." above, yet nothing is left of it once the
  // trailing full stops are dropped.
  const std::string stored = StoredName(name);
  if (stored.empty() || stored == "." || stored == "..")
    return "has a name that is nothing once Windows drops its trailing full stops and spaces";
  if (kWindowsNames && name.find_first_of("<>\"|?*") != std::string::npos)
    return "has a character that Windows takes in no name (< > \" | ? *)";
  return "";
}

std::string CreatableNameProblem(const std::string& name) {
  if (HasControlCharacter(name)) return "Windows cannot create a name with a control character";
  if (IsWindowsDeviceName(name.c_str())) return "is a Windows device name, which Windows cannot create as a file";
  if (!name.empty() && (name.back() == '.' || name.back() == ' '))
    return "ends in a full stop or a space, which Windows drops from names";
  return "";
}

std::string FoldedAscii(std::string name) {
  for (char& c : name) c = FoldAscii(c);
  return name;
}

}  // namespace spi::tool
