/*
 * Turns a refusal into words: why data is not a valid GRA picture or LOW archive, what other kind
 * of file it is, or why a folder gave no plug-ins. The functions print nothing and return a phrase
 * that continues a sentence begun by the caller; an empty string means that they found nothing to
 * say. The GRA and LOW explanations follow the checks in order and describe the first rule broken,
 * with the numbers that broke it. They may be given only the start of the data, so the full size
 * is passed beside the bytes and missing bytes read as zeros.
 */
#include "tools/spi/explain.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "archive/low_format.h"
#include "common/little_endian.h"
#include "image/gra_format.h"
#include "image/gra_header.h"

namespace spi::tool {

namespace {

std::string Count(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Bytes(std::uint64_t n) { return Count(n, "byte", "bytes"); }

// ---- GRA

// The header from the head's bytes, zero past them, as the plug-in's read
// pads a header that the data cuts short.
GraHeader PaddedHeader(const std::uint8_t* head, std::size_t headSize) {
  std::uint8_t bytes[kGraHeaderSize] = {};
  // The copy is bounded by both lengths, so a short head leaves zeros and a long one does not
  // overrun the header.
  std::memcpy(bytes, head, std::min<std::size_t>(headSize, kGraHeaderSize));
  return ParseGraHeader(bytes);
}

std::string SizeWords(const GraHeader& h) {
  // Expects that at least one of the two is below 1. If both are, the width is named: 0 x -5 is
  // reported as a width of 0.
  const int bad = h.width <= 0 ? h.width : h.height;
  return std::string("the header gives a ") + (h.width <= 0 ? "width" : "height") + " of " + std::to_string(bad) +
         " (a picture is at least 1 x 1)";
}

std::string DataSizeWords(const GraHeader& h, std::uint64_t size, Whole whole) {
  // The sum is made in 64 bits, as two 32-bit fields can exceed their own range. With literals at
  // 100 and a size of 50 the end is 150, so a file of 149 bytes "ends 1 byte early".
  const std::uint64_t end = static_cast<std::uint64_t>(std::int64_t{h.literalsOffset} + h.literalsSize);
  const std::string sizes = "the header gives " + Bytes(end) + ", " + whole.noun + " has " + std::to_string(size);
  if (end > size) return "ends " + Bytes(end - size) + " early: " + sizes;
  // ExplainGraRefusal caps the size at INT32_MAX for the check, so a larger file can be refused
  // there although its true size equals the end computed here.
  if (end == size) return "";  // a size past what the header's numbers can match
  return "has " + Bytes(size - end) + " after the picture's end (" + sizes + ")";
}

// ---- LOW

// A name as the words show it: printable ASCII as it is (a backslash
// doubled), any other byte as \xNN, in double quotes.
std::string QuotedName(const char* name, std::size_t length) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown = "\"";
  for (std::size_t i = 0; i < length; ++i) {
    // As a signed char, a byte of 0x80 or above would be negative and the shift below would give
    // an index outside kHex. Unsigned, 0x1F gives the digits 1 and F.
    const auto c = static_cast<unsigned char>(name[i]);
    // Doubling keeps the result unambiguous: a name with the four characters \x1F in it looks
    // different from one with the byte 0x1F.
    if (c == '\\')
      shown += "\\\\";
    else if (c >= 0x20 && c < 0x7F)
      shown += static_cast<char>(c);
    else
      shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
  }
  return shown + "\"";
}

std::string NameWords(const char* name, const LowNameScan& scan) {
  const std::string quoted = QuotedName(name, scan.length);
  switch (scan.refusal) {
    case LowNameRefusal::kEmpty:
      return "it is empty";
    case LowNameRefusal::kFullStops: {
      // Counts within the scanned length, so bytes of the field after the name have no effect.
      // None and several are worded apart.
      const auto stops = static_cast<std::size_t>(std::count(name, name + scan.length, '.'));
      return quoted + (stops == 0 ? " has no full stop" : " has " + std::to_string(stops) + " full stops") +
             " (a name has exactly one)";
    }
    case LowNameRefusal::kHighByte:
      return quoted + " has a byte of 0x80 or above (names are ASCII)";
    case LowNameRefusal::kForbidden: {
      // Finds the first offending character in the order of the name. It relies on the scan's
      // verdict that one lies within scan.length.
      const char* bad = std::find_first_of(name, name + scan.length, kLowForbiddenCharacters,
                                           kLowForbiddenCharacters + std::strlen(kLowForbiddenCharacters));
      return quoted + " holds " + std::string(1, *bad) + ", a character that no name may hold";
    }
    case LowNameRefusal::kNone:
      break;
  }
  return "";
}

// ---- file kinds

bool StartsWith(const std::uint8_t* head, std::size_t headSize, const char* magic, std::size_t length) {
  // The length is compared first, so that no byte past the head is read.
  return headSize >= length && std::memcmp(head, magic, length) == 0;
}

// "BM" and a bitmap header of one of the sizes that Windows has defined.
bool IsBmp(const std::uint8_t* head, std::size_t headSize) {
  // The info header's size field takes bytes 14 to 17, so 18 bytes are needed. "BM" alone is too
  // weak a sign, as ordinary text can begin with it; the size has to match as well.
  if (!StartsWith(head, headSize, "BM", 2) || headSize < 18) return false;
  const std::uint32_t infoSize = ReadLe32(head + 14);
  for (std::uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
    if (infoSize == known) return true;
  return false;
}

// Null words mark a picture format without a direct way to a GRA; NameFileKind then builds the
// phrase from kPictureToGra.
struct Kind {
  const char* magic;
  std::size_t length;
  const char* words;
};

constexpr const char* kPictureToGra = " picture: spi encode makes a GRA from a PNG of it";

// Capitals of the name are lowered but the suffix is not, so the suffix has to be in lower case:
// "A.SPI" ends with ".spi".
bool EndsWith(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = name[name.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

// headOnly says that the bytes are just the start of the data; the row memory check at the end is
// then left out, and an empty result means no more than that the header shows no fault.
std::string ExplainGraRefusal(const std::uint8_t* head, std::size_t headSize, std::uint64_t size, bool headOnly,
                              Whole whole) {
  if (size < kGraHeaderSize)
    return "is " + Bytes(size) + " long, shorter than a GRA header (" + std::to_string(kGraHeaderSize) + " bytes)";
  const GraHeader h = PaddedHeader(head, headSize);
  // The check takes a signed 32-bit size; without the cap, a file of 2 GiB or more would turn
  // negative in the cast.
  const auto sourceSize = static_cast<std::int32_t>(std::min<std::uint64_t>(size, INT32_MAX));
  switch (CheckGraHeaderFields(h, !headOnly, sourceSize)) {
    case GraRefusal::kSize:
      return SizeWords(h);
    case GraRefusal::kFlagsOffset:
      return "the header puts the flag section at " + std::to_string(h.flagsOffset) + ", not at " +
             std::to_string(kGraFlagsOffset);
    case GraRefusal::kDeltasOffset: {
      const std::uint32_t end = static_cast<std::uint32_t>(kGraFlagsOffset) +
                                GraFlagsSize(static_cast<std::uint32_t>(h.width), static_cast<std::uint32_t>(h.height));
      return "the header puts the delta section at " + std::to_string(h.deltasOffset) +
             ", where the flag section of a " + std::to_string(h.width) + " x " + std::to_string(h.height) +
             " picture ends at " + std::to_string(end);
    }
    case GraRefusal::kNegativeSection:
      // With both sizes negative the delta section is named, as it comes first.
      return std::string("the header gives the ") + (h.deltasSize < 0 ? "delta" : "literal") + " section a size of " +
             std::to_string(h.deltasSize < 0 ? h.deltasSize : h.literalsSize);
    case GraRefusal::kLiteralsOffset:
      // Widened before the addition, so the end shown is right even if the two fields together
      // pass the 32-bit range.
      return "the header puts the literal section at " + std::to_string(h.literalsOffset) +
             ", where the delta section ends at " + std::to_string(std::int64_t{h.deltasOffset} + h.deltasSize);
    case GraRefusal::kEmptyLiterals:
      return "the header gives the literal section a size of " + std::to_string(h.literalsSize);
    case GraRefusal::kDataSize:
      return DataSizeWords(h, size, whole);
    case GraRefusal::kNone:
      break;
  }
  // A header that passes, yet a picture too narrow for the row memory of
  // the pixel coding.
  if (!headOnly && GraRowMemorySize(static_cast<std::uint32_t>(h.width)) == 0)
    return "is " + std::to_string(h.width) + " pixels wide; the plug-in decodes pictures of " +
           std::to_string(kGraPixelsPerGroup) + " pixels or wider";
  return "";
}

std::string ExplainLowRefusal(const std::uint8_t* bytes, std::size_t available, std::uint64_t size,
                              std::uint32_t examineAtMost, Whole whole) {
  // Bytes beyond the stated size are padding of the caller's buffer and must not count as data.
  available = static_cast<std::size_t>(std::min<std::uint64_t>(available, size));
  // Reads as the plug-in does: zeros past the end of the data.
  auto read = [&](std::uint64_t at, std::uint8_t* out, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) out[i] = at + i < available ? bytes[at + i] : 0;
  };
  if (size < kLowCountSize)
    return "is " + Bytes(size) + " long, shorter than a LOW archive's entry count (" + std::to_string(kLowCountSize) +
           " bytes)";
  std::uint8_t countBytes[kLowCountSize];
  read(0, countBytes, sizeof countBytes);
  // Read as signed, so four bytes of 0xFF are shown as -1 entries and not as more than four
  // billion.
  const auto count = static_cast<std::int32_t>(ReadLe32(countBytes));
  if (count < kLowMinCount || count > kLowMaxCount)
    return "its first 4 bytes give " + std::to_string(count) + " entries; an archive holds " +
           std::to_string(kLowMinCount) + " to " + std::to_string(kLowMaxCount);
  const std::uint64_t directoryEnd = LowDataStart(static_cast<std::uint64_t>(count));
  std::uint32_t examined = static_cast<std::uint32_t>(count);
  // A limit of 0 means the whole directory. With a limit, faults in later entries go unseen and
  // the result is empty.
  if (examineAtMost != 0) examined = std::min(examined, examineAtMost);
  // The entries' data follows the directory without gaps, so the position is a running sum of
  // sizes. If the directory ended at 100, entries of 30 and 50 bytes would move it to 130 and then
  // 180.
  std::uint64_t position = directoryEnd;
  for (std::uint32_t i = 0; i < examined; ++i) {
    const std::uint64_t at = kLowCountSize + std::uint64_t{kLowEntrySize} * i;
    std::uint8_t record[kLowEntrySize];
    read(at, record, sizeof record);
    const char* name = reinterpret_cast<const char*>(record);
    const auto entrySize = static_cast<std::int32_t>(ReadLe32(record + kLowSizeAt));
    const LowNameScan scan = ScanLowName(name);
    // The size is tested first, so the cast to unsigned sees positive values only; the 64-bit
    // position keeps the sum from wrapping before it is compared with kLowLastEnd.
    const bool fails = entrySize <= 0 || position + static_cast<std::uint32_t>(entrySize) > kLowLastEnd ||
                       scan.refusal != LowNameRefusal::kNone;
    const std::string entry = "entry " + std::to_string(i + 1);
    if (!fails) {
      position += static_cast<std::uint32_t>(entrySize);
      continue;
    }
    // Zeros read past the end make the entry fail: the data is the cause.
    if (at + kLowEntrySize > size)
      return entry + " ends past the end of " + whole.noun + ": a directory of " + Count(count, "entry", "entries") +
             " takes " + Bytes(directoryEnd) + ", " + whole.noun + " has " + std::to_string(size);
    // An empty name is left out, so that the words do not show a pair of bare quotes.
    const std::string named = scan.length > 0 ? entry + " (" + QuotedName(name, scan.length) + ")" : entry;
    if (entrySize <= 0) return named + " has a size of " + std::to_string(entrySize) + " (a size is at least 1)";
    if (position + static_cast<std::uint32_t>(entrySize) > kLowLastEnd)
      return named + " ends past byte " + std::to_string(kLowLastEnd) + ", where 32-bit positions end";
    // Size and position have been ruled out by now, so the name is what failed, and scan holds a
    // refusal for NameWords to describe.
    return entry + " has an invalid name: " + NameWords(name, scan);
  }
  return "";
}

// Recognises files by their leading bytes, whatever their name. The size is asked first, since an
// empty file has no bytes to compare.
std::string NameFileKind(const std::uint8_t* head, std::size_t headSize, std::uint64_t size) {
  if (size == 0) return "an empty file";
  static const Kind kKinds[] = {
      {"\x89PNG\r\n\x1a\n", 8, "a PNG picture: spi encode makes a GRA from it"},
      {"GIF87a", 6, nullptr},
      {"GIF89a", 6, nullptr},
      {"\xff\xd8\xff", 3, nullptr},
      {"PK\x03\x04", 4, "a ZIP archive: spi pack makes a LOW from the files it holds"},
      {"PK\x05\x06", 4, "an empty ZIP archive"},
  };
  for (const Kind& kind : kKinds) {
    if (!StartsWith(head, headSize, kind.magic, kind.length)) continue;
    if (kind.words != nullptr) return kind.words;
    // GIF and JPEG are the two kinds without words in the table, so the first letter tells them
    // apart; another such kind would need a case here.
    return std::string(kind.magic[0] == 'G' ? "a GIF" : "a JPEG") + kPictureToGra;
  }
  if (IsBmp(head, headSize)) return std::string("a BMP") + kPictureToGra;
  return "";
}

// ownSuffix is the ending that this build loads. For a folder with just a.sph and the suffix
// ".spi", the words say that it holds 64-bit plug-ins only and that the 64-bit spi.exe loads them.
std::string ExplainNoPlugins(const std::vector<std::string>& fileNames, const std::string& ownSuffix) {
  struct Build {
    const char* suffix;
    const char* modules;
    const char* program;
  };
  // The release zip holds the two Windows builds in folders 32bit and 64bit.
  static const Build kBuilds[] = {
      {".spi", "32-bit plug-ins (.spi)", "the 32-bit spi.exe (32bit\\spi.exe of the release zip)"},
      {".sph", "64-bit plug-ins (.sph)", "the 64-bit spi.exe (64bit\\spi.exe of the release zip)"},
      {".so", "Linux modules (.so)", "the Linux build's spi"},
  };
  std::string held, loaders;
  for (const Build& build : kBuilds) {
    if (ownSuffix == build.suffix) continue;
    if (std::none_of(fileNames.begin(), fileNames.end(),
                     [&](const std::string& name) { return EndsWith(name, build.suffix); }))
      continue;
    // Both lists grow together, in the table's order, so the programs are named in the same order
    // as the modules that they load.
    held += std::string(held.empty() ? "" : " and ") + build.modules;
    loaders += std::string(loaders.empty() ? "" : " or ") + build.program;
  }
  if (held.empty()) return "";
  const bool own = std::any_of(fileNames.begin(), fileNames.end(),
                               [&](const std::string& name) { return EndsWith(name, ownSuffix); });
  // Modules of this build's own suffix were there but none loaded: say
  // nothing of the others as the only cause.
  if (own) return "";
  return "it holds " + held + " only, which this spi cannot load; " + loaders + " loads them";
}

}  // namespace spi::tool
