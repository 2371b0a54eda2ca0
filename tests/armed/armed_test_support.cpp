/*
 * Sets up the helpers behind the armed-greeting tests: a private home whose commands run under a
 * moved clock, and a scan of /proc that finds this home's program processes. Program and LogIn
 * build an env prefix (Environment), then a faketime prefix (Command) whose offset is worked out
 * from the real clock at call time, so the moved clock starts at the requested wall time and runs
 * on from there. ProgramOnClockFile preloads the faketime library directly and points it at a
 * file, so rewriting that file moves the clock of processes already running. Running sorts the
 * processes it finds into waiters and shows by parentage, and the destructor kills whatever
 * Running still finds.
 */
#include "tests/armed/armed_test_support.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/show/show_process.h"
#include "tests/support/virtual_desktop.h"

namespace gs::test {
namespace {

// A file that cannot be opened yields an empty string, which every caller here treats as no match.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty when the link cannot be read (the process has exited or is not readable by us), so such a
// pid never equals the program path.
std::string ExeOf(pid_t pid) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::string() : target.string();
}

pid_t ParentOf(pid_t pid) {
  // The command name in stat sits in parentheses and may contain spaces or ')' itself, so parsing
  // starts after the last ')': skipping ") " leaves the state letter and then the parent pid, e.g.
  // "123 (greeting show) S 45 ..." gives 45.
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  char state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

}  // namespace

long long WallSeconds(const std::string& wall) {
  // TZ is set in this test process as well, so every later local-time conversion in it uses
  // kTestZone.
  setenv("TZ", kTestZone, 1);
  tzset();
  struct tm t {};
  strptime(wall.c_str(), "%Y-%m-%d %H:%M:%S", &t);
  // -1 lets mktime pick summer time from the date itself, so a June wall time gets UTC+2 and a
  // December one UTC+1.
  t.tm_isdst = -1;
  return static_cast<long long>(mktime(&t));
}

long long ClockOffset(const std::string& wall) {
  // Measured against the real clock at this moment, so a process started a little later starts a
  // little later on its moved clock, never earlier.
  return WallSeconds(wall) - static_cast<long long>(time(nullptr));
}

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // done is checked before each deadline test, so a condition already true returns true even with
  // a timeout of 0; false means it was still false after the deadline.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

PrivateUser::PrivateUser() {
  // Creates the folder Environment passes as XDG_CONFIG_DIRS, so that variable names an existing
  // folder with no configuration in it.
  home_.Write("system-xdg/.keep", std::string());
}

PrivateUser::~PrivateUser() {
  // SIGKILL to shows and waiters alike, so a test that fails part way does not leave this home's
  // processes running into later tests.
  const Processes left = Running();
  for (pid_t pid : left.shows) kill(pid, SIGKILL);
  for (pid_t pid : left.waiters) kill(pid, SIGKILL);
}

std::string PrivateUser::ArmedFolder() const {
  return home_.Path(".local/share/greeting-show/armed");
}

std::string PrivateUser::AutostartEntry() const {
  return home_.Path(".config/autostart/greeting-show-armed.desktop");
}

std::vector<std::string> PrivateUser::ArmedFiles() const {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload makes a missing folder give an empty list instead of throwing; the
  // sort gives a fixed order such as 1.greeting, 1.playing, 2.armed.
  for (const auto& item : std::filesystem::directory_iterator(ArmedFolder(), error)) {
    const std::string name = item.path().filename().string();
    if (name != ".lock" && name != ".waiter") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> PrivateUser::Environment(bool in_session) const {
  // Starting with env keeps the variables to the one command that follows; being logged out is
  // modelled only by unsetting DISPLAY.
  std::vector<std::string> argv = {"env"};
  if (!in_session) argv.insert(argv.end(), {"-u", "DISPLAY"});
  argv.insert(argv.end(), {"HOME=" + home_.path(), "XDG_DATA_HOME=" + home_.Path(".local/share"),
                           "XDG_CONFIG_HOME=" + home_.Path(".config"),
                           "XDG_CONFIG_DIRS=" + home_.Path("system-xdg"),
                           std::string("TZ=") + kTestZone});
  return argv;
}

std::vector<std::string> PrivateUser::Command(const std::string& wall, bool in_session,
                                              std::vector<std::string> command) const {
  std::vector<std::string> argv = Environment(in_session);
  const long long offset = ClockOffset(wall);
  // faketime -f reads "+N" as N seconds ahead; to_string already writes the minus of a negative
  // offset, e.g. a wall time an hour ahead gives "+3600". --exclude-monotonic keeps the monotonic
  // clock real, so the program's own timers and sleeps are not shifted.
  argv.insert(argv.end(), {"faketime", "-m", "--exclude-monotonic", "-f",
                           (offset < 0 ? "" : "+") + std::to_string(offset)});
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

int PrivateUser::ProgramOnClockFile(const std::string& clock, bool in_session,
                                    const std::vector<std::string>& arguments,
                                    std::string* output) const {
  // The library the faketime command preloads, wherever the architecture puts it.
  std::string library;
  std::error_code error;
  // Every /usr/lib subfolder is tried and the last that holds the library wins; if none does,
  // LD_PRELOAD is empty and the clock is not moved at all.
  for (const auto& arch : std::filesystem::directory_iterator("/usr/lib", error)) {
    const auto candidate = arch.path() / "faketime/libfaketimeMT.so.1";
    if (std::filesystem::exists(candidate, error)) library = candidate.string();
  }
  std::vector<std::string> argv = Environment(in_session);
  argv.insert(argv.end(), {"LD_PRELOAD=" + library, "FAKETIME_TIMESTAMP_FILE=" + clock,
                           "FAKETIME_CACHE_DURATION=1", "FAKETIME_DONT_FAKE_MONOTONIC=1",
                           ShippedPath()});
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunCommand(argv, 60'000, output);
}

int PrivateUser::Program(const std::string& wall, bool in_session,
                         const std::vector<std::string>& arguments, std::string* output) const {
  std::vector<std::string> command = {ShippedPath()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunCommand(Command(wall, in_session, command), 60'000, output);
}

int PrivateUser::LogIn(const std::string& wall) const {
  // dex runs with DISPLAY kept and the moved clock, and whatever it starts from the autostart
  // entries inherits that environment and offset.
  return RunCommand(Command(wall, true, {"dex", "--autostart"}), 30'000);
}

PrivateUser::Processes PrivateUser::Running() const {
  Processes out;
  const std::string program = ShippedPath();
  const std::string home = "HOME=" + home_.path();
  std::vector<pid_t> ours;
  std::error_code error;
  // A pid counts as ours only if its executable is the shipped program and its environment holds
  // exactly this HOME entry.
  for (const auto& item : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = item.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (ExeOf(pid) != program) continue;
    std::string environment = ReadText("/proc/" + name + "/environ");
    // NUL separators become newlines and a newline is put in front, so the first entry can match
    // too and HOME=/tmp/a does not match HOME=/tmp/ab.
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    if (("\n" + environment).find("\n" + home + "\n") == std::string::npos) continue;
    ours.push_back(pid);
  }
  // A pid whose parent is also one of ours is a show; any other, for example one started by dex or
  // faketime, is a waiter.
  for (pid_t pid : ours) {
    const bool started_by_ours =
        std::find(ours.begin(), ours.end(), ParentOf(pid)) != ours.end();
    (started_by_ours ? out.shows : out.waiters).push_back(pid);
  }
  return out;
}

}  // namespace gs::test
