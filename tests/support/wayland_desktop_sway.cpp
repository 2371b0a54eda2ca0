// The sway kind of the Wayland test desktop: PipeWire (the wlroots portal
// backend quits without it), headless sway with XWayland, grim for
// screenshots and wtype for keys.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/virtual_desktop.h"
#include "tests/support/virtual_desktop_internal.h"
#include "tests/support/wayland_desktop.h"
#include "tests/support/wayland_desktop_internal.h"

namespace gs::test {

using desktop_internal::Clock;
using desktop_internal::MsSince;
using desktop_internal::NotReadyReason;
using desktop_internal::Poll;
using desktop_internal::PollUntilReady;

bool WaylandDesktop::StartPipeWire() {
  auto start = Clock::now();
  ChildSpec spec = AsUser({"pipewire"});
  spec.log_path = Log("pipewire");
  std::string error;
  pipewire_pid_ = SpawnChild(spec, &error);
  if (pipewire_pid_ < 0) return Fail("cannot start PipeWire: " + error);
  int status = 0;
  Poll state = PollUntilReady([&] {
    if (access((run_ + "/pipewire-0").c_str(), F_OK) == 0) return Poll::kReady;
    return ChildAlive(pipewire_pid_, &status) ? Poll::kWait : Poll::kFailed;
  });
  if (state != Poll::kReady) {
    return Fail(NotReadyReason(state, "pipewire", status, "PipeWire opened no socket within 10 s"),
                "pipewire");
  }
  startup_.pipewire = MsSince(start);
  return true;
}

bool WaylandDesktop::StartSway() {
  auto start = Clock::now();
  const std::string config = root_ + "/sway.conf";
  const std::string env_file = root_ + "/sway.env";
  {
    std::ofstream out(config);
    out << "xwayland force\n"
        << "output HEADLESS-1 resolution " << options_.width << "x" << options_.height
        << " position 0 0\n"
        << "default_border none\n"
        << "default_floating_border none\n"
        << "focus_follows_mouse no\n"
        // Hands the compositor to services the bus starts (the portals), and
        // tells the starter the socket names once they exist.
        << "exec sh -c 'dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY SWAYSOCK "
           "XDG_CURRENT_DESKTOP XDG_SESSION_TYPE GS_WAYLAND_DESKTOP; env > "
        << env_file << ".part && mv " << env_file << ".part " << env_file << "'\n";
    if (!out.flush()) return Fail("cannot write " + config);
  }
  ChildSpec spec = AsUser({"sway", "-c", config});
  spec.env.push_back({"WLR_BACKENDS", "headless"});
  spec.env.push_back({"WLR_LIBINPUT_NO_DEVICES", "1"});
  spec.env.push_back({"WLR_RENDERER", "pixman"});
  spec.env.push_back({"WLR_HEADLESS_OUTPUTS", "1"});
  spec.log_path = Log("sway");
  std::string error;
  compositor_pid_ = SpawnChild(spec, &error);
  if (compositor_pid_ < 0) return Fail("cannot start sway: " + error);
  int status = 0;
  Poll state = PollUntilReady([&] {
    if (!ChildAlive(compositor_pid_, &status)) return Poll::kFailed;
    if (access(env_file.c_str(), F_OK) != 0) return Poll::kWait;
    std::istringstream lines(wayland_internal::ReadFile(env_file));
    std::string line;
    while (std::getline(lines, line)) {
      auto take = [&](const char* key, std::string* into) {
        std::string prefix = std::string(key) + "=";
        if (line.rfind(prefix, 0) == 0) *into = line.substr(prefix.size());
      };
      take("WAYLAND_DISPLAY", &wayland_);
      take("DISPLAY", &x_display_);
      take("SWAYSOCK", &swaysock_);
    }
    if (wayland_.empty() || x_display_.empty() || swaysock_.empty()) return Poll::kWait;
    return Run({"swaymsg", "-t", "get_outputs"}, 5000) == 0 ? Poll::kReady : Poll::kWait;
  });
  if (state != Poll::kReady) {
    return Fail(NotReadyReason(state, "sway", status, "sway was not ready within 10 s"), "sway");
  }
  startup_.compositor = MsSince(start);
  return true;
}

namespace {

// Runs the child with its stdout in `path` (created by this process, so it
// may lie where the desktop's user cannot write); true when it exits 0.
bool RunToFile(ChildSpec spec, const std::string& path, int timeout_ms, std::string* why) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *why = "cannot create " + path;
    return false;
  }
  spec.stdout_fd = fd;
  std::string error;
  pid_t pid = SpawnChild(spec, &error);
  close(fd);
  if (pid < 0) {
    *why = error;
    return false;
  }
  int status = 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ChildAlive(pid, &status) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (pid > 0) {
    StopChild(pid, 0);
    *why = spec.argv.back() + " timed out";
    return false;
  }
  if (status != 0) *why = DescribeExit(status);
  return status == 0;
}

}  // namespace

bool WaylandDesktop::Screenshot(const std::string& png_path, std::string* why) {
  if (options_.kind == WaylandKind::kSway) {
    ChildSpec spec = AsUser({"grim", "-t", "png", "-"});
    spec.log_path = Log("grim");
    return RunToFile(std::move(spec), png_path, 10000, why);
  }
  return GnomeScreenshot(png_path, why);
}

bool WaylandDesktop::SendEscape(std::string* why) {
  if (options_.kind == WaylandKind::kGnomeShell) return GnomeKey("Escape", why);
  // wtype types through the virtual keyboard protocol: the compositor
  // delivers it to the focused window like a real keyboard's keys. Each run
  // is a new keyboard with a new keymap, and XWayland drops the first press
  // after a keymap change now and then (2 of 6 here): a Shift goes first.
  std::string output;
  if (Run({"wtype", "-k", "Shift_L", "-k", "Escape"}, 5000, &output) != 0) {
    *why = "wtype failed: " + output;
    return false;
  }
  return true;
}

}  // namespace gs::test
