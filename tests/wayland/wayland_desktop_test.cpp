// The Wayland test desktop itself: each kind starts, shows its native window
// in the compositor's own screenshot, lets X clients in through XWayland,
// delivers keys to the focused window, and leaves no process behind.
#include "tests/support/wayland_desktop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/png_probe.h"

// After GoogleTest: Xlib defines macros (None, Bool) that clash with it.
#include <X11/Xlib.h>

namespace gs::test {
namespace {

struct KindCase {
  const char* name;
  WaylandKind kind;
  bool required;  // sway must run on every test machine; GNOME Shell where installed
};

class WaylandDesktopTest : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    std::string missing = WaylandDesktop::Missing(GetParam().kind);
    if (!missing.empty()) {
      if (GetParam().required) FAIL() << missing;
      GTEST_SKIP() << missing;
    }
  }
  WaylandOptions Options() const {
    WaylandOptions options;
    options.kind = GetParam().kind;
    options.width = 1280;
    options.height = 720;
    return options;
  }
};

TEST_P(WaylandDesktopTest, StartsShowsItsWindowAndLeavesNothingBehind) {
  std::string marker;
  {
    WaylandDesktop desktop(Options());
    ASSERT_TRUE(desktop.ok()) << desktop.error();
    const auto& t = desktop.startup_times();
    printf(
        "[ startup  ] %s: bus %.0f, pipewire %.0f, compositor %.0f, xwayland %.0f, portal %.0f, "
        "native window %.0f, total %.0f ms\n",
        GetParam().name, t.bus, t.pipewire, t.compositor, t.xwayland, t.portal, t.native_window,
        t.total);
    marker = desktop.marker();
    EXPECT_FALSE(desktop.Processes().empty());

    // The compositor's picture of the output: the native window fills most of it.
    const std::string shot = desktop.runtime_dir() + "/test-shot.png";
    std::string why;
    ASSERT_TRUE(desktop.Screenshot(shot, &why)) << why;
    std::optional<PngPixels> picture = ReadPngFile(shot);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 1280);
    EXPECT_EQ(picture->height, 720);
    size_t coloured = 0;
    for (uint32_t pixel : picture->pixels) coloured += pixel == kNativeWindowColour;
    EXPECT_GT(coloured, picture->pixels.size() / 2);

    // X clients get in, run as the desktop's user and from this process.
    std::string output;
    EXPECT_EQ(desktop.Run({"xdpyinfo"}, 10000, &output), 0) << output;
    EXPECT_NE(output.find("1280x720 pixels"), std::string::npos) << output;
    // The portal answers on the desktop's session bus.
    EXPECT_EQ(
        desktop.Run({"gdbus", "introspect", "--session", "--dest", "org.freedesktop.portal.Desktop",
                     "--object-path", "/org/freedesktop/portal/desktop"},
                    10000, &output),
        0)
        << output;
    EXPECT_NE(output.find("interface org.freedesktop.portal.Screenshot"), std::string::npos);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "DISPLAY=" << desktop.x_display();
    EXPECT_EQ(DisplayWidth(display, DefaultScreen(display)), 1280);
    XCloseDisplay(display);
  }
  EXPECT_TRUE(WaylandDesktop::ProcessesMarked(marker).empty());
  EXPECT_EQ(getenv("WAYLAND_DISPLAY"), nullptr);
}

TEST_P(WaylandDesktopTest, EscapeReachesTheFocusedXWindow) {
  WaylandDesktop desktop(Options());
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  // xev reports the keys its window receives; the compositor focuses a new window.
  const std::string log = desktop.runtime_dir() + "/xev.log";
  ChildSpec spec = desktop.AsUser({"xev", "-event", "keyboard", "-event", "focus"});
  spec.log_path = log;
  std::string error;
  pid_t xev = SpawnChild(spec, &error);
  ASSERT_GT(xev, 0) << error;
  bool focused = false;
  for (int i = 0; i < 500 && !focused; ++i) {
    focused = FileTail(log, 100000).find("FocusIn") != std::string::npos;
    if (!focused) usleep(20000);
  }
  ASSERT_TRUE(focused) << FileTail(log);
  std::string why;
  ASSERT_TRUE(desktop.SendEscape(&why)) << why;
  bool pressed = false;
  for (int i = 0; i < 250 && !pressed; ++i) {
    std::string text = FileTail(log, 100000);
    pressed = text.find("KeyPress") != std::string::npos &&
              text.find("(keysym 0xff1b, Escape)") != std::string::npos;
    if (!pressed) usleep(20000);
  }
  EXPECT_TRUE(pressed) << FileTail(log);
  StopChild(xev);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WaylandDesktopTest,
                         ::testing::Values(KindCase{"sway", WaylandKind::kSway, true},
                                           KindCase{"gnome", WaylandKind::kGnomeShell, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gs::test
