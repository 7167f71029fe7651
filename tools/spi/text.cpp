#include "tools/spi/text.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "tools/spi/exit_status.h"
#include "tools/spi/system.h"

namespace spi::tool {

namespace {

// The first failure of a stream; later writes to it are dropped.
struct StreamState {
  bool failed = false;
  int error = 0;
};
StreamState outState, errState;

StreamState& StateOf(std::FILE* stream) { return stream == stderr ? errState : outState; }

void Write(std::FILE* stream, const std::string& text) {
  StreamState& state = StateOf(stream);
  if (state.failed) return;
  int error = 0;
  if (WriteText(stream, text, &error)) return;
  if (BrokenPipe(error)) EndNow(kExitBrokenPipe);
  state = {true, error};
}

// The code point of the UTF-8 sequence at text[at] and its length, or 0
// when the bytes there are not one valid, shortest sequence.
std::size_t DecodeUtf8(const std::string& text, std::size_t at, std::uint32_t* point) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  std::size_t length;
  std::uint32_t c, least;
  if (lead < 0x80) return *point = lead, 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, c = lead & 0x1Fu, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, c = lead & 0x0Fu, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, c = lead & 0x07u, least = 0x10000;
  else return 0;
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = c << 6 | (next & 0x3Fu);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return *point = c, length;
}

// Characters that must not reach a terminal as they are: C0 and C1
// controls, DEL, and the ones that reorder or hide the text around them
// (bidirectional overrides and isolates, line and paragraph separators).
bool Unsafe(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

const char kHex[] = "0123456789abcdef";

std::string Escaped(const std::string& text, bool doubleBackslashes) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t c = 0;
    const std::size_t length = DecodeUtf8(text, at, &c);
    if (length == 0) {  // a byte that is no text: as its value
      const auto byte = static_cast<std::uint8_t>(text[at++]);
      shown += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
      continue;
    }
    switch (c) {
      case '\t': shown += "\\t"; break;
      case '\r': shown += "\\r"; break;
      case '\n': shown += "\\n"; break;
      case '\\': shown += doubleBackslashes ? "\\\\" : "\\"; break;
      default:
        if (!Unsafe(c)) {
          shown.append(text, at, length);
        } else if (c < 0x100) {
          shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
        } else {
          shown += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4) shown += kHex[c >> shift & 15];
        }
    }
    at += length;
  }
  return shown;
}

}  // namespace

void Print(std::FILE* stream, const char* format, ...) {
  std::va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    Write(stream, std::string(text.data(), static_cast<std::size_t>(length)));
  }
  va_end(again);
}

void WriteOut(const void* data, std::size_t size) {
  Write(stdout, std::string(static_cast<const char*>(data), size));
}

int FinishOutput(int status) {
  int error = 0;
  if (!outState.failed && !FlushText(stdout, &error)) outState = {true, error};
  if (outState.failed && BrokenPipe(outState.error)) return kExitBrokenPipe;
  if (outState.failed)
    Print(stderr, "spi: standard output cannot be written%s%s\n", outState.error ? ": " : "",
          outState.error ? SystemErrorWords(outState.error).c_str() : "");
  std::fflush(stderr);
  return outState.failed || errState.failed ? kExitFailed : status;
}

std::string Shown(const std::string& name) { return Escaped(name, true); }

std::string ShownPath(const std::string& path) { return Escaped(path, false); }

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t c = 0;
    std::size_t length = DecodeUtf8(text, at, &c);
    if (length == 0) {
      out += "\\ufffd";
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out + "\"";
}

}  // namespace spi::tool
