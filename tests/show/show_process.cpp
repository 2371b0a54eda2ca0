/*
 * Starts the program as a child with a time scale and a trace path in its environment and its
 * output in a log file, then reads the trace back. Each trace line is "<microseconds> <text>";
 * lines starting "asleep at " give sleep time at a mark, all others are marks. Every query rereads
 * the whole file; the waits poll it every 5 ms while Running reaps the child and caches its
 * status. Xlib helpers find the program's top-level window by class name and read its rectangle.
 */
#include "tests/show/show_process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/virtual_desktop.h"
#include "tests/support/x_probe.h"

namespace gs::test {

std::string RunnerPath() {
  return GS_SHOW_RUNNER_PATH;
}
std::string ShippedPath() {
  return GS_SHIPPED_PATH;
}

// A mkdir that fails because the directory exists is ignored.
std::string ArtifactPath(const std::string& name) {
  std::string dir = GS_ARTIFACT_DIR;
  mkdir(dir.c_str(), 0755);
  return dir + "/" + name;
}

ShowProcess::ShowProcess(const std::string& binary, double time_scale, const std::string& name,
                         const std::vector<std::string>& arguments)
    : ShowProcess(binary, time_scale, name, arguments, nullptr) {}

ShowProcess::ShowProcess(const std::string& binary, double time_scale, const std::string& name,
                         const std::vector<std::string>& arguments, const Launch& launch) {
  std::string dir = "/tmp/gs-show-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  if (launch) {
    // Another user writes the trace and the log there.
    dir += "/shared";
    mkdir(dir.c_str(), 0777);
    chmod(dir.c_str(), 01777);
    chmod(dir.substr(0, dir.rfind('/')).c_str(), 0711);
  }
  trace_path_ = dir + "/" + name + ".trace";
  log_path_ = dir + "/" + name + ".log";
  // Removing files of the same name keeps an earlier run's marks from being read as this one's.
  std::remove(trace_path_.c_str());
  std::remove(log_path_.c_str());
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildSpec spec;
  // The time scale, trace and log are added after the launch callback, so they apply whatever spec
  // it returns.
  if (launch)
    spec = launch(argv);
  else
    spec.argv = argv;
  spec.env.push_back({"GS_TEST_TIME_SCALE", std::to_string(time_scale)});
  spec.env.push_back({"GS_TEST_TRACE", trace_path_});
  spec.log_path = log_path_;
  std::string error;
  // On failure pid_ is not positive and started() is false; the error text is dropped.
  pid_ = SpawnChild(spec, &error);
}

ShowProcess::~ShowProcess() {
  if (pid_ > 0) StopChild(pid_, 200);
}

namespace {
const char kAsleepAt[] = "asleep at ";

// Every line of the trace: the marks, and the main thread's time asleep at each.
std::vector<std::pair<int64_t, std::string>> TraceLines(const std::string& path) {
  std::vector<std::pair<int64_t, std::string>> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Lines without a space are skipped; std::stoll throws if the text before the first space
    // isn't a number.
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    lines.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
  }
  return lines;
}
}  // namespace

std::vector<std::pair<int64_t, std::string>> ShowProcess::Marks() {
  std::vector<std::pair<int64_t, std::string>> marks;
  for (auto& line : TraceLines(trace_path_))
    if (line.second.rfind(kAsleepAt, 0) != 0) marks.push_back(std::move(line));
  return marks;
}

int64_t ShowProcess::AsleepAt(const std::string& mark) {
  for (auto& [time, name] : TraceLines(trace_path_))
    if (name == kAsleepAt + mark) return time;
  return -1;
}

int64_t ShowProcess::MarkTime(const std::string& mark) {
  for (auto& [time, name] : Marks())
    if (name == mark) return time;
  return -1;
}

bool ShowProcess::Running() {
  // After the end was seen the cached status stands and the child is not polled again.
  if (ended_ || pid_ <= 0) return false;
  int status = 0;
  if (!ChildAlive(pid_, &status)) {
    ended_ = true;
    status_ = status;
    return false;
  }
  return true;
}

bool ShowProcess::WaitForMark(const std::string& mark, int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (MarkTime(mark) >= 0) return true;
    // One last read catches a mark written just before the child exited.
    if (!Running()) return MarkTime(mark) >= 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

int ShowProcess::Wait(int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (!Running()) return status_;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // On timeout the child is stopped and -1 replaces the status.
  if (pid_ > 0) StopChild(pid_, 200);
  return -1;
}

std::string ShowProcess::Log() {
  return FileTail(log_path_, 4000);
}

std::string ShowProcess::SanitizerFindings() {
  std::ifstream in(log_path_);
  std::string line, found;
  while (std::getline(in, line)) {
    if (line.find("Sanitizer") != std::string::npos ||
        line.find("runtime error:") != std::string::npos)
      found += line + "\n";
  }
  return found;
}

bool PressKey(const std::string& keys) {
  return RunCommand({"xdotool", "key", keys}, 5000) == 0;
}

namespace {
// Depth-first search for the first window whose class name is "greeting-show"; both hint strings
// are freed either way, and a failed tree query makes that branch 0.
Window Search(Display* display, Window window) {
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint)) {
    bool ours = hint.res_name && std::string(hint.res_name) == "greeting-show";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (ours) return window;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = Search(display, children[i]);
  if (children) XFree(children);
  return found;
}
}  // namespace

unsigned long FindShowWindow() {
  XConnection x(nullptr);
  if (!x.get()) return 0;
  // Any X error during the search turns the result into 0.
  XErrorTrap trap(x.get());
  Window found = Search(x.get(), DefaultRootWindow(x.get()));
  if (trap.Failed()) return 0;
  return found;
}

bool ShowWindowRect(int* rx, int* ry, int* rw, int* rh) {
  XConnection x(nullptr);
  if (!x.get()) return false;
  XErrorTrap trap(x.get());
  Window window = Search(x.get(), DefaultRootWindow(x.get()));
  if (!window) return false;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(x.get(), window, &attributes) || attributes.map_state != IsViewable)
    return false;
  Window child = 0;
  // Attribute coordinates are relative to the parent, so the origin is translated into root
  // coordinates.
  XTranslateCoordinates(x.get(), window, DefaultRootWindow(x.get()), 0, 0, rx, ry, &child);
  *rw = attributes.width;
  *rh = attributes.height;
  return !trap.Failed();
}

}  // namespace gs::test
