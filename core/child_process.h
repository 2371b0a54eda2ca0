// Starting a helper program (the private X server, the video encoder) as a
// child that gets exactly the descriptors it is meant to have: the ones
// named, at the numbers named, and /dev/null for any of 0, 1 and 2 not
// named. Everything else the program holds, including descriptors inherited
// from whoever started it, stays out of the child.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace gs {

struct ChildStart {
  std::string program;            // a path, as FindProgram gives it
  std::vector<std::string> argv;  // argv[0] included
  // (descriptor here, number in the child). Close-on-exec is cleared on the
  // child's copies, also when the two numbers are the same.
  std::vector<std::pair<int, int>> descriptors;
  // Sent to the child when this thread ends, so it never outlives us.
  int death_signal = 0;
  // A session of its own: a Ctrl-C in our terminal is for us, not for it.
  bool own_session = false;
};

// Starts the child and gives its process id, or the reason (errno's text)
// when fork fails. A program that cannot be run ends the child with status
// 127.
Result<pid_t> StartChild(const ChildStart& start);

// Where `name` is on the PATH (or the usual folders when PATH is unset), or
// empty.
std::string FindProgram(const std::string& name);

}  // namespace gs
