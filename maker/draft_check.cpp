/*
 * Checks a draft by writing it into a DraftFolder and loading it with LoadGreetingFile, the same
 * loader --check uses. Each problem line is split into the window field it belongs to, through the
 * written text's line map, and its text without the file and place. When the greeting loads, the
 * summary and the two sounds' lengths come from it. When it does not, each sound is checked alone
 * so its length can still be shown.
 */
#include "maker/draft_check.h"

#include <cctype>

#include "greeting/load.h"
#include "greeting/summary.h"

namespace gs {
namespace {

// A sound on its own, to know its length while other fields have problems.
std::optional<double> LoneSoundSeconds(DraftFolder& folder, const std::string& path) {
  // The sound is put in the song slot of an otherwise empty draft, whether it is the song or the
  // intro tune. The loader then judges it apart from the draft's other problems.
  GreetingDraft lone;
  lone.song = path;
  DraftText text;
  GreetingLoad load = LoadGreetingFile(folder.Write(lone, "sound.toml", &text));
  if (!load.greeting || !load.greeting->song) return std::nullopt;
  return SoundSeconds(*load.greeting->song);
}

}  // namespace

std::optional<double> SoundSeconds(const GreetingSound& sound) {
  // frames divided by sample rate. For example, 441000 frames at 44100 Hz gives 10 seconds. MIDI,
  // or a rate of 0, gives no length.
  if (sound.source == SoundSource::kMidi || sound.sample_rate == 0) return std::nullopt;
  return static_cast<double>(sound.frames) / sound.sample_rate;
}

std::string ProblemText(const std::string& line, const std::string& label) {
  // A line that does not start with the label comes back whole. Otherwise up to two ":digits"
  // groups and then one ": " are skipped. For example, both "L:5:3: bad" and "L: bad" give "bad".
  if (line.compare(0, label.size(), label) != 0) return line;
  size_t at = label.size();
  // ":LINE:COLUMN" when the place is known.
  for (int part = 0; part < 2 && at + 1 < line.size() && line[at] == ':' &&
                     std::isdigit(static_cast<unsigned char>(line[at + 1]));
       ++part) {
    ++at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
  }
  if (line.compare(at, 2, ": ") == 0) at += 2;
  return line.substr(at);
}

DraftCheck CheckDraft(DraftFolder& folder, const GreetingDraft& draft) {
  DraftCheck out;
  DraftText text;
  // The same `text` both writes the file and maps its lines, so the line numbers in the problems
  // match the map.
  const std::string path = folder.Write(draft, "draft.toml", &text);
  GreetingLoad load = LoadGreetingFile(path);
  for (const std::string& line : load.problems)
    out.problems.push_back({FieldOfProblem(line, path, text.line_fields), ProblemText(line, path)});
  if (load.greeting) {
    out.summary = DescribeGreeting(*load.greeting, "this greeting");
    if (load.greeting->intro_tune) out.intro_seconds = SoundSeconds(*load.greeting->intro_tune);
    if (load.greeting->song) out.song_seconds = SoundSeconds(*load.greeting->song);
  } else {
    if (!draft.intro_tune.empty()) out.intro_seconds = LoneSoundSeconds(folder, draft.intro_tune);
    if (!draft.song.empty()) out.song_seconds = LoneSoundSeconds(folder, draft.song);
  }
  return out;
}

}  // namespace gs
