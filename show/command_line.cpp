// The command line: a greeting file, or one of --check, --pack, --record,
// --help and --version. Kept small and conventional: options may come in any
// order after their action, "--name=value" is the same as "--name value", and
// "--" ends the options (for a file whose name starts with "-").
#include "show/command_line.h"

#include <algorithm>
#include <cstdlib>

#include "core/quoted.h"
#include "media/video_format.h"

namespace gs {
namespace {

// Usage appends this after every error, so each usage error is one line that ends with the
// synopsis.
constexpr char kUsage[] =
    "usage: greeting-show [GREETING.toml] | --check GREETING.toml | "
    "--pack GREETING.toml -o FILE | --record OUTPUT.mp4 [GREETING.toml] [--size WxH] "
    "[--background PICTURE] | --arm GREETING --on WHEN [--within DAYS] | --armed | "
    "--disarm ID|all | --make [GREETING.toml] | --help | --version";

Failure Usage(const std::string& what) {
  return Fail("greeting-show: " + what + "; " + kUsage);
}

// "1280x720" into its two numbers; false for anything else.
bool ParseSize(const std::string& text, int* width, int* height) {
  // Width and height are each at most five digits: x > 5 caps the width, and size - x > 6 caps the
  // height. For "1280x720" x is 4 and 8 - 4 = 4, so it passes; "x720" and "1280x" fail. A second
  // 'x' fails the digit check below, and five digits keep atoi well inside int.
  size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 >= text.size() || x > 5 || text.size() - x > 6)
    return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != x && (text[i] < '0' || text[i] > '9')) return false;
  *width = std::atoi(text.substr(0, x).c_str());
  *height = std::atoi(text.substr(x + 1).c_str());
  return true;
}

}  // namespace

