#include "show/entry.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/byte_block.h"
#include "core/quoted.h"
#include "show/active_greeting.h"
#include "show/armed_commands.h"
#include "show/armed_waiter.h"
#include "show/carried_greeting.h"
#include "show/command_line.h"
#include "greeting/load.h"
#include "greeting/message_check.h"
#include "greeting/pack.h"
#include "greeting/summary.h"
#include "show/program.h"
#include "show/recorder.h"

#ifndef GS_VERSION
#error "GS_VERSION is set by the build from the project's version"
#endif

// The player a packed greeting is made of (greeting-show-player, built first
// and embedded into the shipped program by the build; other builds of this
// code, such as the test runner, carry none and cannot pack).
extern "C" const gs::ByteBlock gs_player_program __attribute__((weak));

namespace gs {
namespace {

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

// Loads the greeting to play: the named file, or else the one this
// executable carries. False (with the problems written) when it has problems.
bool PrepareGreeting(const std::string& path, int* status) {
  if (!path.empty()) {
    GreetingLoad load = LoadGreetingFile(path);
    if (!load.problems.empty()) {
      *status = ReportProblems(load.problems);
      return false;
    }
    UseGreeting(std::move(*load.greeting));
    return true;
  }
  return UseCarriedGreeting(status);
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const Result<CommandLine> line = ParseCommandLine(arguments);
  if (!line) {
    std::fprintf(stderr, "%s\n", line.reason().c_str());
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
      if (!load.problems.empty()) return ReportProblems(load.problems);
      std::fputs(DescribeGreeting(*load.greeting, line->greeting).c_str(), stdout);
      std::fputs(DescribeMessageLook(*load.greeting).c_str(), stdout);
      return 0;
    }
    case Action::kPack: {
      if (&gs_player_program == nullptr) {
        std::fprintf(stderr, "greeting-show: this build of the program cannot pack greetings\n");
        return 1;
      }
      const PackOutcome packed =
          PackGreeting(line->greeting, gs_player_program.bytes(),
                       static_cast<size_t>(gs_player_program.length), line->output);
      if (!packed.problems.empty()) {
        ReportProblems(packed.problems);
        return packed.greeting_problems ? 2 : 1;
      }
      std::printf("greeting-show: wrote %s, carrying %s\n", Quoted(line->output).c_str(),
                  Quoted(line->greeting).c_str());
      return 0;
    }
    case Action::kRecord:
      return RunRecording(*line);
    case Action::kArm:
      return ArmGreeting(*line);
    case Action::kArmed:
      return ListArmed();
    case Action::kDisarm:
      return Disarm(line->disarm);
    case Action::kWake:
      return WakeArmed();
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
