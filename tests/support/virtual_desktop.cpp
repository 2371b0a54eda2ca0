// The test desktop's life cycle and its X side: X server, window manager,
// strip, screenshots. The sound side is in virtual_desktop_sound.cpp.
#include "tests/support/virtual_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/child_process.h"
#include "tests/support/virtual_desktop_internal.h"
#include "tests/support/x_probe.h"

namespace gs::test {

using desktop_internal::Clock;
using desktop_internal::MsSince;
using desktop_internal::Poll;
using desktop_internal::PollUntilReady;

namespace {

// Pads to six hex digits with a 0x prefix, e.g. 0x2B3A55 gives "0x2B3A55", a form the strip's
// base-16 --colour parser accepts.
std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%06X", value);
  return text;
}

// "absent" stands for an empty or missing property in error messages.
std::string Join(const std::vector<long>& values) {
  std::string text;
  for (long v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return text.empty() ? "absent" : text;
}

}  // namespace

// DISPLAY and PULSE_SERVER are recorded before anything changes them, so RestoreEnvironment can
// put back both a value and its absence. A failed start tears down whatever was already running;
// ok_ tells the caller which way it went.
VirtualDesktop::VirtualDesktop(const DesktopOptions& options) : options_(options) {
  const char* display = getenv("DISPLAY");
  const char* pulse = getenv("PULSE_SERVER");
  had_display_ = display != nullptr;
  had_pulse_ = pulse != nullptr;
  saved_display_ = display ? display : "";
  saved_pulse_ = pulse ? pulse : "";

  auto start = Clock::now();
  ok_ = Start();
  startup_.total = MsSince(start);
  if (ok_) {
    ExportEnvironment();
  } else {
    StopAll();
  }
}

VirtualDesktop::~VirtualDesktop() {
  StopAll();
}

// Always returns false, so each step can end with return Fail(...). When a log name is given and
// that log in the runtime directory is non-empty, its tail is appended to the message.
bool VirtualDesktop::Fail(const std::string& what, const std::string& log_name) {
  error_ = what;
  if (!log_name.empty()) {
    std::string log = FileTail(runtime_dir_ + "/" + log_name);
    if (!log.empty()) error_ += "\n--- " + log_name + " ---\n" + log;
  }
  return false;
}

bool VirtualDesktop::Start() {
  if (options_.width <= 0 || options_.height <= 0 || options_.strip_size <= 0 ||
      options_.strip_size >= options_.height || options_.sound_rate <= 0) {
    return Fail("invalid desktop options", "");
  }
  if (!MakeRuntimeDir()) return false;
  // The sound server starts up while the X side does.
  if (options_.sound_server && !SpawnSoundServer()) return false;
  if (!StartX()) return false;
  if (!SetUpScreen()) return false;
  if (options_.window_manager && !StartWindowManager()) return false;
  if (options_.strip && !StartStrip()) return false;
  if (options_.sound_server && !StartSound()) return false;
  return true;
}

bool VirtualDesktop::MakeRuntimeDir() {
  char pattern[] = "/tmp/gs-desktop-XXXXXX";
  // mkdtemp replaces the XXXXXX in pattern in place, which is why pattern is then copied into
  // runtime_dir_.
  if (!mkdtemp(pattern)) return Fail(std::string("mkdtemp failed: ") + strerror(errno), "");
  runtime_dir_ = pattern;
  std::error_code ec;
  for (const char* sub : {"home", "config", "cache", "data", "run", "pulse", "pulse-state"}) {
    std::filesystem::create_directory(runtime_dir_ + "/" + sub, ec);
    if (ec) return Fail("cannot create " + runtime_dir_ + "/" + sub + ": " + ec.message(), "");
  }
  // Some clients insist on a private runtime directory.
  chmod((runtime_dir_ + "/run").c_str(), 0700);
  return true;
}

bool VirtualDesktop::StartX() {
  auto start = Clock::now();
  int fds[2];
  // With -displayfd 3 Xvfb writes its chosen display number and a newline to descriptor 3, which
  // receives the pipe's write end.
  if (pipe2(fds, O_CLOEXEC) != 0) return Fail("pipe failed", "");
  ChildSpec spec;
  const std::string size = std::to_string(options_.width) + "x" + std::to_string(options_.height) +
                           "x" + std::to_string(options_.depth);
  // -noreset: a desktop without window manager and strip may have no client
  // at times; a server reset would wipe the root's properties.
  spec.argv = {"Xvfb", "-screen", "0", size, "-nolisten", "tcp", "-noreset", "-displayfd", "3"};
  spec.fds = {{fds[1], 3}};
  spec.log_path = runtime_dir_ + "/xvfb.log";
  spec.env = {{"HOME", runtime_dir_ + "/home"}};
  std::string error;
  xvfb_pid_ = SpawnChild(spec, &error);
  // The parent closes its write end so a read returns 0 once Xvfb has closed or lost its copy.
  close(fds[1]);
  if (xvfb_pid_ < 0) {
    close(fds[0]);
    return Fail("cannot start Xvfb: " + error, "");
  }
  // Non-blocking, so the poll callback returns when no data is there instead of stopping the wait.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string number;
  int status = 0;
  Poll state = PollUntilReady([&] {
    char buf[32];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) number.append(buf, static_cast<size_t>(n));
    if (number.find('\n') != std::string::npos) return Poll::kReady;
    // EOF without a newline, or a dead Xvfb, ends the wait as a failure; status then holds Xvfb's
    // wait status for the message.
    if (n == 0 || !ChildAlive(xvfb_pid_, &status)) return Poll::kFailed;
    return Poll::kWait;
  });
  close(fds[0]);
  if (state != Poll::kReady) {
    return Fail(NotReadyReason(state, "Xvfb", status, "Xvfb gave no display number within 10 s"),
                "xvfb.log");
  }
  // Example: "1\n" yields display ":1".
  number.erase(number.find('\n'));
  display_ = ":" + number;
  startup_.x_server = MsSince(start);
  return true;
}