// Landscape or upright alike: a phone's video is the same sizes turned.
bool RecordSizeFits(int width, int height) {
  // Compares the shorter side with 240..2160 and the longer with 320..3840, so 720x1280 fits as
  // well as 1280x720, while 240x240 fails because its longer side is under 320.
  const int longer = std::max(width, height), shorter = std::min(width, height);
  return width % 2 == 0 && height % 2 == 0 && shorter >= 240 && longer >= 320 &&
         shorter <= 2160 && longer <= 3840;
}

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::vector<std::string> files;
  bool options_ended = false, action_given = false, size_given = false, background_given = false;
  std::string output_option;  // -o for --pack
  // The first action option wins; any later one makes this return false, and the caller turns that
  // into a usage error.
  auto take_action = [&](Action action) {
    if (action_given) return false;
    line.action = action;
    action_given = true;
    return true;
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    // An empty argument, a lone "-", anything without a leading '-', and anything after "--" is
    // taken as a file.
    if (options_ended || argument.empty() || argument[0] != '-' || argument == "-") {
      files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    std::string name = argument, value;
    bool has_value = false;
    // Only a "--" option splits at '='; "-o=x" stays whole and falls through to the unknown-option
    // error.
    if (size_t eq = argument.find('='); argument.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = argument.substr(0, eq);
      value = argument.substr(eq + 1);
      has_value = true;
    }
    // Uses the value after '=', or else takes the next argument whatever it looks like, advancing
    // i so the loop skips it: "--on --within" takes "--within" as the date.
    auto needs_value = [&](const char* what) -> bool {
      if (has_value) return true;
      if (i + 1 >= arguments.size()) return false;
      value = arguments[++i];
      (void)what;
      return true;
    };
    if (name == "--help" || name == "-h") {
      // "--help=x" is refused as well as a second action.
      if (has_value || !take_action(Action::kHelp)) return Usage("--help takes nothing else");
    } else if (name == "--version") {
      if (has_value || !take_action(Action::kVersion))
        return Usage("--version takes nothing else");
    } else if (name == "--check") {
      if (!take_action(Action::kCheck)) return Usage("only one of --check, --pack, --record");
      // "--check=FILE" adds the file here; "--check FILE" gets it as an ordinary file argument, so
      // both end in files and are checked after the loop.
      if (has_value) files.push_back(value);
    } else if (name == "--pack") {
      if (!take_action(Action::kPack)) return Usage("only one of --check, --pack, --record");
      if (has_value) files.push_back(value);
    } else if (name == "--make") {
      if (!take_action(Action::kMake)) return Usage("--make opens the maker, nothing else");
      if (has_value) files.push_back(value);
    } else if (name == "--record") {
      if (!take_action(Action::kRecord))
        return Usage("only one of --check, --pack, --record");
      // Unlike --check, --record always takes the following argument as its output, so the
      // greeting has to come as a separate file argument.
      if (!needs_value("--record")) return Usage("--record needs an output file");
      line.output = value;
    } else if (name == "--arm") {
      if (!take_action(Action::kArm)) return Usage("only one action at a time");
      if (has_value) files.push_back(value);
    } else if (name == "--armed" || name == "--wake") {
      // --wake is parsed like --armed: an action that takes no value.
      if (has_value || !take_action(name == "--armed" ? Action::kArmed : Action::kWake))
        return Usage(name + " takes nothing else");
    } else if (name == "--disarm") {
      if (!take_action(Action::kDisarm)) return Usage("only one action at a time");
      if (!needs_value("--disarm")) return Usage("--disarm needs an ID or 'all'");
      line.disarm = value;
    } else if (name == "--on") {
      if (!needs_value("--on")) return Usage("--on needs a date (YYYY-MM-DD[THH:MM])");
      line.on = value;
    } else if (name == "--within") {
      if (!needs_value("--within")) return Usage("--within needs a number of days");
      // At most three digits, digits only, and from 1 to 365, so "007" gives 7 while "0" is
      // refused; within_days therefore stays 0 only when --within was not given, which the check
      // against --arm below relies on.
      if (value.empty() || value.size() > 3 ||
          value.find_first_not_of("0123456789") != std::string::npos ||
          std::atoi(value.c_str()) < 1 || std::atoi(value.c_str()) > 365)
        return Usage("--within must be a number of days from 1 to 365, not '" + Quoted(value) + "'");
      line.within_days = std::atoi(value.c_str());
    } else if (name == "-o" || name == "--output") {
      if (!needs_value("-o")) return Usage(name + " needs a file");
      // Kept apart from line.output until the action is known, because --record fills that field
      // itself.
      output_option = value;
    } else if (name == "--size") {
      if (!needs_value("--size")) return Usage("--size needs WIDTHxHEIGHT");
      // ParseSize writes width and height before RecordSizeFits is asked, but a refused size ends
      // parsing with an error, so those values are never returned.
      if (!ParseSize(value, &line.width, &line.height) || !RecordSizeFits(line.width, line.height))
        return Usage(
            "--size must be WIDTHxHEIGHT, even, from 320x240 to 3840x2160 or upright, not '" +
            Quoted(value) + "'");
      size_given = true;
    } else if (name == "--background") {
      if (!needs_value("--background")) return Usage("--background needs a picture file");
      line.background = value;
      background_given = true;
    } else {
      return Usage("unknown option '" + Quoted(argument) + "'");
    }
  }
  // These checks come after the loop because options may appear in any order relative to their
  // action.
  const Action action = line.action;
  if ((action == Action::kHelp || action == Action::kVersion) &&
      (!files.empty() || size_given || background_given || !output_option.empty()))
    return Usage(action == Action::kHelp ? "--help takes nothing else"
                                               : "--version takes nothing else");
  if (action != Action::kRecord && (size_given || background_given))
    return Usage("--size and --background go with --record");
  if (action != Action::kPack && !output_option.empty()) return Usage("-o goes with --pack");
  if (action != Action::kArm && (!line.on.empty() || line.within_days != 0))
    return Usage("--on and --within go with --arm");
  if ((action == Action::kArmed || action == Action::kDisarm || action == Action::kWake) &&
      !files.empty())
    return Usage("'" + Quoted(files[0]) + "' does not go with --armed, --disarm or --wake");
  // --arm needs exactly one greeting, which may also be a packed greeting or the word 'standard'.
  if (action == Action::kArm && (files.size() != 1 || line.on.empty()))
    return Usage("--arm needs a greeting (a file, a packed greeting or 'standard') and --on WHEN");
  if (files.size() > 1) return Usage("more than one greeting file ('" + Quoted(files[1]) + "')");
  if (!files.empty()) line.greeting = files[0];
  // The plain show, --record and --make may run without a greeting file; --check and --pack may
  // not.
  if ((action == Action::kCheck || action == Action::kPack) && line.greeting.empty())
    return Usage(std::string(action == Action::kCheck ? "--check" : "--pack") +
                           " needs a greeting file");
  if (action == Action::kPack) {
    if (output_option.empty()) return Usage("--pack needs -o FILE");
    line.output = output_option;
  }
  // The output's extension has to be one VideoFormatFor knows; --record always set line.output in
  // the loop.
  if (action == Action::kRecord && !VideoFormatFor(line.output))
    return Usage(std::string("--record writes a ") + AcceptedVideoExtensions() +
                 " file, not '" + Quoted(line.output) + "'");
  return line;
}

