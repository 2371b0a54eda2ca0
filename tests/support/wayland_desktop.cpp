// The Wayland test desktop's life cycle: its user, directories, buses,
// environment, the parts every kind shares, and the teardown. The compositors
// themselves start in wayland_desktop_sway.cpp and wayland_desktop_gnome.cpp.
#include "tests/support/wayland_desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/png_probe.h"
#include "tests/support/virtual_desktop.h"
#include "tests/support/virtual_desktop_internal.h"
#include "tests/support/wayland_desktop_internal.h"

namespace gs::test {

using desktop_internal::Clock;
using desktop_internal::MsSince;
using desktop_internal::NotReadyReason;
using desktop_internal::Poll;
using desktop_internal::PollUntilReady;

namespace {

// The system account that runs every part of the desktop when the tests run as root; PickUser
// creates it the first time it is missing.
constexpr const char* kUserName = "gs-desktop";
// Every child gets this variable set to marker_ through Environment, and MarkedProcesses finds
// processes by the entry "GS_WAYLAND_DESKTOP=<marker>" in their /proc environ, including services
// the bus or compositor started and we did not spawn.
constexpr const char* kMarkerName = "GS_WAYLAND_DESKTOP";
// The portal front end's bus name: WaitForPortal waits for it, and StopPortal and StartPortal mask
// and unmask it with a service file of this name.
constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";

// Truncates and rewrites the file; the result is the stream's state after flushing, so a path that
// cannot be opened gives false.
bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

namespace wayland_internal {

// An unreadable or vanished path, such as a process that has left /proc, yields an empty string
// rather than an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// /proc/<pid>/cmdline holds NUL-terminated arguments: "a\0b\0" gives {"a", "b"}, since the last
// NUL moves begin to the end and stops the loop without an empty element; a gone process gives an
// empty vector.
std::vector<std::string> ProcessArgs(pid_t pid) {
  std::string raw = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  size_t begin = 0;
  while (begin < raw.size()) {
    size_t end = raw.find('\0', begin);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(begin, end - begin));
    begin = end + 1;
  }
  return args;
}

// An empty marker returns nothing, so it never selects processes whose variable happens to be
// empty; environ files we may not read come back empty and are skipped.
std::vector<pid_t> MarkedProcesses(const std::string& marker) {
  std::vector<pid_t> found;
  if (marker.empty()) return found;
  const std::string wanted = std::string(kMarkerName) + "=" + marker;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = strtol(entry->d_name, &end, 10);
    // Only /proc entries whose whole name is a positive number are processes; "self" or "sys" fail
    // the end check.
    if (!end || *end != '\0' || pid <= 0) continue;
    std::string env = ReadFile("/proc/" + std::string(entry->d_name) + "/environ");
    size_t at = 0;
    while (at < env.size()) {
      size_t stop = env.find('\0', at);
      if (stop == std::string::npos) stop = env.size();
      // The comparison covers the whole entry, so marker "/tmp/a" does not match a process
      // carrying "/tmp/ab".
      if (env.compare(at, stop - at, wanted) == 0) {
        found.push_back(static_cast<pid_t>(pid));
        break;
      }
      at = stop + 1;
    }
  }
  closedir(proc);
  return found;
}

}  // namespace wayland_internal

using wayland_internal::MarkedProcesses;
using wayland_internal::ReadFile;

