// The shape of a greeting file's text checked before the TOML parser sees
// it: the parser follows dotted keys and nested values by recursion, so a
// key of a hundred thousand parts would exhaust the stack, and keys of
// thousands of parts each make it slow. No real greeting comes near these
// limits: its keys have one part and its only nested value is the list of
// cards.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "greeting/toml.h"

namespace gs {

// Parts of one dotted key (a table header's or a key's, each counted alone).
inline constexpr size_t kMaxGreetingKeyParts = 32;
// Arrays and inline tables inside each other.
inline constexpr size_t kMaxGreetingNesting = 32;

// The first place where `text` goes past a limit, with the problem; nothing
// when it keeps within them. Reads the text once, in linear time, whatever
// it holds (also text that is not valid TOML, which the parser then reports).
std::optional<GreetingProblem> CheckGreetingTextShape(std::string_view text);

}  // namespace gs