bool VirtualDesktop::SetUpScreen() {
  // Each command runs as env DISPLAY=<display> ... with a 10 s limit; any non-zero result fails
  // the step with the command's output.
  auto run = [&](std::vector<std::string> argv, const std::string& what) {
    argv.insert(argv.begin(), {"env", "DISPLAY=" + display_});
    std::string output;
    if (RunCommand(argv, 10000, &output) != 0) return Fail(what + " failed: " + output, "");
    return true;
  };
  if (!options_.x_resources.empty()) {
    const std::string file = runtime_dir_ + "/resources";
    std::ofstream(file) << options_.x_resources << "\n";
    if (!run({"xrdb", "-nocpp", "-merge", file}, "xrdb")) return false;
  }
  if (options_.monitors.empty()) return true;
  // The screen's one output goes to the primary monitor; the others have none.
  bool has_primary = false;
  for (const MonitorSpec& m : options_.monitors) has_primary |= m.primary;
  for (size_t i = 0; i < options_.monitors.size(); ++i) {
    const MonitorSpec& m = options_.monitors[i];
    // With no monitor marked primary, the first one becomes primary.
    const bool primary = m.primary || (!has_primary && i == 0);
    // Example: a 1920x1080 monitor at 0,0 gives "1920/254x1080/286+0+0".
    const std::string geometry = std::to_string(m.width) + "/254x" + std::to_string(m.height) +
                                 "/286+" + std::to_string(m.x) + "+" + std::to_string(m.y);
    // A name starting with '*' marks the primary monitor.
    if (!run({"xrandr", "--setmonitor", (primary ? "*M" : "M") + std::to_string(i), geometry,
              primary ? "screen" : "none"},
             "xrandr --setmonitor"))
      return false;
  }
  // Trust the rest only when the server lists exactly these monitors.
  XConnection connection(display_.c_str());
  if (!connection.get()) return Fail("cannot connect to " + display_, "xvfb.log");
  int count = 0;
  XRRMonitorInfo* info =
      XRRGetMonitors(connection.get(), DefaultRootWindow(connection.get()), True, &count);
  std::string listed;
  size_t matched = 0;
  for (int i = 0; i < count; ++i) {
    listed += " " + std::to_string(info[i].width) + "x" + std::to_string(info[i].height) + "+" +
              std::to_string(info[i].x) + "+" + std::to_string(info[i].y) +
              (info[i].primary ? "*" : "");
    for (size_t j = 0; j < options_.monitors.size(); ++j) {
      const MonitorSpec& m = options_.monitors[j];
      const bool primary = m.primary || (!has_primary && j == 0);
      // Each server monitor is compared against every requested one, and matches are summed;
      // together with the count check, each requested monitor must be listed with the same
      // geometry and primary flag.
      matched += info[i].x == m.x && info[i].y == m.y && info[i].width == m.width &&
                 info[i].height == m.height && (info[i].primary != 0) == primary;
    }
  }
  if (info) XRRFreeMonitors(info);
  if (count != static_cast<int>(options_.monitors.size()) || matched != options_.monitors.size())
    return Fail("the server lists other monitors than asked for:" + listed, "");
  return true;
}