// Each program is looked up through `command -v` in a shell with the current PATH, and the portal
// by its fixed path for execute permission; all present gives "", else e.g. "not installed: grim,
// wtype".
std::string WaylandDesktop::Missing(WaylandKind kind) {
  std::vector<std::string> programs = {"dbus-daemon", "dbus-update-activation-environment",
                                       "dbus-send",   "gdbus",
                                       "Xwayland",    "xdpyinfo",
                                       "xev",         "xhost",
                                       "foot"};
  if (kind == WaylandKind::kSway) {
    for (const char* p : {"sway", "swaymsg", "grim", "wtype", "pipewire"}) programs.push_back(p);
  } else {
    programs.push_back("gnome-shell");
    programs.push_back("gsettings");
  }
  std::string missing;
  for (const std::string& program : programs) {
    if (RunCommand({"sh", "-c", "command -v " + program}, 5000) != 0) {
      missing += (missing.empty() ? "" : ", ") + program;
    }
  }
  const char* portal = "/usr/libexec/xdg-desktop-portal";
  if (access(portal, X_OK) != 0) missing += (missing.empty() ? "" : ", ") + std::string(portal);
  return missing.empty() ? "" : "not installed: " + missing;
}

// A failed start is retried once, and only when the compositor was flagged as stalled; any other
// failure is final.
WaylandDesktop::WaylandDesktop(const WaylandOptions& options) : options_(options) {
  auto start = Clock::now();
  ok_ = Start();
  if (!ok_ && compositor_stalled_) {
    // Now and then, on a busy machine, GNOME Shell stops for good after its
    // PolicyKit lookup, alive but never started (its log ends there; 60 s
    // changed nothing). Everything is stopped and started once more from
    // nothing; each time this was seen, the shell's next start went through.
    StopAll();
    // Clears the compositor's addresses from the first attempt, so Environment hands none of them
    // to children of the second one.
    compositor_stalled_ = false;
    wayland_.clear();
    x_display_.clear();
    xauthority_.clear();
    ok_ = Start();
  }
  // The total covers both attempts when a retry happened.
  startup_.total = MsSince(start);
  if (ok_) {
    // The environment is exported only on success; after a failure StopAll stops the children and
    // removes the directory, and finds nothing to restore because exported_ is still false.
    ExportEnvironment();
  } else {
    StopAll();
  }
}

// Stops the children and marked processes, removes the temporary tree and puts the process
// environment back.
WaylandDesktop::~WaylandDesktop() {
  StopAll();
}

// Always returns false, so steps end with `return Fail(...)`; with a log name, the tail of that
// part's log is appended to error_ for the test's message.
bool WaylandDesktop::Fail(const std::string& what, const std::string& log_name) {
  error_ = what;
  if (!log_name.empty()) {
    std::string log = FileTail(Log(log_name));
    if (!log.empty()) error_ += "\n--- " + log_name + ".log ---\n" + log;
  }
  return false;
}

// Steps run in dependency order and stop at the first false: size and tools, user and directories,
// buses, compositor, X access, then the optional portal and native window.
bool WaylandDesktop::Start() {
  if (options_.width < 64 || options_.height < 64) return Fail("invalid desktop size");
  std::string missing = Missing(options_.kind);
  if (!missing.empty()) return Fail(missing);
  if (!PickUser() || !MakeDirectories()) return false;
  // The session bus hands the system bus's address on to what it starts.
  if (options_.kind == WaylandKind::kGnomeShell && !StartSystemBus()) return false;
  // The session bus comes before the compositor because Environment passes its address to every
  // child started afterwards.
  if (!StartSessionBus()) return false;
  if (options_.kind == WaylandKind::kSway) {
    if (!StartPipeWire() || !StartSway()) return false;
  } else if (!StartGnomeShell()) {
    return false;
  }
  // Relies on compositor_pid_ and x_display_, which the compositor's start sets.
  if (!GrantRootX()) return false;
  if (options_.portal && !WaitForPortal()) return false;
  if (options_.native_window && (!StartNativeWindow() || !WaitForNativeWindow())) return false;
  return true;
}

