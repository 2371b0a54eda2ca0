// Reading the text of a greeting file: TOML syntax, the known keys, their
// types and ranges. Pure code: no file is opened here; the files the
// greeting names are only collected with where they were named.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "greeting/greeting.h"

namespace gs {

// A place in the greeting file, 1-based; line 0 means "the file as a whole".
struct TextPlace {
  uint32_t line = 0;
  uint32_t column = 0;
};

struct GreetingProblem {
  TextPlace place;
  std::string text;
};

// A file the greeting names, as written, and where.
struct NamedFile {
  std::string path;
  TextPlace place;
  std::string key;  // "cards[2]", "centrepiece", "intro_tune", "song"
};

// Characters as people see them (grapheme clusters), line breaks not counted.
inline constexpr int32_t kMaxMessageCharacters = 2000;
inline constexpr int64_t kMaxMessageCodePoints = 32000;
inline constexpr int32_t kMaxClosingSeconds = 600;
inline constexpr size_t kMaxNamedPathBytes = 1000;

struct GreetingSettings {
  std::optional<std::vector<std::string>> message;
  int32_t message_characters = 0;
  bool marks = true;
  int32_t closing_seconds = 0;
  std::optional<GreetingColour> text_colour;
  std::vector<NamedFile> cards;  // empty or exactly four
  std::optional<NamedFile> centrepiece;
  std::optional<NamedFile> intro_tune;
  std::optional<NamedFile> song;
};

struct GreetingText {
  GreetingSettings settings;
  std::vector<GreetingProblem> problems;  // in file order; settings are partial when not empty
};

// The known keys, in the order --check lists them.
const std::vector<std::string_view>& GreetingKeys();

GreetingText ReadGreetingText(std::string_view text);

}  // namespace gs
