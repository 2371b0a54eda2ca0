#include "show/entry.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "show/active_greeting.h"
#include "show/command_line.h"
#include "greeting/load.h"
#include "greeting/pack.h"
#include "greeting/summary.h"
#include "show/program.h"
#include "show/recorder.h"

#ifndef GS_VERSION
#error "GS_VERSION is set by the build from the project's version"
#endif

namespace gs {
namespace {

// The running program's own file, as the user knows it, for messages about
// what it carries; the program itself is read through /proc/self/exe.
std::string OwnPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "greeting-show";
  return std::string(path, static_cast<size_t>(length));
}

// The maker is its own program, installed beside this one; this process
// becomes it.
int RunMaker(const std::string& greeting) {
  std::string self = OwnPath();
  const size_t slash = self.rfind('/');
  const std::string maker =
      (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/greeting-show-maker";
  std::vector<char*> argv = {const_cast<char*>(maker.c_str())};
  if (!greeting.empty()) {
    argv.push_back(const_cast<char*>("--"));
    argv.push_back(const_cast<char*>(greeting.c_str()));
  }
  argv.push_back(nullptr);
  execv(maker.c_str(), argv.data());
  std::fprintf(stderr,
               "greeting-show: the greeting maker is not installed (no %s); install "
               "greeting-show-maker to make greetings in a window\n",
               maker.c_str());
  return 1;
}

int Problems(const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
  return 2;
}

// Loads the greeting to play: the named file, or else the one this
// executable carries. False (with the problems written) when it has problems.
bool PrepareGreeting(const std::string& path, int* status) {
  if (!path.empty()) {
    GreetingLoad load = LoadGreetingFile(path);
    if (!load.problems.empty()) {
      *status = Problems(load.problems);
      return false;
    }
    UseGreeting(std::move(*load.greeting));
    return true;
  }
  CarriedGreeting carried = ReadCarriedGreeting("/proc/self/exe", OwnPath());
  if (!carried.problems.empty()) {
    *status = Problems(carried.problems);
    return false;
  }
  if (carried.greeting) UseGreeting(std::move(*carried.greeting));
  return true;
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string error;
  std::optional<CommandLine> line = ParseCommandLine(arguments, &error);
  if (!line) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  switch (line->action) {
    case Action::kHelp:
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    case Action::kVersion:
      std::printf("greeting-show %s\n", GS_VERSION);
      return 0;
    case Action::kCheck: {
      GreetingLoad load = LoadGreetingFile(line->greeting);
      if (!load.problems.empty()) return Problems(load.problems);
      std::fputs(DescribeGreeting(*load.greeting, line->greeting).c_str(), stdout);
      return 0;
    }
    case Action::kPack: {
      std::vector<std::string> problems =
          PackGreeting(line->greeting, "/proc/self/exe", line->output);
      if (!problems.empty()) return Problems(problems);
      std::printf("greeting-show: wrote %s, carrying %s\n", line->output.c_str(),
                  line->greeting.c_str());
      return 0;
    }
    case Action::kRecord:
      return RunRecording(*line);
    case Action::kMake:
      return RunMaker(line->greeting);
    case Action::kShow: {
      int status = 0;
      if (!PrepareGreeting(line->greeting, &status)) return status;
      return RunProgram();
    }
  }
  return 2;
}

}  // namespace gs