// Without root the desktop runs as the current effective user and group; as root it runs as
// kUserName, and AsUser then switches each child to it.
bool WaylandDesktop::PickUser() {
  switch_user_ = geteuid() == 0;
  if (!switch_user_) {
    uid_ = geteuid();
    gid_ = getegid();
    return true;
  }
  if (!getpwnam(kUserName)) {
    // Another test may be creating it at the same moment: look again on failure.
    std::string output;
    RunCommand({"useradd", "--system", "--user-group", "--no-create-home", "--home-dir",
                "/nonexistent", "--shell", "/usr/sbin/nologin", kUserName},
               20000, &output);
    // Looked up again whatever useradd returned, so an account a parallel test created in between
    // counts as success.
    if (!getpwnam(kUserName))
      return Fail("cannot create the user " + std::string(kUserName) + ": " + output);
  }
  // Looked up once more because getpwnam's result may be overwritten by later lookups.
  const passwd* user = getpwnam(kUserName);
  uid_ = user->pw_uid;
  gid_ = user->pw_gid;
  return true;
}

// mkdtemp gives each desktop a unique root, e.g. /tmp/gs-wayland-AbC123, which also serves as the
// marker, so concurrent desktops never match each other's processes.
bool WaylandDesktop::MakeDirectories() {
  char pattern[] = "/tmp/gs-wayland-XXXXXX";
  if (!mkdtemp(pattern)) return Fail(std::string("mkdtemp failed: ") + strerror(errno));
  root_ = pattern;
  marker_ = root_;
  run_ = root_ + "/run";
  home_ = root_ + "/home";
  pictures_ = home_ + "/Pictures";
  std::error_code ec;
  // Parents are listed before their children, since create_directory makes only the last
  // component.
  for (const std::string& dir :
       {run_, home_, home_ + "/.config", pictures_, run_ + "/dbus-1", run_ + "/dbus-1/services"}) {
    std::filesystem::create_directory(dir, ec);
    if (ec) return Fail("cannot create " + dir + ": " + ec.message());
  }
  // The screenshot portal of GNOME saves into the picture folder.
  WriteFile(home_ + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
  // The document portal needs FUSE, which test machines lack; when the bus
  // tries to start it, the portal front end can stall. Keep it from starting.
  WriteFile(run_ + "/dbus-1/services/org.freedesktop.portal.Documents.service",
            "[D-BUS Service]\nName=org.freedesktop.portal.Documents\nExec=/bin/false\n");
  // The runtime directory stays private to its owner, as XDG_RUNTIME_DIR requires, while the root
  // is widened from mkdtemp's 0700 so other users can pass through it.
  chmod(run_.c_str(), 0700);
  chmod(root_.c_str(), 0755);
  if (switch_user_) {
    // lchown changes symlinks themselves, not their targets; the iterator does not yield root_
    // itself, hence the separate call after the loop.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ec)) {
      if (lchown(entry.path().c_str(), uid_, gid_) != 0) {
        return Fail("cannot hand " + entry.path().string() + " to the desktop's user");
      }
    }
    if (lchown(root_.c_str(), uid_, gid_) != 0) return Fail("cannot hand " + root_ + " over");
  }
  return true;
}

