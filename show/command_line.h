// The program's command line: what to do, and with which files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace gs {

enum class Action {
  kShow, kCheck, kPack, kRecord, kMake, kHelp, kVersion, kArm, kArmed, kDisarm, kWake
};

struct CommandLine {
  Action action = Action::kShow;
  std::string greeting;  // a greeting file, or empty for none
  std::string output;    // --pack's -o FILE, --record's OUTPUT.mp4
  int width = 1920;      // --record's --size
  int height = 1080;
  std::string background;  // --record's --background PICTURE
  std::string on;          // --arm's --on WHEN, as given
  int within_days = 0;     // --arm's --within DAYS (0: the default)
  std::string disarm;      // --disarm's ID or "all"
};

// Reads the arguments after the program's name. A usage error's reason is
// one line that says what is wrong and how the command line goes.
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string HelpText();

// Sizes the recorder accepts: even, from 320x240 to 3840x2160, landscape or
// upright.
bool RecordSizeFits(int width, int height);

}  // namespace gs
