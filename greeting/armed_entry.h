// One armed greeting's entry: when it plays, how late it may still play,
// and what was armed. Kept as a few lines of text, read back with every
// line checked, since the file may have been damaged or edited by hand.
#pragma once

#include <string>

#include "core/result.h"
#include "greeting/armed_time.h"

namespace gs {

// How many days after its moment a greeting may still play at a login.
inline constexpr int kDefaultArmedDays = 7;
inline constexpr int kMaxArmedDays = 365;

struct ArmedEntry {
  int id = 0;  // 1 and up, the number of its files in the armed folder
  WallTime at;
  int within_days = kDefaultArmedDays;
  bool standard = false;  // the standard show: no greeting file is kept
  std::string from;       // what was armed, as the user named it
};

// The entry's text (the id is the file's name, not part of the text).
std::string EncodeArmedEntry(const ArmedEntry& entry);

// Reads an entry's text, or says why it is not one.
Result<ArmedEntry> DecodeArmedEntry(const std::string& text);

// `name` in double quotes, safe on a terminal: control characters, quotes,
// backslashes, bytes that are not UTF-8 and the characters that turn the
// direction of text are written as escapes.
std::string QuotedName(const std::string& name);

}  // namespace gs