// The environment every child gets; addresses not known yet (empty strings) are given as no value
// rather than as empty strings.
std::vector<std::pair<std::string, std::optional<std::string>>> WaylandDesktop::Environment()
    const {
  // The name follows uid_, falling back to kUserName when that uid has no passwd entry.
  const passwd* user = getpwuid(uid_);
  std::string name = user ? user->pw_name : kUserName;
  std::vector<std::pair<std::string, std::optional<std::string>>> env = {
      {kMarkerName, marker_},
      {"HOME", home_},
      {"USER", name},
      {"LOGNAME", name},
      {"XDG_RUNTIME_DIR", run_},
      {"XDG_CONFIG_HOME", std::nullopt},
      {"XDG_CACHE_HOME", std::nullopt},
      {"XDG_DATA_HOME", std::nullopt},
      {"XDG_CONFIG_DIRS", "/etc/xdg"},
      {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
      {"XDG_SESSION_TYPE", "wayland"},
      {"XDG_CURRENT_DESKTOP", options_.kind == WaylandKind::kSway ? "sway" : "GNOME"},
      {"DBUS_SESSION_BUS_ADDRESS",
       session_bus_.empty() ? std::nullopt : std::optional<std::string>(session_bus_)},
      {"DBUS_SYSTEM_BUS_ADDRESS",
       system_bus_.empty() ? std::nullopt : std::optional<std::string>(system_bus_)},
      {"WAYLAND_DISPLAY", wayland_.empty() ? std::nullopt : std::optional<std::string>(wayland_)},
      {"DISPLAY", x_display_.empty() ? std::nullopt : std::optional<std::string>(x_display_)},
      {"XAUTHORITY", xauthority_.empty() ? std::nullopt : std::optional<std::string>(xauthority_)},
      {"SWAYSOCK", swaysock_.empty() ? std::nullopt : std::optional<std::string>(swaysock_)},
      {"SESSION_MANAGER", std::nullopt},
      {"PULSE_SERVER", std::nullopt},
      {"NO_AT_BRIDGE", "1"},
      {"GTK_A11Y", "none"},
  };
  return env;
}

// As root, {"xdpyinfo"} becomes {"setpriv", "--pdeathsig", "KILL", "--reuid=N", "--regid=N",
// "--clear-groups", "--", "xdpyinfo"}, so it runs as the desktop's user with no extra groups;
// otherwise argv is kept as it is.
ChildSpec WaylandDesktop::AsUser(std::vector<std::string> argv) const {
  ChildSpec spec;
  if (switch_user_) {
    // setpriv keeps the death signal, which a change of user would clear.
    spec.argv = {"setpriv",
                 "--pdeathsig",
                 "KILL",
                 "--reuid=" + std::to_string(uid_),
                 "--regid=" + std::to_string(gid_),
                 "--clear-groups",
                 "--"};
  }
  spec.argv.insert(spec.argv.end(), argv.begin(), argv.end());
  spec.env = Environment();
  return spec;
}

// Blocking run as the desktop's user with the desktop's environment; the result is whatever
// RunChild returns.
int WaylandDesktop::Run(const std::vector<std::string>& argv, int timeout_ms,
                        std::string* output) const {
  return RunChild(AsUser(argv), timeout_ms, output);
}

// dbus-daemon prints its address, one line, on fd 3; with no config file it is a session bus at
// run_/bus, otherwise the config decides the address.
bool WaylandDesktop::StartBus(const std::string& name, const std::string& config_path,
                              std::string* address, pid_t* pid) {
  auto start = Clock::now();
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child except as the fd 3 that spec.fds maps.
  if (pipe2(fds, O_CLOEXEC) != 0) return Fail("pipe failed");
  std::vector<std::string> argv = {"dbus-daemon", "--nofork", "--print-address=3"};
  if (config_path.empty()) {
    argv.push_back("--session");
    argv.push_back("--address=unix:path=" + run_ + "/bus");
  } else {
    argv.push_back("--config-file=" + config_path);
  }
  ChildSpec spec = AsUser(argv);
  spec.fds = {{fds[1], 3}};
  spec.log_path = Log(name);
  std::string error;
  *pid = SpawnChild(spec, &error);
  // The parent drops its write end, so that when the daemon exits, read returns 0 and the poll
  // reports failure instead of waiting out the 10 s.
  close(fds[1]);
  if (*pid < 0) {
    close(fds[0]);
    return Fail("cannot start the " + name + ": " + error);
  }
  // Non-blocking, so each poll drains what is there and returns instead of hanging on an empty
  // pipe.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string text;
  int status = 0;
  Poll state = PollUntilReady([&] {
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    if (text.find('\n') != std::string::npos) return Poll::kReady;
    // n == 0 is end of file, meaning the daemon closed fd 3 before writing a whole line.
    if (n == 0 || !ChildAlive(*pid, &status)) return Poll::kFailed;
    return Poll::kWait;
  });
  close(fds[0]);
  if (state != Poll::kReady) {
    return Fail(NotReadyReason(state, name, status, name + " gave no address within 10 s"), name);
  }
  *address = text.substr(0, text.find('\n'));
  // Only the session bus's start time is recorded.
  if (config_path.empty()) startup_.bus = MsSince(start);
  return true;
}

bool WaylandDesktop::StartSessionBus() {
  return StartBus("session-bus", "", &session_bus_, &bus_pid_);
}

bool WaylandDesktop::GrantRootX() {
  // Ready once an X client gets in; as root, the desktop's user then lets
  // root in too, so the tests can read the X side directly.
  auto start = Clock::now();
  // As root the probe grants root access as the desktop's user; otherwise a plain client
  // connecting is enough.
  std::vector<std::string> probe = switch_user_
                                       ? std::vector<std::string>{"xhost", "+si:localuser:root"}
                                       : std::vector<std::string>{"xdpyinfo"};
  std::string output;
  Poll state = PollUntilReady([&] {
    // A dead compositor fails at once rather than after the 10 s limit.
    if (!ChildAlive(compositor_pid_)) return Poll::kFailed;
    return Run(probe, 5000, &output) == 0 ? Poll::kReady : Poll::kWait;
  });
  if (state != Poll::kReady) {
    return Fail("XWayland on " + x_display_ + " did not let a client in: " + output,
                options_.kind == WaylandKind::kSway ? "sway" : "gnome-shell");
  }
  startup_.xwayland = MsSince(start);
  return true;
}

bool WaylandDesktop::WaitForPortal() {
  auto start = Clock::now();
  std::string output;
  // The first question starts the portal through the bus. The wlroots
  // backend (0.7) can sit on the front end's first call until another
  // message reaches it, which stalls the front end's start for 25 s in about
  // one cold start of three here: ping it between questions. Any other
  // stall on the bus lasts its 25 s call timeout, so wait longer than that.
  constexpr int kPortalStartMs = 40000;
  // Ready once the portal's introspection lists the Screenshot interface; output keeps the last
  // attempt's text for the error message.
  auto portal_ready = [&] {
    int code = Run({"gdbus", "introspect", "--session", "--dest", kPortalService, "--object-path",
                    "/org/freedesktop/portal/desktop"},
                   1000, &output);
    if (code == 0 && output.find("org.freedesktop.portal.Screenshot") != std::string::npos) {
      return Poll::kReady;
    }
    if (options_.kind == WaylandKind::kSway) {
      // The ping's result does not matter; only the message reaching the backend does.
      Run({"gdbus", "call", "--session", "--dest", "org.freedesktop.impl.portal.desktop.wlr",
           "--object-path", "/org/freedesktop/portal/desktop", "--method",
           "org.freedesktop.DBus.Peer.Ping"},
          1000);
    }
    return Poll::kWait;
  };
  Poll state = PollUntilReady(portal_ready, kPortalStartMs);
  if (state != Poll::kReady) {
    // The portal is started by the bus, so the session bus's log is attached.
    return Fail("the Screenshot portal did not appear: " + output, "session-bus");
  }
  startup_.portal = MsSince(start);
  return true;
}

bool WaylandDesktop::StartNativeWindow() {
  // Six hex digits plus the NUL fill the 8 bytes; e.g. 0x12AB34 becomes "12AB34".
  char colour[8];
  snprintf(colour, sizeof colour, "%06X", kNativeWindowColour);
  // A terminal whose text and background share one colour, its cursor hidden:
  // a window of one solid colour, drawn by a native Wayland client.
  // On GNOME it goes full screen, so it fills the output there too (sway
  // gives the first window the whole output anyway).
  std::vector<std::string> argv = {"foot", "--app-id=gs-native", "--title=gs-native"};
  if (options_.kind == WaylandKind::kGnomeShell) argv.push_back("--fullscreen");
  ChildSpec spec = AsUser(argv);
  // Options go after the AsUser prefix and foot's own flags; the shell hides the cursor, then
  // execs a sleep of 2147483647 s so the terminal never exits on its own.
  spec.argv.insert(spec.argv.end(),
                   {"-o", std::string("colors.background=") + colour, "-o",
                    std::string("colors.foreground=") + colour, "-o", "csd.preferred=none", "sh",
                    "-c", "printf '\\033[?25l'; exec sleep 2147483647"});
  spec.log_path = Log("native-window");
  std::string error;
  native_pid_ = SpawnChild(spec, &error);
  if (native_pid_ < 0) return Fail("cannot start the native window: " + error);
  return true;
}

// Ready when a screenshot's centre pixel has the window's colour; only that one pixel is checked,
// and why keeps the last screenshot failure.
bool WaylandDesktop::WaitForNativeWindow() {
  auto start = Clock::now();
  const std::string shot = root_ + "/native-probe.png";
  std::string why;
  Poll state = PollUntilReady([&] {
    if (!ChildAlive(native_pid_)) return Poll::kFailed;
    if (!Screenshot(shot, &why)) return Poll::kWait;
    std::optional<PngPixels> picture = ReadPngFile(shot);
    bool seen =
        picture && picture->at(picture->width / 2, picture->height / 2) == kNativeWindowColour;
    return seen ? Poll::kReady : Poll::kWait;
  });
  // The probe picture is removed whatever the outcome.
  unlink(shot.c_str());
  if (state != Poll::kReady) {
    return Fail("the native window did not show up (" + why + ")", "native-window");
  }
  startup_.native_window = MsSince(start);
  return true;
}

// The mask goes in and the bus reloads before the kill, so a call arriving meanwhile cannot start
// the front end again through the bus.
bool WaylandDesktop::StopPortal(std::string* why) {
  // Mask the front end, so the bus cannot start it again, then end it.
  const std::string mask = run_ + "/dbus-1/services/" + kPortalService + ".service";
  // As root the mask is handed to the desktop's user, like the rest of the tree.
  if (!WriteFile(mask,
                 std::string("[D-BUS Service]\nName=") + kPortalService + "\nExec=/bin/false\n") ||
      (switch_user_ && chown(mask.c_str(), uid_, gid_) != 0)) {
    *why = "cannot write " + mask;
    return false;
  }
  std::string output;
  if (Run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
           "/org/freedesktop/DBus", "org.freedesktop.DBus.ReloadConfig"},
          5000, &output) != 0) {
    *why = "the bus did not reload its configuration: " + output;
    return false;
  }
  // Kills only this desktop's processes whose first argument is the front end's path.
  for (pid_t pid : MarkedProcesses(marker_)) {
    std::vector<std::string> args = wayland_internal::ProcessArgs(pid);
    if (!args.empty() && args[0] == "/usr/libexec/xdg-desktop-portal") kill(pid, SIGKILL);
  }
  Poll state = PollUntilReady([&] {
    int code = Run(
        {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", kPortalService},
        5000, &output);
    // Done once the bus reports that nobody owns the portal's name.
    return code == 0 && output.find("false") != std::string::npos ? Poll::kReady : Poll::kWait;
  });
  if (state != Poll::kReady) *why = "the portal still owns its name: " + output;
  return state == Poll::kReady;
}

