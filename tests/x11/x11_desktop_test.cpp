// The whole program, faster through the test clock, on X11 desktops unlike
// the usual one: the primary monitor right of another one, a panel on one
// monitor only, tiling window managers with other windows open, 16- and
// 8-bit displays. On each the window must cover the primary monitor during
// the opening and its work area once the event loop runs, without a frame,
// and the show must keep its timeline. One row per desktop is printed with
// what was measured; screenshots of both moments are kept.
#include <gtest/gtest.h>

// Xlib after the test framework: its macros clash with names there.
#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tests/show/shared_desktop.h"
#include "tests/show/show_process.h"
#include "tests/support/child_process.h"
#include "tests/support/virtual_desktop.h"
#include "tests/support/x_probe.h"

namespace gs::test {
namespace {

constexpr double kScale = 0.05;
// The delays and timer periods of the whole show, in seconds of show time.
constexpr double kShowDelaysS = 145.3;
// What drawing may add on this machine (the 24-bit desktop needs about 3 s).
constexpr double kDrawingAllowanceS = 15.0;

using Box = std::vector<int>;  // x, y, width, height

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The show window's outermost window (its frame, if the window manager gave
// it one) on the screen.
Box FrameRect() {
  XConnection x(nullptr);
  Window window = static_cast<Window>(FindShowWindow());
  if (!x.get() || !window) return {};
  XErrorTrap trap(x.get());
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x.get(), window, &root, &parent, &children, &count)) return {};
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    window = parent;
  }
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(x.get(), window, &attributes)) return {};
  Window child = 0;
  int rx = 0, ry = 0;
  XTranslateCoordinates(x.get(), window, DefaultRootWindow(x.get()), 0, 0, &rx, &ry, &child);
  if (trap.Failed()) return {};
  return {rx, ry, attributes.width, attributes.height};
}

Box WindowRect() {
  int x = 0, y = 0, w = 0, h = 0;
  if (!ShowWindowRect(&x, &y, &w, &h)) return {};
  return {x, y, w, h};
}

std::string Text(const Box& b) {
  if (b.size() != 4) return "none";
  return std::to_string(b[2]) + "x" + std::to_string(b[3]) + "+" + std::to_string(b[0]) + "+" +
         std::to_string(b[1]);
}

// Plain top-level windows another program would have open, kept while it lives.
class OtherWindows {
 public:
  explicit OtherWindows(int count) : x_(nullptr) {
    Display* d = x_.get();
    if (!d) return;
    for (int i = 0; i < count; ++i) {
      Window w =
          XCreateSimpleWindow(d, DefaultRootWindow(d), 50 * i, 50 * i, 400, 300, 0, 0, 0x808080);
      XStoreName(d, w, "other");
      XMapWindow(d, w);
      windows_.push_back(w);
    }
    XSync(d, False);
  }
  // Whether the window manager manages all of them.
  bool Managed() {
    Display* d = x_.get();
    for (int i = 0; d && i < 500; ++i) {
      bool all = true;
      for (Window w : windows_) all &= HasProperty(d, w, "WM_STATE");
      if (all) return true;
      Sleep(10);
    }
    return false;
  }

 private:
  XConnection x_;
  std::vector<Window> windows_;
};

struct Measured {
  Box opening, opening_frame, loop, loop_frame;
  double shown_s = -1, overlay_s = -1;
};

std::string FileName(std::string name) {
  for (char& c : name)
    if (c == ' ' || c == ',' || c == '/') c = '-';
  return name;
}

// Runs the show and measures the window at both moments.
Measured RunAndMeasure(const std::string& name, VirtualDesktop& desktop) {
  Measured m;
  ShowProcess show(RunnerPath(), kScale, name);
  EXPECT_TRUE(show.started());
  if (show.WaitForMark("pass 1", 120000)) {
    Sleep(200);
    m.opening = WindowRect();
    m.opening_frame = FrameRect();
    desktop.Screenshot(ArtifactPath("x11-" + FileName(name) + "-opening.png"));
  }
  if (show.WaitForMark("opening done", 120000)) {
    Sleep(300);
    m.loop = WindowRect();
    m.loop_frame = FrameRect();
    desktop.Screenshot(ArtifactPath("x11-" + FileName(name) + "-loop.png"));
  }
  int status = show.Wait(240000);
  EXPECT_TRUE(ExitedWith(status, 0)) << name << ": " << DescribeExit(status) << "\n" << show.Log();
  EXPECT_EQ(show.SanitizerFindings(), "") << name;
  m.shown_s = show.MarkTime("window shown") / 1e6;
  m.overlay_s = show.MarkTime("overlay") / 1e6;
  std::printf("%-40s opening %-20s loop %-20s shown %6.2fs  end %6.2fs\n", name.c_str(),
              Text(m.opening).c_str(), Text(m.loop).c_str(), m.shown_s, m.overlay_s);
  std::fflush(stdout);
  return m;
}

struct DesktopCase {
  std::string name;
  DesktopOptions options;
  Box opening;  // the primary monitor
  Box loop;     // its work area
  int other_windows = 0;
};

