// The greeting file's TOML, checked key by key. Every problem is collected
// (not only the first) so that one run of --check shows them all.
//
// toml++ is used header-only and without exceptions: the parser is then
// compiled into this file (and instrumented with it when fuzzing), and its
// failures come back as values.
#define TOML_HEADER_ONLY 1
// These settings are defined before toml++ is included, because the library reads them while its
// header is processed.
#define TOML_EXCEPTIONS 0
// Formatters are switched off because the parsed document is only read and never written back out
// as TOML.
#define TOML_ENABLE_FORMATTERS 0
#include "show/greeting_toml.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>

namespace gs {
namespace {

// A problem's place is where its node or key begins: its line and column.
TextPlace PlaceOf(const toml::source_region& region) {
  return {region.begin.line, region.begin.column};
}

// Supplies the "not ..." part of wrong-type messages. All three date and time kinds share one
// wording, and any other node type reads "nothing".
const char* TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a floating-point number";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
      return "a date or time";
    default:
      return "nothing";
  }
}

// Lower case, with '-' and ' ' read as '_': how a key might be mistyped.
std::string Folded(std::string_view key) {
  // For example, "Closing-Seconds" becomes "closing_seconds", which then matches at distance 0.
  std::string out;
  for (char c : key) {
    if (c == '-' || c == ' ') c = '_';
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Edit distance counting a swap of two neighbours as one edit.
size_t Distance(const std::string& a, const std::string& b) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b. A swap costs
  // 1, so "mraks" to "marks" is 1, not 2.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The known key an unknown one most likely meant, or empty.
std::string_view NearestKey(std::string_view unknown) {
  // Keys over 64 bytes get no suggestion. This keeps the distance table small for arbitrary input.
  if (unknown.size() > 64) return {};
  const std::string folded = Folded(unknown);
  std::string_view best;
  size_t best_distance = 0;
  for (std::string_view key : GreetingKeys()) {
    const size_t distance = Distance(folded, std::string(key));
    // On equal distances the earlier key in GreetingKeys wins.
    if (best.empty() || distance < best_distance) {
      best = key;
      best_distance = distance;
    }
  }
  // Keys of 8 or more characters allow 3 edits and shorter ones allow 2. The distance must also be
  // below the typed length, so a 2-character key is never "corrected" by rewriting it whole. For
  // example, "colour" is 5 edits from "text_colour", so it falls through to the substring search.
  const size_t allowed = best.size() >= 8 ? 3 : 2;
  if (best_distance <= allowed && best_distance < folded.size()) return best;
  // A part of one key only ("colour", "closing", "tune").
  std::string_view only;
  // A folded key of 4 or more characters that appears inside exactly one known key names that key.
  // If it appears in two keys there is no suggestion.
  if (folded.size() >= 4) {
    for (std::string_view key : GreetingKeys()) {
      if (key.find(folded) == std::string_view::npos) continue;
      if (!only.empty()) return {};
      only = key;
    }
  }
  return only;
}

// Lists the keys comma-separated, in GreetingKeys order.
std::string KnownKeyList() {
  std::string out;
  for (std::string_view key : GreetingKeys()) {
    if (!out.empty()) out += ", ";
    out += key;
  }
  return out;
}

// Code points in valid UTF-8, or -1.
int64_t CountCodePoints(std::string_view text) {
  // Overlong forms, surrogates, values above 0x10FFFF and lead bytes C0, C1 and F5 to FF all give
  // -1. For example, C3 A9 decodes to 0xE9 and counts 1, while E0 80 80 decodes to 0, below 0x800,
  // and fails.
  int64_t count = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t value = 0;
    if (lead < 0x80) {
      value = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, value = lead & 0x07;
    } else {
      return -1;
    }
    // A lead byte with too few bytes after it ends the text mid-sequence, so the text is rejected.
    if (text.size() - i <= extra) return -1;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return -1;
      value = (value << 6) | (next & 0x3F);
    }
    const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (value < least[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return -1;
    }
    i += extra + 1;
    ++count;
  }
  return count;
}

class Checker {
 public:
  explicit Checker(GreetingText& out) : out_(out) {}

  void Problem(const toml::node& node, std::string text) {
    out_.problems.push_back({PlaceOf(node.source()), std::move(text)});
  }

  void WrongType(const toml::node& node, std::string_view key, const char* wanted) {
    Problem(node, std::string(key) + " must be " + wanted + ", not " + TypeName(node));
  }

  // The message is split at each \n, and a \r just before it is dropped. Line breaks do not count
  // as characters, so "Hi\r\nyou" becomes the lines "Hi" and "you" with 5 characters. Any problem
  // leaves the stored message unchanged.
  void Message(const toml::node& node) {
    const auto* value = node.as_string();
    if (!value) return WrongType(node, "message", "a string");
    const std::string& text = value->get();
    const int64_t count = CountCodePoints(text);
    if (count < 0) return Problem(node, "message is not valid UTF-8");
    std::vector<std::string> lines(1);
    int64_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
        lines.emplace_back();
      } else {
        lines.back() += text[i];
      }
    }
    // Every line decodes, since the whole text did and it was split only at ASCII bytes.
    for (const std::string& line : lines) characters += CountCodePoints(line);
    if (characters > kMaxMessageCharacters) {
      return Problem(node, "message has " + std::to_string(characters) +
                               " characters; at most " + std::to_string(kMaxMessageCharacters) +
                               " are allowed");
    }
    out_.settings.message = std::move(lines);
    out_.settings.message_characters = static_cast<int32_t>(characters);
  }

  void Marks(const toml::node& node) {
    const auto* value = node.as_boolean();
    if (!value) return WrongType(node, "marks", "true or false");
    out_.settings.marks = value->get();
  }

  // Only a TOML integer is accepted, so 3.0 is reported as the wrong type. The range 0 to
  // kMaxClosingSeconds is inclusive.
  void ClosingSeconds(const toml::node& node) {
    const auto* value = node.as_integer();
    if (!value) return WrongType(node, "closing_seconds", "a whole number of seconds");
    const int64_t seconds = value->get();
    if (seconds < 0 || seconds > kMaxClosingSeconds) {
      return Problem(node, "closing_seconds must lie between 0 and " +
                               std::to_string(kMaxClosingSeconds) + ", not " +
                               std::to_string(seconds));
    }
    out_.settings.closing_seconds = static_cast<int32_t>(seconds);
  }

  // For example, "#ff8000" gives 255, 128, 0. A rejected value is quoted only if it is valid UTF-8
  // of at most 40 bytes; otherwise it is shown as "...".
  void TextColour(const toml::node& node) {
    const auto* value = node.as_string();
    if (!value) return WrongType(node, "text_colour", "a string \"#RRGGBB\"");
    const std::string& text = value->get();
    const bool hex = text.size() == 7 && text[0] == '#' &&
                     std::all_of(text.begin() + 1, text.end(),
                                 [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (!hex) {
      const std::string shown = CountCodePoints(text) >= 0 && text.size() <= 40 ? text : "...";
      return Problem(node, "text_colour must be \"#RRGGBB\" (six hexadecimal digits), not \"" +
                               shown + "\"");
    }
    const auto channel = [&](int at) {
      // std::stoi cannot fail here, because all six digits were checked as hexadecimal above.
      return static_cast<uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16));
    };
    out_.settings.text_colour = GreetingColour{channel(1), channel(3), channel(5)};
  }

  // Records its own problem and returns nullopt for a wrong type, an empty name, an over-long
  // name, an embedded NUL or invalid UTF-8. The NamedFile keeps the key and place for later
  // messages.
  std::optional<NamedFile> Path(const toml::node& node, const std::string& key,
                                const char* wanted) {
    const auto* value = node.as_string();
    if (!value) {
      WrongType(node, key, wanted);
      return std::nullopt;
    }
    const std::string& path = value->get();
    if (path.empty()) {
      Problem(node, key + " is empty; it must name a file");
    } else if (path.size() > kMaxNamedPathBytes) {
      Problem(node, key + " is longer than " + std::to_string(kMaxNamedPathBytes) + " bytes");
    } else if (path.find('\0') != std::string::npos || CountCodePoints(path) < 0) {
      Problem(node, key + " is not a valid file name");
    } else {
      return NamedFile{path, PlaceOf(node.source()), key};
    }
    return std::nullopt;
  }

  // The list must have exactly four entries, named cards[1] to cards[4] in problems. The cards are
  // stored only if all four pass, so one bad entry leaves the setting as it was.
  void Cards(const toml::node& node) {
    const auto* list = node.as_array();
    if (!list) return WrongType(node, "cards", "an array of four picture files");
    if (list->size() != 4) {
      return Problem(node, "cards must list exactly 4 pictures, not " +
                               std::to_string(list->size()));
    }
    std::vector<NamedFile> cards;
    for (size_t i = 0; i < list->size(); ++i) {
      auto card = Path(*list->get(i), "cards[" + std::to_string(i + 1) + "]", "a picture file");
      if (card) cards.push_back(std::move(*card));
    }
    if (cards.size() == 4) out_.settings.cards = std::move(cards);
  }

  // Keys match exactly and case-sensitively. Only top-level keys are visited, so a table given as
  // a value is judged as that key's value.
  void Key(const toml::key& key, const toml::node& node) {
    const std::string_view name = key.str();
    if (name == "message") return Message(node);
    if (name == "marks") return Marks(node);
    if (name == "closing_seconds") return ClosingSeconds(node);
    if (name == "text_colour") return TextColour(node);
    if (name == "cards") return Cards(node);
    if (name == "centrepiece") {
      // A failed path stores nullopt, which clears any earlier setting.
      out_.settings.centrepiece = Path(node, "centrepiece", "a picture file");
      return;
    }
    if (name == "intro_tune") {
      out_.settings.intro_tune = Path(node, "intro_tune", "a sound file");
      return;
    }
    if (name == "song") {
      out_.settings.song = Path(node, "song", "a sound file");
      return;
    }
    // The shown key is clipped to 64 bytes. A clip that cuts a multi-byte character fails the
    // UTF-8 check and is shown as "...".
    std::string shown(name.substr(0, 64));
    if (CountCodePoints(shown) < 0) shown = "...";
    std::string text = "unknown key \"" + shown + "\"";
    const std::string_view nearest = NearestKey(name);
    if (!nearest.empty()) {
      text += " (did you mean \"" + std::string(nearest) + "\"?)";
    } else {
      text += " (known keys: " + KnownKeyList() + ")";
    }
    // Unknown keys are placed at the key itself, not at its value.
    out_.problems.push_back({PlaceOf(key.source()), std::move(text)});
  }

 private:
  GreetingText& out_;
};

}  // namespace

// This order decides ties in suggestions and the order of the known-key list.
const std::vector<std::string_view>& GreetingKeys() {
  static const std::vector<std::string_view> keys = {
      "message", "marks", "closing_seconds", "text_colour", "cards", "centrepiece", "intro_tune",
      "song"};
  return keys;
}

// A syntax error, including a key defined twice (which TOML forbids), yields that one problem and
// no key checks.
GreetingText ReadGreetingText(std::string_view text) {
  GreetingText out;
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    out.problems.push_back({PlaceOf(error.source()), "TOML syntax: " + std::string(error.description())});
    return out;
  }
  Checker checker(out);
  for (auto&& [key, node] : parsed.table()) checker.Key(key, node);
  // The table's iteration order need not follow the file, so problems are put in file order.
  // Problems at the same place keep the order they were found.
  std::stable_sort(out.problems.begin(), out.problems.end(),
                   [](const GreetingProblem& a, const GreetingProblem& b) {
                     return a.place.line != b.place.line ? a.place.line < b.place.line
                                                         : a.place.column < b.place.column;
                   });
  return out;
}

}  // namespace gs