bool VirtualDesktop::StartWindowManager() {
  auto start = Clock::now();
  ChildSpec spec;
  // Openbox is the default; a custom command is only checked for the check window below, not for
  // the work area and client list.
  const bool openbox = options_.window_manager_command.empty();
  spec.argv = openbox ? std::vector<std::string>{"openbox", "--sm-disable"}
                      : options_.window_manager_command;
  const std::string name = spec.argv[0];
  spec.log_path = runtime_dir_ + "/window-manager.log";
  // A private home and XDG directories: it must never read the user's settings.
  spec.env = {{"DISPLAY", display_},
              {"HOME", runtime_dir_ + "/home"},
              {"XDG_CONFIG_HOME", runtime_dir_ + "/config"},
              {"XDG_CACHE_HOME", runtime_dir_ + "/cache"},
              {"XDG_DATA_HOME", runtime_dir_ + "/data"},
              {"XDG_RUNTIME_DIR", runtime_dir_ + "/run"},
              {"XDG_CONFIG_DIRS", "/etc/xdg"},
              {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
              {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
              {"SESSION_MANAGER", std::nullopt},
              {"XAUTHORITY", std::nullopt}};
  std::string error;
  wm_pid_ = SpawnChild(spec, &error);
  if (wm_pid_ < 0) return Fail("cannot start the window manager: " + error, "");

  XConnection connection(display_.c_str());
  if (!connection.get()) return Fail("cannot connect to " + display_, "xvfb.log");
  Display* dpy = connection.get();
  Window root = DefaultRootWindow(dpy);
  int status = 0;
  Poll state = PollUntilReady([&] {
    // The root names a check window that names itself, and the desktop
    // properties (work area, client list), which come late in start-up, are there.
    std::vector<long> check = ReadCardinals(dpy, root, "_NET_SUPPORTING_WM_CHECK");
    if (!check.empty()) {
      std::vector<long> self =
          ReadCardinals(dpy, static_cast<Window>(check[0]), "_NET_SUPPORTING_WM_CHECK");
      // The check window must name itself, which tells a live window manager's window from a stale
      // root property.
      if (!self.empty() && self[0] == check[0] &&
          (!openbox || (HasProperty(dpy, root, "_NET_WORKAREA") &&
                        HasProperty(dpy, root, "_NET_CLIENT_LIST")))) {
        return Poll::kReady;
      }
    }
    return ChildAlive(wm_pid_, &status) ? Poll::kWait : Poll::kFailed;
  });
  if (state != Poll::kReady) {
    return Fail(NotReadyReason(state, name, status, name + " did not announce itself within 10 s"),
                "window-manager.log");
  }

  // Even then a window mapped at once can stay unmanaged now and then (right
  // after the check appears, always). Ready once a probe window gets WM_STATE;
  // the probe is mapped again should its request have been missed.
  Window probe = XCreateSimpleWindow(dpy, root, 0, 0, 16, 16, 0, 0, 0);
  XMapWindow(dpy, probe);
  XSync(dpy, False);
  auto mapped_at = Clock::now();
  state = PollUntilReady([&] {
    if (HasProperty(dpy, probe, "WM_STATE")) return Poll::kReady;
    if (!ChildAlive(wm_pid_, &status)) return Poll::kFailed;
    // Every 250 ms without WM_STATE the probe is unmapped and mapped again, and each retry is
    // counted in startup_.window_manager_remaps.
    if (MsSince(mapped_at) > 250) {
      XUnmapWindow(dpy, probe);
      XMapWindow(dpy, probe);
      XSync(dpy, False);
      mapped_at = Clock::now();
      ++startup_.window_manager_remaps;
    }
    return Poll::kWait;
  });
  XDestroyWindow(dpy, probe);
  XSync(dpy, False);
  if (state != Poll::kReady) {
    return Fail(NotReadyReason(state, name, status, name + " did not manage a window within 10 s"),
                "window-manager.log");
  }
  startup_.window_manager = MsSince(start);
  return true;
}

bool VirtualDesktop::StartStrip() {
  auto start = Clock::now();
  ChildSpec spec;
  spec.argv = {GS_STRIP_DOCK_PATH, "--size", std::to_string(options_.strip_size), "--colour",
               Hex(kStripColour)};
  if (options_.strip_at_top) spec.argv.push_back("--top");
  if (options_.strip_at_left) spec.argv.push_back("--left");
  const bool whole_width = options_.strip_width <= 0;
  if (!whole_width) {
    spec.argv.insert(spec.argv.end(), {"--span", std::to_string(options_.strip_left),
                                       std::to_string(options_.strip_width)});
  }
  spec.log_path = runtime_dir_ + "/strip.log";
  spec.env = {{"DISPLAY", display_}, {"XAUTHORITY", std::nullopt}};
  std::string error;
  strip_pid_ = SpawnChild(spec, &error);
  if (strip_pid_ < 0) return Fail("cannot start the strip: " + error, "");

  XConnection connection(display_.c_str());
  if (!connection.get()) return Fail("cannot connect to " + display_, "xvfb.log");
  Display* dpy = connection.get();
  Window root = DefaultRootWindow(dpy);
  const long size = options_.strip_size;
  // The work area the strip should leave, per desktop, as x, y, width, height. Example: 1024x768
  // with a 40-pixel strip at the bottom gives {0, 0, 1024, 728}; at the left it gives {40, 0, 984,
  // 768}.
  const std::vector<long> area =
      options_.strip_at_left
          ? std::vector<long>{size, 0, options_.width - size, options_.height}
          : std::vector<long>{0, options_.strip_at_top ? size : 0, options_.width,
                              options_.height - size};

  std::vector<long> values;
  auto work_area_reserved = [&] {
    // One x, y, width, height per virtual desktop; all must leave the strip out.
    values = ReadCardinals(dpy, root, "_NET_WORKAREA");
    // A missing property or one whose length is not a multiple of four counts as not yet reserved.
    if (values.empty() || values.size() % 4 != 0) return false;
    for (size_t i = 0; i < values.size(); i += 4) {
      if (!std::equal(area.begin(), area.end(), values.begin() + static_cast<long>(i)))
        return false;
    }
    return true;
  };
  // The dock is a viewable child of the root, or of a frame there.
  auto dock_mapped = [&] {
    Atom dock = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", True);
    if (dock == None) return false;
    // Windows may vanish while they are inspected; the trap collects the X errors, and any error
    // makes this round report not found so the poll tries again.
    XErrorTrap trap(dpy);
    auto children_of = [&](Window window) {
      std::vector<Window> list;
      Window root_return, parent;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(dpy, window, &root_return, &parent, &children, &count) && children) {
        list.assign(children, children + count);
        XFree(children);
      }
      return list;
    };
    auto is_mapped_dock = [&](Window window) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(dpy, window, &attributes) || attributes.map_state != IsViewable)
        return false;
      for (long type : ReadCardinals(dpy, window, "_NET_WM_WINDOW_TYPE"))
        if (static_cast<Atom>(type) == dock) return true;
      return false;
    };
    bool found = false;
    for (Window top : children_of(root)) {
      found |= is_mapped_dock(top);
      // Looking one level below each top-level window also finds the dock inside a frame of a
      // reparenting window manager.
      for (Window child : children_of(top)) found |= is_mapped_dock(child);
      if (found) break;
    }
    return found && !trap.Failed();
  };

  // A window manager lists the dock among its clients once it has taken its
  // struts (one that publishes no work area may not list docks at all).
  auto dock_listed = [&] {
    // Without a window manager, or with one that publishes no work area, this check passes.
    if (!options_.window_manager || !HasProperty(dpy, root, "_NET_WORKAREA")) return true;
    Atom dock = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", True);
    XErrorTrap trap(dpy);
    for (long client : ReadCardinals(dpy, root, "_NET_CLIENT_LIST"))
      for (long type : ReadCardinals(dpy, static_cast<Window>(client), "_NET_WM_WINDOW_TYPE"))
        if (static_cast<Atom>(type) == dock) return !trap.Failed();
    return false;
  };

  int status = 0;
  Poll state = PollUntilReady([&] {
    // Openbox publishes the work area a whole-width strip leaves; with other
    // window managers or a shorter strip the mapped dock is all there is to see.
    const bool openbox = options_.window_manager_command.empty();
    // The whole && chain is the condition: only Openbox with a whole-width strip is judged by the
    // work area; every other case needs the dock mapped and listed.
    if (options_.window_manager && openbox && whole_width ? work_area_reserved()
                                                          : dock_mapped() && dock_listed())
      return Poll::kReady;
    return ChildAlive(strip_pid_, &status) ? Poll::kWait : Poll::kFailed;
  });
  if (state != Poll::kReady) {
    return Fail(NotReadyReason(state, "the strip", status,
                               options_.window_manager && options_.window_manager_command.empty() &&
                                       whole_width
                                   ? "the work area did not leave out the strip within 10 s "
                                     "(_NET_WORKAREA: " +
                                         Join(values) + ")"
                                   : "the strip was not mapped within 10 s"),
                "strip.log");
  }
  startup_.strip = MsSince(start);
  return true;
}

