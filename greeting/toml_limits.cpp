#include "greeting/toml_limits.h"

#include <string>
#include <vector>

namespace gs {
namespace {

// Walks the text as TOML's lexical structure has it (comments, the four kinds
// of string, keys, values, arrays and inline tables), counting only what
// the limits concern.
class ShapeScanner {
 public:
  explicit ShapeScanner(std::string_view text) : text_(text) {}

  std::optional<GreetingProblem> Scan() {
    while (at_ < text_.size() && !problem_) {
      const char c = text_[at_];
      if (c == '\n') {
        Advance(1);
        if (nesting_.empty()) in_key_ = true, key_parts_ = 0, key_started_ = false;
      } else if (c == '#') {
        while (at_ < text_.size() && text_[at_] != '\n') Advance(1);
      } else if (c == '"' || c == '\'') {
        StartKeyPart();
        SkipString(c);
      } else if (in_key_) {
        KeyCharacter(c);
      } else {
        ValueCharacter(c);
      }
    }
    return problem_;
  }

 private:
  void Advance(size_t count) {
    for (size_t i = 0; i < count && at_ < text_.size(); ++i, ++at_) {
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte == '\n') {
        ++line_;
        column_ = 1;
      } else if ((byte & 0xC0) != 0x80) {
        ++column_;  // columns count characters, not the bytes after a lead byte
      }
    }
  }

  TextPlace Here() const {
    return {line_, column_};
  }

  void StartKeyPart() {
    if (!in_key_) return;
    if (!key_started_) {
      key_started_ = true;
      key_place_ = Here();
      key_parts_ = 1;
    }
  }

  void KeyCharacter(char c) {
    if (!nesting_.empty() && (c == '}' || c == ']')) {
      nesting_.pop_back();  // an empty inline table, or a stray close: a value again
      in_key_ = false;
      Advance(1);
      return;
    }
    if (c == '[' && nesting_.empty() && !key_started_) {
      Advance(1);  // a table header: its key follows
      return;
    }
    if (c == '=' || c == ']') {
      in_key_ = c == ']';  // after a header the line ends; after '=' a value follows
      key_started_ = false;
      Advance(1);
      return;
    }
    if (c == '.') {
      if (++key_parts_ > kMaxGreetingKeyParts) {
        problem_ = GreetingProblem{key_place_, "this key has more than " +
                                                   std::to_string(kMaxGreetingKeyParts) +
                                                   " dotted parts; a greeting's keys have one"};
      }
    } else if (c != ' ' && c != '\t' && c != '\r') {
      StartKeyPart();
    }
    Advance(1);
  }

  void ValueCharacter(char c) {
    if (c == '[' || c == '{') {
      nesting_.push_back(c);
      if (nesting_.size() > kMaxGreetingNesting) {
        problem_ = GreetingProblem{Here(), "arrays and inline tables are nested more than " +
                                               std::to_string(kMaxGreetingNesting) +
                                               " deep here; a greeting needs two at most"};
        return;
      }
      if (c == '{') in_key_ = true, key_parts_ = 0, key_started_ = false;
    } else if (c == ']' || c == '}') {
      if (!nesting_.empty()) nesting_.pop_back();
    } else if (c == ',' && !nesting_.empty() && nesting_.back() == '{') {
      in_key_ = true, key_parts_ = 0, key_started_ = false;
    }
    Advance(1);
  }

  // From the opening quote to past the closing one (or the end of the
  // line for a one-line string that is not closed: the parser says so).
  void SkipString(char quote) {
    const bool triple = text_.substr(at_, 3) == std::string(3, quote);
    Advance(triple ? 3 : 1);
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\\' && quote == '"') {
        Advance(2);
      } else if (triple && text_.substr(at_, 3) == std::string(3, quote)) {
        Advance(3);
        // Up to two more quotes may close a multi-line string.
        for (int i = 0; i < 2 && at_ < text_.size() && text_[at_] == quote; ++i) Advance(1);
        return;
      } else if (!triple && (c == quote || c == '\n')) {
        if (c == quote) Advance(1);
        return;
      } else {
        Advance(1);
      }
    }
  }

  std::string_view text_;
  size_t at_ = 0;
  uint32_t line_ = 1;
  uint32_t column_ = 1;
  bool in_key_ = true;
  bool key_started_ = false;
  size_t key_parts_ = 0;
  TextPlace key_place_;
  std::vector<char> nesting_;
  std::optional<GreetingProblem> problem_;
};

}  // namespace

std::optional<GreetingProblem> CheckGreetingTextShape(std::string_view text) {
  return ShapeScanner(text).Scan();
}

}  // namespace gs