// Removing the mask and reloading lets WaitForPortal's first introspection start the front end
// again through the bus; on failure why gets the error_ that WaitForPortal set.
bool WaylandDesktop::StartPortal(std::string* why) {
  const std::string mask = run_ + "/dbus-1/services/" + kPortalService + ".service";
  unlink(mask.c_str());
  std::string output;
  if (Run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
           "/org/freedesktop/DBus", "org.freedesktop.DBus.ReloadConfig"},
          5000, &output) != 0) {
    *why = "the bus did not reload its configuration: " + output;
    return false;
  }
  if (!WaitForPortal()) {
    *why = error_;
    return false;
  }
  return true;
}

// True when at least one front end process of this desktop was signalled; false when none runs.
bool WaylandDesktop::FreezePortal(bool frozen) {
  bool found = false;
  for (pid_t pid : MarkedProcesses(marker_)) {
    std::vector<std::string> args = wayland_internal::ProcessArgs(pid);
    if (!args.empty() && args[0] == "/usr/libexec/xdg-desktop-portal") {
      found |= kill(pid, frozen ? SIGSTOP : SIGCONT) == 0;
    }
  }
  return found;
}

// The pid check matters: kill with 0 or -1 would signal a whole process group or every process we
// may signal.
bool WaylandDesktop::FreezeSessionBus(bool frozen) {
  return bus_pid_ > 0 && kill(bus_pid_, frozen ? SIGSTOP : SIGCONT) == 0;
}