// SIGKILL with no grace period, to the whole group, then the server's lock and socket files are
// removed.
void VirtualDesktop::KillXServer() {
  if (xvfb_pid_ <= 0) return;
  pid_t pid = xvfb_pid_;
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  xvfb_pid_ = -1;
  RemoveStaleXFiles(pid);
}

void VirtualDesktop::RemoveStaleXFiles(pid_t server_pid) {
  // display_ looks like ":N"; with no number, there is nothing to find.
  if (display_.size() < 2) return;
  const std::string number = display_.substr(1);
  const std::string lock = "/tmp/.X" + number + "-lock";
  std::ifstream in(lock);
  long owner = 0;
  // The lock file holds the owning server's pid; files are removed only when it names this server,
  // so another server's files stay.
  if (!(in >> owner) || owner != server_pid) return;
  in.close();
  unlink(lock.c_str());
  // Example: display ":5" removes /tmp/.X5-lock and /tmp/.X11-unix/X5.
  unlink(("/tmp/.X11-unix/X" + number).c_str());
}

// False when no server runs, the connection fails, no pixels could be read or the PNG could not be
// written.
bool VirtualDesktop::Screenshot(const std::string& png_path) {
  if (xvfb_pid_ <= 0) return false;
  XConnection connection(display_.c_str());
  if (!connection.get()) return false;
  Display* dpy = connection.get();
  int screen = DefaultScreen(dpy);
  int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
  std::vector<uint32_t> pixels = ReadRootPixels(dpy, 0, 0, width, height);
  return !pixels.empty() && WritePng(png_path, pixels, width, height);
}