std::string HelpText() {
  return R"(Usage: greeting-show [GREETING.toml]
       greeting-show --check GREETING.toml
       greeting-show --pack GREETING.toml -o FILE
       greeting-show --record OUTPUT.mp4 [GREETING.toml] [--size WxH] [--background PICTURE]
       greeting-show --arm GREETING --on WHEN [--within DAYS] | --armed | --disarm ID|all
       greeting-show --make [GREETING.toml]
       greeting-show --help | --version

A birthday greeting that plays over your desktop: a tune, hearts of roses,
four greeting cards around a cake, falling flowers and bursts of flowers,
then a closing message. It takes about two and a half minutes; after the
first minute, Esc ends it.

  GREETING.toml        play the show with this greeting: your message, cards,
                       centre picture, tune and song (see greeting-show(6));
                       without one, the standard show (or the greeting this
                       file carries, when it was made with --pack)
  --check GREETING     check the greeting and say what it changes; shows nothing
  --pack GREETING -o FILE
                       write a copy of this program that carries the greeting
                       and every file it names, to send as one file
  --record OUTPUT.mp4  render the show into a video on a private screen, faster
                       than real time: .mp4 (H.264 and AAC), .webm (VP9 and
                       Opus) or .mkv (H.264 and AAC); needs Xvfb and ffmpeg
  --size WxH           the video's size (default 1920x1080; even, from 320x240
                       to 3840x2160, or upright from 240x320 to 2160x3840)
  --background PICTURE the desktop the video shows under the show (default: a
                       calm picture of our own)
  --arm GREETING --on WHEN [--within DAYS]
                       play the greeting (a greeting file, a packed greeting or
                       'standard') by itself at that local time: WHEN is
                       YYYY-MM-DD or YYYY-MM-DDTHH:MM; if you are not logged in
                       then, at your next login, up to DAYS later (default 7)
  --armed              list the armed greetings, their IDs and times
  --disarm ID|all      remove an armed greeting, or all of them
  --wake               play what is due and wait in this desktop session for
                       the rest (run by the login entry --arm makes)
  --make [GREETING]    open the greeting maker (greeting-show-maker), a window
                       to make or change a greeting without a text editor
  --help, --version    this text, or the version

Exit status: 0 when the show ends (or Esc ends it), 1 on a failure (such as a
lost display or a recording that could not be written), 2 for a wrong command
line or a greeting with problems (one line each on standard error).
)";
}

}  // namespace gs