// /tmp/out.png counts only when the desktop's user owns it; in home and Pictures only names
// starting with "Screenshot" and ending in ".png" count, and a missing folder adds nothing.
std::vector<std::string> WaylandDesktop::ScreenshotFiles() const {
  std::vector<std::string> files;
  struct stat st {};
  if (stat("/tmp/out.png", &st) == 0 && st.st_uid == uid_) files.push_back("/tmp/out.png");
  for (const std::string& dir : {home_, pictures_}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      std::string name = entry.path().filename().string();
      if (name.rfind("Screenshot", 0) == 0 && entry.path().extension() == ".png") {
        files.push_back(entry.path().string());
      }
    }
  }
  return files;
}

std::vector<pid_t> WaylandDesktop::Processes() const {
  return MarkedProcesses(marker_);
}

std::vector<pid_t> WaylandDesktop::ProcessesMarked(const std::string& marker) {
  return MarkedProcesses(marker);
}

void WaylandDesktop::KillMarked() {
  // Services the bus or the compositor started are no children of ours:
  // find them by the marker. Repeat, as a dying parent may start nothing new
  // but its children need a moment to show up in /proc as orphans.
  for (int round = 0; round < 50; ++round) {
    // At most 50 rounds of 20 ms, about a second, before giving up on survivors.
    std::vector<pid_t> left = MarkedProcesses(marker_);
    if (left.empty()) return;
    for (pid_t pid : left) {
      kill(pid, SIGCONT);
      kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Environment first, then helper pipes, then the children in roughly reverse order of start with 1
// s each, then the marked stragglers, and the tree last, once nothing is left running out of it.
void WaylandDesktop::StopAll() {
  RestoreEnvironment();
  // Each descriptor is reset to -1, so a second StopAll does not close it again.
  for (int* fd : {&helper_in_, &helper_out_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  for (pid_t* pid : {&helper_pid_, &native_pid_, &compositor_pid_, &pipewire_pid_, &bus_pid_,
                     &system_bus_pid_}) {
    StopChild(*pid, 1000);
  }
  KillMarked();
  if (!root_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
}

// Old values are saved before each change, and a variable that was unset is saved as no value, so
// RestoreEnvironment can remove it again.
void WaylandDesktop::ExportEnvironment() {
  std::vector<std::pair<std::string, std::optional<std::string>>> wanted = {
      {"DISPLAY", x_display_},
      {"WAYLAND_DISPLAY", wayland_},
      {"XAUTHORITY", xauthority_.empty() ? std::nullopt : std::optional<std::string>(xauthority_)},
      {"XDG_SESSION_TYPE", "wayland"}};
  for (const auto& [name, value] : wanted) {
    const char* old = getenv(name.c_str());
    saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  exported_ = true;
}

// Does nothing unless ExportEnvironment ran; clearing the saved list and the flag makes a second
// call, such as StopAll from the destructor, a no-op.
void WaylandDesktop::RestoreEnvironment() {
  if (!exported_) return;
  for (const auto& [name, value] : saved_env_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  saved_env_.clear();
  exported_ = false;
}

}  // namespace gs::test