DesktopOptions Screen(int width, int height, int depth = 24) {
  DesktopOptions o;
  o.width = width;
  o.height = height;
  o.depth = depth;
  return o;
}

DesktopOptions PrimaryRight(int strip_left, int strip_width) {
  DesktopOptions o = Screen(3200, 1080);
  o.monitors = {{0, 0, 1280, 1080, false}, {1280, 0, 1920, 1080, true}};
  o.strip_left = strip_left;
  o.strip_width = strip_width;
  return o;
}

std::string WriteI3Config(const std::string& dir) {
  // No bar: a dock of its own would change the work area.
  const std::string path = dir + "/i3.config";
  std::ofstream(path) << "# i3 config file (v4)\n"
                         "font pango:DejaVu Sans 8\n"
                         "focus_follows_mouse no\n";
  return path;
}

std::string WriteHerbstluftwmAutostart(const std::string& dir) {
  // Nothing but a way out: the system's autostart would start a panel.
  const std::string path = dir + "/herbstluftwm.autostart";
  std::ofstream(path) << "#!/bin/sh\nherbstclient keybind Mod4-Shift-q quit\n";
  chmod(path.c_str(), 0755);
  return path;
}

void ExpectCovers(const DesktopCase& c, const Measured& m) {
  EXPECT_EQ(m.opening, c.opening) << c.name << ": during the opening";
  EXPECT_EQ(m.loop, c.loop) << c.name << ": during the event loop";
  // No frame and no title bar: the outermost window is the window itself.
  EXPECT_EQ(m.opening_frame, c.opening) << c.name << ": framed during the opening";
  EXPECT_EQ(m.loop_frame, c.loop) << c.name << ": framed during the event loop";
  EXPECT_GE(m.shown_s, 0) << c.name;
  EXPECT_LT(m.shown_s, 5.0) << c.name << ": the window came late";
  ASSERT_GE(m.overlay_s, 0) << c.name << ": the show did not reach its end";
  EXPECT_GE(m.overlay_s, kShowDelaysS * kScale * 0.99) << c.name;
  EXPECT_LE(m.overlay_s, kShowDelaysS * kScale + kDrawingAllowanceS)
      << c.name << ": the show fell behind its timeline";
}

TEST(X11Desktops, TheWindowCoversThePrimaryMonitorThenItsWorkArea) {
  std::vector<DesktopCase> cases = {
      {"openbox", Screen(1920, 1080), {0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
      {"primary right, strip on the left monitor",
       PrimaryRight(0, 1280),
       {1280, 0, 1920, 1080},
       {1280, 0, 1920, 1080}},
      {"primary right, strip on it",
       PrimaryRight(1280, 1920),
       {1280, 0, 1920, 1080},
       {1280, 0, 1920, 1040}},
      {"16 bit", Screen(1024, 768, 16), {0, 0, 1024, 768}, {0, 0, 1024, 728}},
      {"8 bit palette", Screen(1024, 768, 8), {0, 0, 1024, 768}, {0, 0, 1024, 728}},
  };
  for (const DesktopCase& c : cases) {
    VirtualDesktop desktop(c.options);
    ASSERT_TRUE(desktop.ok()) << c.name << ": " << desktop.error();
    ExpectCovers(c, RunAndMeasure(c.name, desktop));
  }
}

// Tiling window managers (i3 tiles a window unless it floats it, and then
// frames it; herbstluftwm floats nothing unless told to) and another
// stacking one, each with two other windows open. Without a panel the
// window stays full screen once the event loop runs: there is no work area
// to give back, and leaving full screen would get it a tile.
TEST(X11Desktops, OtherWindowManagersWithTwoOtherWindowsOpen) {
  char dir_pattern[] = "/tmp/gs-wm-XXXXXX";
  ASSERT_NE(mkdtemp(dir_pattern), nullptr);
  const std::string dir = dir_pattern;
  struct WindowManagerCase {
    std::vector<std::string> command;
    bool panel;
    Box loop;
  };
  const std::vector<WindowManagerCase> window_managers = {
      {{"i3", "-c", WriteI3Config(dir)}, true, {0, 0, 1920, 1040}},
      {{"fluxbox"}, true, {0, 0, 1920, 1040}},
      {{"herbstluftwm", "--autostart", WriteHerbstluftwmAutostart(dir)}, false, {0, 0, 1920, 1080}},
  };
  for (const WindowManagerCase& wm : window_managers) {
    DesktopOptions options = Screen(1920, 1080);
    options.window_manager_command = wm.command;
    options.strip = wm.panel;
    const DesktopCase c{wm.command[0] + (wm.panel ? "" : ", no panel") + ", two other windows",
                        options,
                        {0, 0, 1920, 1080},
                        wm.loop};
    VirtualDesktop desktop(c.options);
    ASSERT_TRUE(desktop.ok()) << c.name << ": " << desktop.error();
    OtherWindows others(2);
    ASSERT_TRUE(others.Managed()) << c.name;
    ExpectCovers(c, RunAndMeasure(c.name, desktop));
  }
  std::remove((dir + "/i3.config").c_str());
  std::remove((dir + "/herbstluftwm.autostart").c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace gs::test
