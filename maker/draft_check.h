// Checking a draft with the program's own greeting loader, exactly as
// --check and the show load a greeting file, and pointing each problem at
// the field of the window it concerns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "maker/draft.h"
#include "maker/draft_folder.h"

namespace gs {

struct DraftProblem {
  DraftField field = DraftField::kWhole;
  std::string text;  // what is wrong, without the file name and place
};

struct DraftCheck {
  std::vector<DraftProblem> problems;
  std::string summary;                 // what --check would print, when there are no problems
  std::optional<double> intro_seconds;  // the sounds' lengths, when they load
  std::optional<double> song_seconds;
};

// Writes the draft into `folder` and loads it. Runs on any thread.
DraftCheck CheckDraft(DraftFolder& folder, const GreetingDraft& draft);

// A problem line's text without its "FILE:LINE:COLUMN: " (or "FILE: ") head.
std::string ProblemText(const std::string& line, const std::string& label);

// The length of a sound the greeting loader accepted; none for MIDI.
std::optional<double> SoundSeconds(const GreetingSound& sound);

}  // namespace gs