// Called only after a successful start; exported_ tells RestoreEnvironment there is something to
// undo.
void VirtualDesktop::ExportEnvironment() {
  setenv("DISPLAY", display_.c_str(), 1);
  // Without a sound server, point clients at a socket nobody serves.
  setenv(
      "PULSE_SERVER",
      (pulse_server_.empty() ? "unix:" + runtime_dir_ + "/no-sound-server" : pulse_server_).c_str(),
      1);
  exported_ = true;
}

void VirtualDesktop::RestoreEnvironment() {
  if (!exported_) return;
  if (had_display_) {
    setenv("DISPLAY", saved_display_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  if (had_pulse_) {
    setenv("PULSE_SERVER", saved_pulse_.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
  exported_ = false;
}

// Children stop in dependency order: the recorder and its reader thread, the sound server, the
// strip and the window manager, and the X server last, after its clients. Stopped children have
// pid -1 and the runtime directory is cleared, so a second call, as from the destructor after a
// failed start, finds nothing left to stop.
void VirtualDesktop::StopAll() {
  StopChild(recorder_pid_, 500);
  if (recorder_thread_.joinable()) {
    // The flag is set before join so the reader thread can leave its loop.
    recorder_stop_ = true;
    recorder_thread_.join();
  }
  if (recorder_fd_ >= 0) {
    close(recorder_fd_);
    recorder_fd_ = -1;
  }
  StopChild(pulse_pid_);  // continues a frozen server first
  frozen_ = false;
  StopChild(strip_pid_, 500);
  StopChild(wm_pid_);
  if (xvfb_pid_ > 0) {
    // StopChild sets xvfb_pid_ to -1, so the pid is kept for the lock-file check.
    pid_t pid = xvfb_pid_;
    StopChild(xvfb_pid_);
    RemoveStaleXFiles(pid);
  }
  if (!runtime_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(runtime_dir_, ec);
    runtime_dir_.clear();
  }
  RestoreEnvironment();
}

}  // namespace gs::test
