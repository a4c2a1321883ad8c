/*
 * Spells out control characters for a terminal, working through the text in a single pass that
 * steps over whole UTF-8 characters. write_for_terminal looks at the stream and decides whether
 * visible_controls runs at all. may_hold_controls judges single bytes instead, so it can say yes
 * to text that visible_controls then leaves unchanged.
 */
#include "output/terminal_text.hpp"

#include <unistd.h>

namespace mivo {

namespace {

// The caret form of a C0 control or delete: "^@" to "^_", and "^?".
void append_caret(std::string* out, unsigned char c) {
  out->push_back('^');
  // Adding 0x40 turns escape, 0x1b, into 0x5b, which is "["; delete would land outside ASCII, so
  // it has its own case.
  out->push_back(c == 0x7f ? '?' : static_cast<char>(c + 0x40));
}

// The number of bytes of a well-formed UTF-8 character at text (at most len), or 0.
std::size_t utf8_length(const unsigned char* text, std::size_t len) {
  unsigned char lead = text[0];
  std::size_t n = lead >= 0xf0 && lead <= 0xf4   ? 4
                  : lead >= 0xe0 && lead <= 0xef ? 3
                  : lead >= 0xc2 && lead <= 0xdf ? 2
                                                 : 0;
  // Tested before the loop, so a character cut off by the end of the text gives 0 and no byte past
  // len is read.
  if (n == 0 || n > len) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((text[i] & 0xc0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

std::string visible_controls(const char* text, std::size_t len) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::string out;
  out.reserve(len);
  for (std::size_t i = 0; i < len;) {
    unsigned char c = bytes[i];
    if (c < 0x20 || c == 0x7f) {
      if (c == '\n' || c == '\t') {
        out.push_back(static_cast<char>(c));
      } else {
        append_caret(&out, c);
      }
      ++i;
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t n = utf8_length(bytes + i, len - i);
    if (n == 2 && c == 0xc2 && bytes[i + 1] < 0xa0) {  // U+0080 to U+009F
      out += "M-";
      append_caret(&out, static_cast<unsigned char>(bytes[i + 1] - 0x80));
    } else if (n > 0) {
      out.append(text + i, n);
    } else if (c < 0xa0) {  // a C1 control to a terminal that reads single bytes
      out += "M-";
      append_caret(&out, static_cast<unsigned char>(c - 0x80));
      n = 1;
    } else {
      out.push_back(static_cast<char>(c));
      n = 1;
    }
    i += n;
  }
  return out;
}

bool may_hold_controls(const char* text, std::size_t len) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < len; ++i) {
    unsigned char c = bytes[i];
    // The euro sign, 0xe2 0x82 0xac, gives true because of its middle byte: a needless copy for
    // the caller, but never a missed control.
    if ((c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7f && c < 0xa0)) return true;
  }
  return false;
}

void write_for_terminal(std::FILE* stream, const char* text, std::size_t len) {
  int fd = fileno(stream);
  if (fd < 0 || isatty(fd) == 0) {
    std::fwrite(text, 1, len, stream);
    return;
  }
  std::string shown = visible_controls(text, len);
  std::fwrite(shown.data(), 1, shown.size(), stream);
}

}  // namespace mivo
