// The GNOME Shell kind of the Wayland test desktop: a private, empty system
// bus (the shell dies at start without one where logind's seat directory
// exists), headless GNOME Shell with XWayland, and a helper running as the
// desktop's user for screenshots and keys (see tests/wayland/gnome_helper.cpp).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/virtual_desktop_internal.h"
#include "tests/support/wayland_desktop.h"
#include "tests/support/wayland_desktop_internal.h"

namespace gs::test {

using desktop_internal::Clock;
using desktop_internal::MsSince;
using desktop_internal::NotReadyReason;
using desktop_internal::Poll;
using desktop_internal::PollUntilReady;

namespace {

// The helper is built beside the test programs.
std::string HelperPath() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? "" : (self.parent_path() / "gs_gnome_helper").string();
}

}  // namespace

bool WaylandDesktop::StartSystemBus() {
  const std::string config = root_ + "/system-bus.conf";
  std::ofstream out(config);
  out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>system</type>\n"
      << "<listen>unix:path=" << run_ << "/system_bus_socket</listen>\n"
      << "<auth>EXTERNAL</auth>\n"
         "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy>\n"
         "</busconfig>\n";
  if (!out.flush()) return Fail("cannot write " + config);
  return StartBus("system-bus", config, &system_bus_, &system_bus_pid_);
}

bool WaylandDesktop::StartGnomeShell() {
  auto start = Clock::now();
  // Without a display manager the shell announces "Screen Lock disabled" in
  // a banner over the top of the screen, full-screen windows included, and
  // takes it away whenever it likes: no banners, so screenshots stay steady.
  std::string output;
  if (Run({"gsettings", "set", "org.gnome.desktop.notifications", "show-banners", "false"}, 10000,
          &output) != 0) {
    return Fail("cannot turn notification banners off: " + output);
  }
  ChildSpec spec = AsUser({"gnome-shell", "--headless", "--wayland", "--wayland-display=wayland-0",
                           "--virtual-monitor",
                           std::to_string(options_.width) + "x" + std::to_string(options_.height)});
  spec.log_path = Log("gnome-shell");
  std::string error;
  compositor_pid_ = SpawnChild(spec, &error);
  if (compositor_pid_ < 0) return Fail("cannot start GNOME Shell: " + error);
  int status = 0;
  // The shell starts in about 2 s here, even with every core busy, but on
  // one fresh, busy machine it was not done after 10 s, its log stopping
  // after the PolicyKit lookup. A start-up call on the bus that stalls
  // lasts the bus's 25 s timeout: give the shell well over that.
  constexpr int kShellStartMs = 60000;
  // XWayland picks its own display and cookie: read them off its command line.
  auto shell_started = [&] {
    if (!ChildAlive(compositor_pid_, &status)) return Poll::kFailed;
    if (access((run_ + "/wayland-0").c_str(), F_OK) != 0) return Poll::kWait;
    for (pid_t pid : Processes()) {
      std::vector<std::string> args = wayland_internal::ProcessArgs(pid);
      if (args.empty() || args[0].find("Xwayland") == std::string::npos) continue;
      for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].size() > 1 && args[i][0] == ':') x_display_ = args[i];
        if (args[i] == "-auth" && i + 1 < args.size()) xauthority_ = args[i + 1];
      }
    }
    if (x_display_.empty()) return Poll::kWait;
    return FileTail(Log("gnome-shell"), 1 << 20).find("GNOME Shell started at") != std::string::npos
               ? Poll::kReady
               : Poll::kWait;
  };
  Poll state = PollUntilReady(shell_started, kShellStartMs);
  compositor_stalled_ = state == Poll::kWait;
  if (state != Poll::kReady) {
    return Fail(
        NotReadyReason(state, "gnome-shell", status, "GNOME Shell did not start within 60 s"),
        "gnome-shell");
  }
  wayland_ = "wayland-0";
  startup_.compositor = MsSince(start);

  // GNOME opens the overview at start; close it, so windows show as they are.
  state = PollUntilReady([&] {
    Run({"gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
         "/org/gnome/Shell", "--method", "org.freedesktop.DBus.Properties.Set", "org.gnome.Shell",
         "OverviewActive", "<false>"},
        5000, &output);
    Run({"gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
         "/org/gnome/Shell", "--method", "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell",
         "OverviewActive"},
        5000, &output);
    return output.find("<false>") != std::string::npos ? Poll::kReady : Poll::kWait;
  });
  if (state != Poll::kReady) return Fail("the overview stayed open: " + output, "gnome-shell");
  // Hand the displays to services the bus starts (the portals).
  if (Run({"dbus-update-activation-environment", "WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY",
           "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "GS_WAYLAND_DESKTOP"},
          5000, &output) != 0) {
    return Fail("cannot update the bus's activation environment: " + output);
  }
  return StartGnomeHelper();
}

