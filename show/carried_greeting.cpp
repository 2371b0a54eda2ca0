/*
 * Finds the running program's own path and reads the greeting this executable carries, making it
 * the one the show plays; any problems go to standard error with exit status 2.
 */
#include "show/carried_greeting.h"

#include <unistd.h>

#include <cstdio>

#include "greeting/pack.h"
#include "show/active_greeting.h"

namespace gs {

std::string OwnPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink does not end the text with a zero, so the returned length is used; on failure the
  // program's name stands in for messages.
  if (length <= 0) return "greeting-show";
  return std::string(path, static_cast<size_t>(length));
}

int ReportProblems(const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
  return 2;
}

bool UseCarriedGreeting(int* status) {
  CarriedGreeting carried = ReadCarriedGreeting("/proc/self/exe", OwnPath());
  if (!carried.problems.empty()) {
    *status = ReportProblems(carried.problems);
    return false;
  }
  if (carried.greeting) UseGreeting(std::move(*carried.greeting));
  return true;
}

}  // namespace gs
