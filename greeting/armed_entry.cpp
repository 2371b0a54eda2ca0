// The entry text:
//
//   greeting-show armed 1
//   at 2026-12-25T09:00
//   within 7
//   show greeting            (or: show standard)
//   from "birthday.toml"     (quoted as QuotedName writes it)
//
// Lines end with "\n"; every line must be there, once, in this order.
#include "greeting/armed_entry.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace gs {
namespace {

// Must match the entry's first line exactly; text with any other first line is refused as not an
// entry.
constexpr char kFirstLine[] = "greeting-show armed 1";

bool TurnsDirection(int32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Reads back what QuotedName wrote; false for anything else.
bool Unquote(const std::string& quoted, std::string* out) {
  // Needs at least the two enclosing quotes; an unescaped quote between them is refused below.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  out->clear();
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c == '"') return false;
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    // An escape needs a character after the backslash that is not the closing quote; a backslash
    // right before the closing quote fails.
    if (++i + 1 >= quoted.size()) return false;
    const char e = quoted[i];
    if (e == '\\' || e == '"') {
      out->push_back(e);
    } else if (e == 'n') {
      out->push_back('\n');
    } else if (e == 't') {
      out->push_back('\t');
    } else if (e == 'x' && i + 3 < quoted.size()) {
      unsigned value = 0;
      if (std::sscanf(quoted.substr(i + 1, 2).c_str(), "%2x", &value) != 1) return false;
      out->push_back(static_cast<char>(value));
      i += 2;
    } else if (e == 'u' && quoted[i + 1] == '{') {
      const size_t end = quoted.find('}', i);
      if (end == std::string::npos || end + 1 >= quoted.size()) return false;
      unsigned value = 0;
      if (std::sscanf(quoted.substr(i + 2, end - i - 2).c_str(), "%x", &value) != 1 ||
          !TurnsDirection(static_cast<int32_t>(value)))
        return false;
      // Every accepted code point is below 0x10000: U+061C becomes D8 9C in two bytes, and U+200E
      // becomes E2 80 8E in three.
      if (value < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (value >> 6)));
      } else {
        out->push_back(static_cast<char>(0xE0 | (value >> 12)));
        out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      }
      out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
      i = end;
    } else {
      return false;
    }
  }
  return true;
}

// Splits at LF only, dropping each break; text without a final LF gets an extra "\x01" line, which
// never starts with a key, so such text fails the checks; empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      lines.push_back("\x01");  // no line break at the end: not written by us
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string QuotedName(const std::string& name) {
  std::string out = "\"";
  char escape[16];
  for (size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    uint32_t code_point = 0;
    const size_t length = DecodeUtf8(std::string_view(name).substr(i), &code_point);
    const auto c = static_cast<int32_t>(code_point);
    // A byte that starts no valid UTF-8 sequence is escaped alone and reading resumes at the next
    // byte, so a bad byte never swallows the ones after it.
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
      i += 1;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      // C1 controls are two bytes in UTF-8; each is written as it stands.
      for (size_t k = 0; k < length; ++k) {
        // Escapes every byte of the sequence: U+0085 is written as \xC2\x85, which Unquote reads
        // back as the same two bytes.
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(name[i + k]));
        out += escape;
      }
    } else if (TurnsDirection(c)) {
      std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(c));
      out += escape;
    } else {
      out.append(name, i, length);
    }
    i += length;
  }
  return out + "\"";
}

std::string EncodeArmedEntry(const ArmedEntry& entry) {
  return std::string(kFirstLine) + "\nat " + WallTimeText(entry.at) + "\nwithin " +
         std::to_string(entry.within_days) + "\nshow " +
         (entry.standard ? "standard" : "greeting") + "\nfrom " + QuotedName(entry.from) + "\n";
}

Result<ArmedEntry> DecodeArmedEntry(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  auto fail = [](const std::string& why) -> Result<ArmedEntry> { return Fail(why); };
  // Exactly five lines with the fixed header first; anything after the fifth line's break makes a
  // sixth line and fails.
  if (lines.size() != 5 || lines[0] != kFirstLine) return fail("not an armed greeting's entry");
  auto value = [&](size_t line, const std::string& key, std::string* out) {
    // rfind at position 0 only tests for a prefix: the line must begin with the key and one space.
    if (lines[line].rfind(key + " ", 0) != 0) return false;
    *out = lines[line].substr(key.size() + 1);
    return true;
  };
  ArmedEntry entry;
  std::string at, within, show, from;
  if (!value(1, "at", &at) || !value(2, "within", &within) || !value(3, "show", &show) ||
      !value(4, "from", &from))
    return fail("a line is missing or out of order");
  const WallTimeReading reading = ReadWallTime(at);
  // ReadWallTime also takes a space or a date alone, and moves 29 February of a common year to the
  // 28th; only the exact form EncodeArmedEntry writes passes.
  if (!reading.time || reading.leap_day_moved || at.size() != 16 || at[10] != 'T')
    return fail("its time is not a date and time");
  entry.at = *reading.time;
  // At most three digits, so stoi cannot overflow and 999 is the largest value the range check
  // sees.
  if (within.empty() || within.size() > 3 || within.find_first_not_of("0123456789") != std::string::npos)
    return fail("its number of days is not a number");
  entry.within_days = std::stoi(within);
  if (entry.within_days < 1 || entry.within_days > kMaxArmedDays)
    return fail("its number of days is out of range");
  if (show != "standard" && show != "greeting") return fail("it names no show");
  entry.standard = show == "standard";
  if (!Unquote(from, &entry.from)) return fail("its name is not quoted");
  return entry;
}

}  // namespace gs
