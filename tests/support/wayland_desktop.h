// A private Wayland desktop for tests: a headless compositor (sway, or GNOME
// Shell) with XWayland, its own session bus, the desktop portals and a native
// Wayland window showing a solid, recognisable colour.
//
// Wayland compositors refuse to run as root, and a session bus admits only
// the user it runs as, so the whole desktop, and every program a test runs on
// it, runs as one unprivileged user: the system user "gs-desktop" (created on
// first use) when the tests run as root, else the tests' own user. A dedicated
// user keeps the desktop's processes and files apart from everything else on
// a CI machine; "nobody" is shared with unrelated daemons.
//
// Every process started for the desktop, including those the bus or the
// compositor start on their own, carries a marker in its environment, by which
// the teardown finds and kills them all. Direct children also die with the
// test process (PR_SET_PDEATHSIG). While the object lives, DISPLAY,
// WAYLAND_DISPLAY and XAUTHORITY in this process's environment name the
// desktop (root may use the X display: the desktop's user grants it), and
// the previous values come back afterwards.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace gs::test {

enum class WaylandKind { kSway, kGnomeShell };

// The native window's colour (0x00RRGGBB): rare on any desktop.
constexpr uint32_t kNativeWindowColour = 0xC81E6E;

struct WaylandOptions {
  WaylandKind kind = WaylandKind::kSway;
  int width = 1920;
  int height = 1080;
  bool native_window = true;
  bool portal = true;  // start the Screenshot portal and wait until it answers
};

class WaylandDesktop {
 public:
  explicit WaylandDesktop(const WaylandOptions& options = {});
  ~WaylandDesktop();
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  // Why this kind cannot run here (a missing program), or empty.
  static std::string Missing(WaylandKind kind);

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  const std::string& x_display() const { return x_display_; }      // e.g. ":3"
  const std::string& wayland_display() const { return wayland_; }  // e.g. "wayland-1"
  const std::string& runtime_dir() const { return root_; }         // logs, sockets, the user's home
  const std::string& home() const { return home_; }
  uid_t uid() const { return uid_; }
  WaylandKind kind() const { return options_.kind; }

  // The environment of a program on this desktop: its user's home and
  // runtime directory, the session bus, both displays, the desktop's name.
  std::vector<std::pair<std::string, std::optional<std::string>>> Environment() const;
  // A child that runs `argv` as the desktop's user with that environment
  // (and dies with the test process).
  ChildSpec AsUser(std::vector<std::string> argv) const;
  // Runs `argv` as the desktop's user to completion, like RunCommand.
  int Run(const std::vector<std::string>& argv, int timeout_ms,
          std::string* output = nullptr) const;

  // The compositor's own picture of its output, saved as a PNG.
  bool Screenshot(const std::string& png_path, std::string* why);
  // Esc pressed and released as a keyboard would (not through XTEST).
  bool SendEscape(std::string* why);

  // The Screenshot portal's front end: stopped (and kept from being started
  // again by the bus), started again, or frozen with SIGSTOP and resumed.
  bool StopPortal(std::string* why);
  bool StartPortal(std::string* why);
  bool FreezePortal(bool frozen);
  // The session bus frozen with SIGSTOP (or resumed): nothing on it answers.
  bool FreezeSessionBus(bool frozen);

  // Screenshot files the portal backends may have left: /tmp/out.png of the
  // desktop's user, Screenshot*.png in the user's home and picture folder.
  std::vector<std::string> ScreenshotFiles() const;
  // Processes that belong to this desktop (by the marker), live or not yet
  // reaped; the static form also finds them after the desktop is gone.
  std::vector<pid_t> Processes() const;
  const std::string& marker() const { return marker_; }
  static std::vector<pid_t> ProcessesMarked(const std::string& marker);

  struct StartupTimes {
    double bus = 0, pipewire = 0, compositor = 0, xwayland = 0, portal = 0, native_window = 0,
           total = 0;
  };
  const StartupTimes& startup_times() const { return startup_; }

 private:
  bool Start();
  bool PickUser();
  bool MakeDirectories();
  bool StartBus(const std::string& name, const std::string& config_path, std::string* address,
                pid_t* pid);
  bool StartSessionBus();
  bool StartSystemBus();
  bool StartPipeWire();
  bool StartSway();
  bool StartGnomeShell();
  bool GrantRootX();
  bool WaitForPortal();
  bool StartNativeWindow();
  bool WaitForNativeWindow();
  bool StartGnomeHelper();
  // One request to the GNOME helper, one line back ("ok ..." on success).
  bool AskGnomeHelper(const std::string& request, std::string* answer);
  bool GnomeScreenshot(const std::string& png_path, std::string* why);
  bool GnomeKey(const std::string& keysym_name, std::string* why);
  bool Fail(const std::string& what, const std::string& log_name = "");
  void StopAll();
  void KillMarked();
  void ExportEnvironment();
  void RestoreEnvironment();
  std::string Log(const std::string& name) const { return root_ + "/" + name + ".log"; }

  WaylandOptions options_;
  bool ok_ = false;
  std::string error_;
  // The compositor was alive but never finished starting (see the constructor).
  bool compositor_stalled_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool switch_user_ = false;
  std::string root_, run_, home_, pictures_;
  std::string marker_;
  std::string session_bus_, system_bus_;
  std::string wayland_, x_display_, xauthority_, swaysock_;
  pid_t bus_pid_ = -1, system_bus_pid_ = -1, pipewire_pid_ = -1, compositor_pid_ = -1,
        native_pid_ = -1;
  // GNOME: a helper running as the desktop's user that may take screenshots
  // and holds a remote-desktop session for keys; it talks through two pipes.
  pid_t helper_pid_ = -1;
  int helper_in_ = -1, helper_out_ = -1;
  StartupTimes startup_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
  bool exported_ = false;
};

}  // namespace gs::test