bool WaylandDesktop::StartGnomeHelper() {
  std::string path = HelperPath();
  if (path.empty() || access(path.c_str(), X_OK) != 0) {
    return Fail("the GNOME helper is missing (" + path + ")");
  }
  int to_helper[2], from_helper[2];
  if (pipe2(to_helper, O_CLOEXEC) != 0) return Fail("pipe failed");
  if (pipe2(from_helper, O_CLOEXEC) != 0) {
    close(to_helper[0]);
    close(to_helper[1]);
    return Fail("pipe failed");
  }
  ChildSpec spec = AsUser({path});
  spec.stdout_fd = from_helper[1];
  spec.log_path = Log("gnome-helper");
  spec.fds = {{to_helper[0], 0}};
  std::string error;
  helper_pid_ = SpawnChild(spec, &error);
  close(to_helper[0]);
  close(from_helper[1]);
  helper_in_ = to_helper[1];
  helper_out_ = from_helper[0];
  if (helper_pid_ < 0) return Fail("cannot start the GNOME helper: " + error);
  std::string answer;
  if (!AskGnomeHelper("", &answer) || answer != "ready") {
    return Fail("the GNOME helper did not start: " + answer, "gnome-helper");
  }
  return true;
}

bool WaylandDesktop::AskGnomeHelper(const std::string& request, std::string* answer) {
  answer->clear();
  if (helper_in_ < 0 || helper_out_ < 0) {
    *answer = "no helper";
    return false;
  }
  if (!request.empty()) {
    std::string line = request + "\n";
    if (write(helper_in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      *answer = "the helper is gone";
      return false;
    }
  }
  auto deadline = Clock::now() + std::chrono::seconds(15);
  std::string text;
  while (text.find('\n') == std::string::npos) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) {
      *answer = "the helper did not answer";
      return false;
    }
    pollfd p{helper_out_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char c;
    if (read(helper_out_, &c, 1) != 1) {
      *answer = "the helper is gone";
      return false;
    }
    text.push_back(c);
  }
  text.pop_back();
  *answer = text;
  return text == "ok" || text == "ready";
}

bool WaylandDesktop::GnomeScreenshot(const std::string& png_path, std::string* why) {
  // The shell writes as the desktop's user; copy to wherever the caller wants it.
  const std::string own = root_ + "/gnome-shot.png";
  if (!AskGnomeHelper("shot " + own, why)) return false;
  std::error_code ec;
  std::filesystem::copy_file(own, png_path, std::filesystem::copy_options::overwrite_existing, ec);
  std::filesystem::remove(own, ec);
  if (!std::filesystem::exists(png_path)) {
    *why = "cannot copy the screenshot to " + png_path;
    return false;
  }
  return true;
}

bool WaylandDesktop::GnomeKey(const std::string& keysym_name, std::string* why) {
  // Keysyms the tests need; Mutter takes them as numbers.
  const std::pair<const char*, unsigned> kKeysyms[] = {{"Escape", 0xff1b}, {"Return", 0xff0d}};
  for (const auto& [name, keysym] : kKeysyms) {
    if (keysym_name == name) return AskGnomeHelper("key " + std::to_string(keysym), why);
  }
  *why = "unknown key " + keysym_name;
  return false;
}

}  // namespace gs::test
