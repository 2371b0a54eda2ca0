// What the maker's window holds: a greeting being made, with every file it
// names as a path on this computer. Pure code: writing it as greeting text
// (and knowing which line holds which field), and reading it back from a
// greeting file, through the greeting layer's own reader.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "greeting/greeting.h"

namespace gs {

// The parts of the window a problem can point at.
enum class DraftField {
  kWhole,  // the greeting as a whole (or a line no field owns)
  kMessage,
  kColour,
  kMarks,
  kClosingSeconds,
  kCards,  // the set of cards (not one card)
  kCard1,
  kCard2,
  kCard3,
  kCard4,
  kCentrepiece,
  kIntroTune,
  kSong,
};

// A short name of the field, as the window labels it ("Card 2", "Song").
const char* DraftFieldName(DraftField field);

inline constexpr int kCardSlots = 4;

struct GreetingDraft {
  std::string message;  // lines joined by '\n'; empty keeps the standard text
  std::optional<GreetingColour> text_colour;
  bool marks = true;
  int closing_seconds = 0;
  std::array<std::string, kCardSlots> cards;  // paths; empty keeps the standard card
  std::string centrepiece;
  std::string intro_tune;
  std::string song;
};

// A greeting file's text, and which field each of its lines belongs to.
struct DraftText {
  std::string text;
  std::map<unsigned, DraftField> line_fields;  // 1-based line -> field
};

// Writes the draft as greeting text. `name_of` turns each file path into the
// name the text gives it (relative to where the text will be saved).
template <typename NameOf>
DraftText WriteDraftText(const GreetingDraft& draft, NameOf name_of);

// A TOML basic string holding `value`, quotes included.
std::string TomlString(const std::string& value);

struct OpenedDraft {
  GreetingDraft draft;
  std::vector<std::string> problems;  // the file's problems, as --check words them
};

// Reads a greeting file into a draft: every setting that can be read is kept
// (also when others have problems), and file names become paths next to it.
OpenedDraft OpenDraft(const std::string& path);

// The field a problem line ("FILE:LINE:COLUMN: text") belongs to, from the
// line map of the text it was found in.
DraftField FieldOfProblem(const std::string& problem, const std::string& label,
                          const std::map<unsigned, DraftField>& line_fields);

// ---- template definition ---------------------------------------------------
DraftText WriteDraftTextWith(const GreetingDraft& draft,
                             const std::array<std::string, kCardSlots>& card_names,
                             const std::string& centrepiece, const std::string& intro_tune,
                             const std::string& song);

template <typename NameOf>
DraftText WriteDraftText(const GreetingDraft& draft, NameOf name_of) {
  std::array<std::string, kCardSlots> cards;
  for (int i = 0; i < kCardSlots; ++i)
    if (!draft.cards[i].empty()) cards[i] = name_of(draft.cards[i]);
  auto name = [&](const std::string& path) { return path.empty() ? path : name_of(path); };
  return WriteDraftTextWith(draft, cards, name(draft.centrepiece), name(draft.intro_tune),
                            name(draft.song));
}

}  // namespace gs
