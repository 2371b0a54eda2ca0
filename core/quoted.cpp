/*
 * Builds the escaped copy by decoding the input one UTF-8 sequence at a time, writing escapes for
 * control, C1 and reordering characters and copying everything else as its original bytes.
 */
#include "core/quoted.h"

#include <cstdint>
#include <cstdio>

#include "core/text.h"

namespace gs {
namespace {

bool Reorders(uint32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char escape[12];
  for (size_t i = 0; i < text.size();) {
    uint32_t c = 0;
    const size_t length = DecodeUtf8(text.substr(i), &c);
    // A length of 0 is taken as a byte that starts no valid sequence; it is escaped alone and
    // decoding resumes at the next byte.
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i]));
      out += escape;
      ++i;
      continue;
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else if ((c >= 0x80 && c <= 0x9F) || Reorders(c)) {
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace gs
