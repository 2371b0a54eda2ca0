// A greeting packed into a copy of the program, and the one the running
// program may carry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "greeting/greeting.h"

namespace gs {

struct PackOutcome {
  std::vector<std::string> problems;  // empty when the copy was written
  // Problems of the greeting itself (the program's status 2), else of
  // reading the program or writing the copy (status 1).
  bool greeting_problems = false;
};

// Loads the greeting at `greeting_path` and, when it has no problems, writes
// `target` as a copy of `executable` carrying it and every file it names.
PackOutcome PackGreeting(const std::string& greeting_path, const std::string& executable,
                         const std::string& target);

// The same with the executable to copy given in memory: the player a packed
// greeting is made of, which the program carries.
PackOutcome PackGreeting(const std::string& greeting_path, const uint8_t* player,
                         size_t player_length, const std::string& target);

struct CarriedGreeting {
  std::optional<Greeting> greeting;   // the packed greeting, when there is one and it loads
  std::vector<std::string> problems;  // a damaged payload or a greeting that does not load
};

// What `executable` (normally "/proc/self/exe") carries: nothing (no greeting,
// no problems), a greeting, or problem lines. The lines name the file as
// `shown_as` when given (the path the user knows), else as `executable`.
CarriedGreeting ReadCarriedGreeting(const std::string& executable,
                                    const std::string& shown_as = {});

}  // namespace gs
