/*
 * Turns a GreetingDraft into greeting text in TOML form, and a greeting file back into a draft.
 * While writing, TextWriter records which field each 1-based line belongs to. FieldOfProblem uses
 * that line map to send a loader problem such as "FILE:5:3: ..." to the window field it concerns.
 * OpenDraft keeps whatever ReadGreetingText can read even when the loader refuses the file, and
 * turns relative file names into paths beside the file.
 */
#include "maker/draft.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "core/file.h"
#include "greeting/load.h"
#include "greeting/toml.h"

namespace gs {
namespace {

// Indexed by the DraftField value, so the order must follow the enum's declaration order, from
// kWhole to kSong.
const char* const kFieldNames[] = {
    "Greeting", "Message", "Text colour", "Marks", "Closing seconds", "Cards", "Card 1",
    "Card 2",   "Card 3",  "Card 4",      "Centrepiece", "Intro tune", "Song",
};

// "#RRGGBB" in upper-case hex. For example, red 255, green 128, blue 0 gives "#FF8000".
std::string ColourText(const GreetingColour& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.red, colour.green, colour.blue);
  return text;
}

class TextWriter {
 public:
  void Line(const std::string& text, DraftField field) {
    out_.text += text;
    out_.text += '\n';
    out_.line_fields[++line_] = field;
  }
  DraftText Take() { return std::move(out_); }

 private:
  DraftText out_;
  unsigned line_ = 0;
};

// A name the greeting wrote, as a path on this computer: relative names are
// taken from the greeting file's folder.
std::string PathBeside(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::path path(name);
  if (path.is_relative()) path = folder / path;
  return path.lexically_normal().string();
}

}  // namespace

const char* DraftFieldName(DraftField field) {
  return kFieldNames[static_cast<int>(field)];
}

std::string TomlString(const std::string& value) {
  std::string out = "\"";
  for (unsigned char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

DraftText WriteDraftTextWith(const GreetingDraft& draft,
                             const std::array<std::string, kCardSlots>& card_names,
                             const std::string& centrepiece, const std::string& intro_tune,
                             const std::string& song) {
  // A setting still at its standard value (no message, marks on, 0 closing seconds, no colour, no
  // file) gets no line, so the reader applies its own standard.
  TextWriter w;
  w.Line("# A greeting for greeting-show, made with greeting-show-maker.", DraftField::kWhole);
  if (!draft.message.empty()) w.Line("message = " + TomlString(draft.message), DraftField::kMessage);
  if (!draft.marks) w.Line("marks = false", DraftField::kMarks);
  if (draft.closing_seconds != 0)
    w.Line("closing_seconds = " + std::to_string(draft.closing_seconds),
           DraftField::kClosingSeconds);
  if (draft.text_colour)
    w.Line("text_colour = " + TomlString(ColourText(*draft.text_colour)), DraftField::kColour);
  bool any_card = false;
  for (const std::string& name : card_names) any_card = any_card || !name.empty();
  if (any_card) {
    // One card a line, so that a problem's line says which card it is. A
    // slot left standard is left out: the reader then says how many are
    // missing.
    w.Line("cards = [", DraftField::kCards);
    for (int i = 0; i < kCardSlots; ++i)
      if (!card_names[i].empty())
        w.Line("  " + TomlString(card_names[i]) + ",",
               static_cast<DraftField>(static_cast<int>(DraftField::kCard1) + i));
    w.Line("]", DraftField::kCards);
  }
  if (!centrepiece.empty()) w.Line("centrepiece = " + TomlString(centrepiece), DraftField::kCentrepiece);
  if (!intro_tune.empty()) w.Line("intro_tune = " + TomlString(intro_tune), DraftField::kIntroTune);
  if (!song.empty()) w.Line("song = " + TomlString(song), DraftField::kSong);
  return w.Take();
}

OpenedDraft OpenDraft(const std::string& path) {
  OpenedDraft out;
  GreetingLoad load = LoadGreetingFile(path);
  out.problems = std::move(load.problems);
  // As much of a file the loader refused as it allows (a regular file
  // only: a named pipe must not hold the window).
  std::string text;
  // A file that is not regular, or cannot be opened or read, leaves `text` empty, and the draft
  // then holds only standard values.
  if (Result<FileForReading> file = FileForReading::Open(path); file && file->regular()) {
    // Reads no more than kMaxGreetingFileBytes, however large the file claims to be.
    text.resize(static_cast<size_t>(std::min<uint64_t>(file->size(), kMaxGreetingFileBytes)));
    if (!file->ReadAt(0, reinterpret_cast<uint8_t*>(text.data()), text.size())) text.clear();
  }
  // Whatever the loader said about the file itself, what can be read is kept.
  const GreetingSettings s = ReadGreetingText(text).settings;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  GreetingDraft& d = out.draft;
  if (s.message) {
    for (size_t i = 0; i < s.message->size(); ++i) {
      if (i) d.message += '\n';
      d.message += (*s.message)[i];
    }
  }
  d.text_colour = s.text_colour;
  d.marks = s.marks;
  d.closing_seconds = s.closing_seconds;
  // Cards past the window's kCardSlots slots are dropped.
  for (size_t i = 0; i < s.cards.size() && i < kCardSlots; ++i)
    d.cards[i] = PathBeside(folder, s.cards[i].path);
  if (s.centrepiece) d.centrepiece = PathBeside(folder, s.centrepiece->path);
  if (s.intro_tune) d.intro_tune = PathBeside(folder, s.intro_tune->path);
  if (s.song) d.song = PathBeside(folder, s.song->path);
  return out;
}

DraftField FieldOfProblem(const std::string& problem, const std::string& label,
                          const std::map<unsigned, DraftField>& line_fields) {
  if (problem.compare(0, label.size(), label) != 0 || problem.size() <= label.size() ||
      problem[label.size()] != ':')
    return DraftField::kWhole;
  const char* at = problem.c_str() + label.size() + 1;
  char* end = nullptr;
  const unsigned long line = std::strtoul(at, &end, 10);
  if (end == at || *end != ':') return DraftField::kWhole;
  auto found = line_fields.find(static_cast<unsigned>(line));
  return found == line_fields.end() ? DraftField::kWhole : found->second;
}

}  // namespace gs
