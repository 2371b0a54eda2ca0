// The main window and its controls on a real X server: load order, stacking,
// shapes, placement, settings, moves and copies.
#include <gtest/gtest.h>

// Xlib after the test framework: its macros clash with names there.
#include <X11/Xlib.h>

#include <algorithm>

#include "core/threads.h"
#include "media/assets.h"
#include "media/bmp_writer.h"
#include "media/picture_render.h"
#include "show/main_window.h"
#include "stage/canvas.h"
#include "stage/controls.h"
#include "stage/event_loop.h"
#include "stage/properties.h"
#include "stage/screen_metrics.h"
#include "stage/window_loader.h"
#include "stage/x_connection.h"
#include "tests/stage/stage_env.h"
#include "tests/support/virtual_desktop.h"
#include "tests/support/x_probe.h"

namespace gs {
namespace {

Window XWindowOf(ControlRef ref) {
  Control* c = FindControl(ref.control_id);
  return c ? c->xwin : 0;
}

// The main window's x, y, width and height on the screen.
std::vector<int> WindowOnScreen() {
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(x::Dpy(), XWindowOf(kMainWindow), x::Root(), 0, 0, &rx, &ry, &child);
  XWindowAttributes a{};
  XGetWindowAttributes(x::Dpy(), XWindowOf(kMainWindow), &a);
  return {rx, ry, a.width, a.height};
}

bool Mapped(ControlRef ref) {
  XWindowAttributes a{};
  XGetWindowAttributes(x::Dpy(), XWindowOf(ref), &a);
  return a.map_state != IsUnmapped;
}

// Children of the main window from the bottom of the stack to the top.
std::vector<Window> StackBottomToTop() {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(x::Dpy(), XWindowOf(kMainWindow), &root, &parent, &children, &count);
  std::vector<Window> out(children, children + count);
  if (children) XFree(children);
  return out;
}

struct LoadObservation {
  bool window_mapped = true;
  bool canvas_mapped = false;
  bool others_mapped = true;
} g_at_created;

void ObserveAtCreated() {
  g_at_created.window_mapped = Mapped(kMainWindow);
  g_at_created.canvas_mapped = Mapped(kCanvas);
  g_at_created.others_mapped = Mapped(kMessageStrip) || Mapped(kFlower1) || Mapped(kFlower2) ||
                               Mapped(kFlower3) || Mapped(kFlower4) || Mapped(kSpareFlower);
}

class StageWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    HandlerTable handlers;
    handlers.Bind(kOnMainWindowCreated, ObserveAtCreated);
    LoadWindow(MainWindowDesign(), handlers);
    ProcessEvents();
  }
};

TEST_F(StageWindow, BeforeTheCreatedEventOnlyTheCanvasIsShown) {
  EXPECT_FALSE(g_at_created.window_mapped);
  EXPECT_TRUE(g_at_created.canvas_mapped);
  EXPECT_FALSE(g_at_created.others_mapped);
}

// The work area's x, y, width and height on the test desktop: the screen less
// the strip. Nothing reserves space without a window manager.
std::vector<int> ExpectedWorkArea() {
  const test::DesktopOptions& d = test::StageDesktop();
  if (!d.strip || !d.window_manager) return {0, 0, d.width, d.height};
  if (d.strip_at_left) return {d.strip_size, 0, d.width - d.strip_size, d.height};
  return {0, d.strip_at_top ? d.strip_size : 0, d.width, d.height - d.strip_size};
}

TEST_F(StageWindow, ShownMaximisedOverTheWorkAreaOfItsMonitor) {
  const std::vector<int> area = ExpectedWorkArea();
  XSync(x::Dpy(), False);
  EXPECT_EQ(WindowOnScreen(), area);
  EXPECT_EQ(ReadProperty(kMainWindow, Setting::kWidth), area[2]);
  EXPECT_EQ(ReadProperty(kMainWindow, Setting::kHeight), area[3]);
}

TEST_F(StageWindow, StackingFollowsTheDescriptionAndCopiesGoBelowTheirSource) {
  std::vector<Window> expected = {
      XWindowOf(kCanvas),  XWindowOf(kFlower2),     XWindowOf(kFlower3),     XWindowOf(kFlower1),
      XWindowOf(kFlower4), XWindowOf(kSpareFlower), XWindowOf(kMessageStrip)};
  EXPECT_EQ(StackBottomToTop(), expected);
  // Moving the source first: the copy still takes the design place.
  WriteProperty(kFlower1, Setting::kTop, 500);
  std::vector<ControlRef> copies;
  for (int i = 0; i < 4; ++i) {
    ControlRef copy = kFlower1;
    ASSERT_TRUE(CopyControl(kFlower1, copy));
    EXPECT_NE(copy, kFlower1);
    EXPECT_EQ(copy.window_id, kMainWindowId);
    for (const ControlRef& earlier : copies) EXPECT_NE(copy.control_id, earlier.control_id);
    EXPECT_FALSE(Mapped(copy));
    EXPECT_EQ(ReadProperty(copy, Setting::kLeft), 240);
    EXPECT_EQ(ReadProperty(copy, Setting::kTop), 144);
    EXPECT_EQ(ReadProperty(copy, Setting::kWidth), 112);
    EXPECT_EQ(ReadProperty(copy, Setting::kHeight), 128);
    copies.push_back(copy);
  }
  // Bottom to top: oldest copy ... newest copy, then the source.
  expected = {XWindowOf(kCanvas),      XWindowOf(kFlower2),     XWindowOf(kFlower3),
              XWindowOf(copies[0]),    XWindowOf(copies[1]),    XWindowOf(copies[2]),
              XWindowOf(copies[3]),    XWindowOf(kFlower1),     XWindowOf(kFlower4),
              XWindowOf(kSpareFlower), XWindowOf(kMessageStrip)};
  EXPECT_EQ(StackBottomToTop(), expected);
  WriteProperty(copies[3], Setting::kVisible, true);
  XSync(x::Dpy(), False);
  EXPECT_TRUE(Mapped(copies[3]));
  EXPECT_EQ(StackBottomToTop(), expected) << "showing does not restack";
  WriteProperty(kFlower1, Setting::kTop, 144);
}

TEST_F(StageWindow, CopyControlRefusesWhatItCannotCopy) {
  ControlRef copy_of_label = kMessageStrip;
  ASSERT_TRUE(CopyControl(kMessageStrip, copy_of_label));
  struct Case {
    const char* name;
    ControlRef source;
    ControlRef target;
  };
  ControlRef runtime_copy = kFlower2;
  ASSERT_TRUE(CopyControl(kFlower2, runtime_copy));
  const Case cases[] = {
      {"the window itself", kMainWindow, kFlower1},
      {"window id 0", {0, kFlower1.control_id}, kFlower1},
      {"unknown window", {99, kFlower1.control_id}, kFlower1},
      {"control id 0", {kMainWindowId, 0}, kFlower1},
      {"no such control", {kMainWindowId, 999999}, kFlower1},
      {"a run-time copy", runtime_copy, kFlower2},
      {"target of another kind", kFlower1, copy_of_label},
  };
  for (const Case& c : cases) {
    ControlRef target = c.target;
    EXPECT_FALSE(CopyControl(c.source, target)) << c.name;
    EXPECT_EQ(target, c.target) << c.name;
  }
}

TEST_F(StageWindow, GeometryWritesAreClampedAndMovesKeepWhatIsNotGiven) {
  ControlRef flower = kFlower3;
  struct Case {
    Setting setting;
    int32_t value, expected;
  };
  const Case cases[] = {
      {Setting::kTop, -2048, -2048},    {Setting::kTop, -40000, -32627},
      {Setting::kTop, 40000, 32627},    {Setting::kLeft, -32628, -32627},
      {Setting::kLeft, 32627, 32627},   {Setting::kWidth, -5, 0},
      {Setting::kHeight, 40000, 32627}, {Setting::kWidth, 120, 120},
      {Setting::kHeight, 112, 112},     {Setting::kLeft, 200, 200},
      {Setting::kTop, 264, 264},
  };
  for (const Case& c : cases) {
    WriteProperty(flower, c.setting, c.value);
    EXPECT_EQ(ReadProperty(flower, c.setting), c.expected) << c.value;
  }
  MoveControl(flower, 10);
  EXPECT_EQ(ReadProperty(flower, Setting::kLeft), 10);
  EXPECT_EQ(ReadProperty(flower, Setting::kTop), 264);
  EXPECT_EQ(ReadProperty(flower, Setting::kWidth), 120);
  EXPECT_EQ(ReadProperty(flower, Setting::kHeight), 112);
  MoveControl(flower, 20, 30, -1, 50);
  EXPECT_EQ(ReadProperty(flower, Setting::kLeft), 20);
  EXPECT_EQ(ReadProperty(flower, Setting::kTop), 30);
  EXPECT_EQ(ReadProperty(flower, Setting::kWidth), 120);
  EXPECT_EQ(ReadProperty(flower, Setting::kHeight), 50);
  // MoveControl clamps nothing.
  MoveControl(flower, -40000, 0, 120, 112);
  EXPECT_EQ(ReadProperty(flower, Setting::kLeft), -40000);
  MoveControl(flower, 200, 264, 120, 112);
  XSync(x::Dpy(), False);
  XWindowAttributes a{};
  XGetWindowAttributes(x::Dpy(), XWindowOf(flower), &a);
  EXPECT_EQ(std::vector<int>({a.x, a.y, a.width, a.height}),
            std::vector<int>({200, 264, 120, 112}));
  EXPECT_EQ(ReadProperty(kFlower1, Setting::kWidth), 112);
  // A timer has no appearance: showing it changes nothing.
  WriteProperty(kOverlayTimer, Setting::kVisible, true);
  EXPECT_EQ(XWindowOf(kOverlayTimer), 0u);
}

TEST_F(StageWindow, ButtonShowsItsPictureCutToItsSizeAndWhiteIsAHole) {
  // A dark, plain canvas behind the button.
  MoveControl(kCanvas, 0, 0, 1920, 1080);
  ClearCanvas(kCanvas);
  WriteProperty(kFlower1, Setting::kVisible, true);
  MoveControl(kFlower1, 300, 300, -1, -1);
  XSync(x::Dpy(), False);
  Control* button = FindControl(kFlower1.control_id);
  ASSERT_NE(button, nullptr);
  std::unique_ptr<Picture> picture =
      DecodePictureBytes(assets::flower_05.bytes(), assets::flower_05.length);
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->width, 125);
  Image image = RenderPicture(*picture, 0x00FFFFFF);
  test::XConnection probe(nullptr);
  std::vector<uint32_t> screen = test::ReadRootPixels(probe.get(), 300, 300, 130, 140);
  ASSERT_EQ(screen.size(), 130u * 140u);
  uint32_t canvas_colour = screen[139 * 130 + 129];  // outside the button
  int holes = 0, painted = 0;
  for (int y = 0; y < 140; ++y) {
    for (int x = 0; x < 130; ++x) {
      uint32_t shown = screen[static_cast<size_t>(y) * 130 + x];
      bool inside = x < 112 && y < 128;
      uint32_t pixel = inside ? image.pixels[static_cast<size_t>(y) * 125 + x] & 0xFFFFFF : 0;
      uint32_t expected = (!inside || pixel == 0xFFFFFF) ? canvas_colour : pixel;
      ASSERT_EQ(shown, expected) << x << "," << y;
      if (inside) (pixel == 0xFFFFFF ? holes : painted)++;
    }
  }
  EXPECT_GT(holes, 0);
  EXPECT_GT(painted, 0);
  // The pointer over a white pixel is over the canvas, not the button.
  int white_x = -1, white_y = -1, rose_x = -1, rose_y = -1;
  for (int y = 0; y < 128 && (white_x < 0 || rose_x < 0); ++y)
    for (int x = 0; x < 112; ++x) {
      uint32_t pixel = image.pixels[static_cast<size_t>(y) * 125 + x] & 0xFFFFFF;
      if (pixel == 0xFFFFFF && white_x < 0) white_x = x, white_y = y;
      if (pixel != 0xFFFFFF && rose_x < 0 && x > 20 && y > 20) rose_x = x, rose_y = y;
    }
  ASSERT_GE(white_x, 0);
  ASSERT_GE(rose_x, 0);
  auto window_under = [&](int sx, int sy) {
    XWarpPointer(x::Dpy(), None, x::Root(), 0, 0, 0, 0, sx, sy);
    XSync(x::Dpy(), False);
    Window root = 0, child = 0;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(x::Dpy(), XWindowOf(kMainWindow), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return child;
  };
  EXPECT_EQ(window_under(300 + white_x, 300 + white_y), XWindowOf(kCanvas));
  EXPECT_EQ(window_under(300 + rose_x, 300 + rose_y), XWindowOf(kFlower1));
  WriteProperty(kFlower1, Setting::kVisible, false);
  MoveControl(kFlower1, 240, 144, -1, -1);
}

TEST_F(StageWindow, StaysAboveOffTheTaskBarAndUndecorated) {
  XSync(x::Dpy(), False);
  Window top = XWindowOf(kMainWindow);
  std::vector<long> states = x::ReadCardinals(top, "_NET_WM_STATE");
  auto has = [&](const char* name) {
    return std::find(states.begin(), states.end(), static_cast<long>(x::GetAtom(name))) !=
           states.end();
  };
  EXPECT_TRUE(has("_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(has("_NET_WM_STATE_SKIP_TASKBAR"));
  if (test::StageDesktop().window_manager) {
    std::vector<long> extents = x::ReadCardinals(top, "_NET_FRAME_EXTENTS");
    EXPECT_EQ(extents, (std::vector<long>{0, 0, 0, 0})) << "no frame, no title bar";
  }
}

TEST_F(StageWindow, LabelFillsItsColourAndIsCutByTheWindowEdge) {
  const test::DesktopOptions& d = test::StageDesktop();
  if (d.height != 1080 || !d.strip || d.strip_at_top || d.strip_at_left || !d.window_manager)
    GTEST_SKIP() << "written for a 1920x1080 screen with a bottom strip";
  WriteProperty(kMessageStrip, Setting::kCaption, "距离程序运行结束还有0秒！");
  MoveControl(kMessageStrip, 0, 1000, 1920, 80);
  WriteProperty(kMessageStrip, Setting::kVisible, true);
  WriteProperty(kMessageStrip, Setting::kBackColour, static_cast<int32_t>(32896));
  ProcessEvents();
  XSync(x::Dpy(), False);
  ProcessEvents();
  XSync(x::Dpy(), False);
  test::XConnection probe(nullptr);
  std::vector<uint32_t> strip = test::ReadRootPixels(probe.get(), 0, 1000, 1920, 80);
  ASSERT_EQ(strip.size(), 1920u * 80u);
  // Olive over the window's last 40 rows, the desktop's strip below them.
  EXPECT_EQ(strip[10 * 1920 + 1800], 0x808000u);
  EXPECT_EQ(strip[39 * 1920 + 1800], 0x808000u);
  EXPECT_EQ(strip[45 * 1920 + 1800], test::kStripColour);
  // The caption starts at the left edge, centred on row 1040, so its upper half shows.
  int text_pixels = 0;
  for (int y = 0; y < 40; ++y)
    for (int x0 = 0; x0 < 400; ++x0)
      text_pixels += strip[static_cast<size_t>(y) * 1920 + x0] != 0x808000u;
  EXPECT_GT(text_pixels, 20);
  WriteProperty(kMessageStrip, Setting::kVisible, false);
}

// The window covers the monitor while it shows a picture of the screen, then
// moves into the work area when the event loop starts. What it shows must stay
// where it was on the screen: below a panel at the top nothing may move down
// (the panel would show twice), and controls moved afterwards land in the
// same frame as before. Run on desktops with the panel at the bottom, at the
// top, none, and without a window manager.
constexpr uint32_t kLabelColour = 0x808000;  // olive, 0x00RRGGBB

// A screen-sized picture in which every row and column differs from its
// neighbours, so that any shift shows.
OwnedByteBlock PatternBmp(int width, int height) {
  OwnedByteBlock bmp = NewBmp(width, height);
  const int64_t stride = BmpRowStride(width);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bmp->bytes() + 54 + (height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<uint8_t>(x * 7);
      row[x * 3 + 1] = static_cast<uint8_t>(y * 5);
      row[x * 3 + 2] = static_cast<uint8_t>((x / 3 + y / 2) * 11);
    }
  }
  return bmp;
}

std::vector<uint32_t> g_before_move;

// The created event as the show does it, in short: the window and the canvas
// over the screen, a picture as background, a strip shown on it.
void CoverTheScreen() {
  const int32_t w = ScreenWidth(), h = ScreenHeight();
  MoveControl(kMainWindow, 0, 0, w, h);
  MoveControl(kCanvas, 0, 0, w, h);
  OwnedByteBlock pattern = PatternBmp(w, h);
  WriteProperty(kCanvas, Setting::kBackgroundPicture, pattern.get());
  WriteProperty(kMainWindow, Setting::kVisible, true);
  ClearCanvas(kCanvas);
  MoveControl(kMessageStrip, 100, h / 2, 200, 50);
  WriteProperty(kMessageStrip, Setting::kCaption, "");
  WriteProperty(kMessageStrip, Setting::kBackColour, static_cast<int32_t>(0x008080));
  WriteProperty(kMessageStrip, Setting::kVisible, true);
  XSync(x::Dpy(), False);
  ProcessEvents();
  XSync(x::Dpy(), False);
  test::XConnection probe(nullptr);
  g_before_move = test::ReadRootPixels(probe.get(), 0, 0, w, h);
}

TEST(WindowToWorkArea, WhatItShowsStaysWhereItWasOnTheScreen) {
  ReleaseWindows();
  HandlerTable handlers;
  handlers.Bind(kOnMainWindowCreated, CoverTheScreen);
  LoadWindow(MainWindowDesign(), handlers);
  for (int i = 0; i < 5; ++i) {
    XSync(x::Dpy(), False);
    ProcessEvents();
  }
  const test::DesktopOptions& d = test::StageDesktop();
  const int w = d.width, h = d.height;
  ASSERT_EQ(g_before_move.size(), static_cast<size_t>(w) * h);
  // Where the window went: right of a left strip, below a top one, above a bottom one.
  const std::vector<int> area = ExpectedWorkArea();
  ASSERT_EQ(WindowOnScreen(), area);

  test::XConnection probe(nullptr);
  std::vector<uint32_t> after = test::ReadRootPixels(probe.get(), 0, 0, w, h);
  ASSERT_EQ(after.size(), g_before_move.size());
  int moved = 0, first_x = -1, first_y = -1;
  for (int y = area[1]; y < area[1] + area[3]; ++y)
    for (int x = area[0]; x < area[0] + area[2]; ++x) {
      size_t i = static_cast<size_t>(y) * w + x;
      if (after[i] == g_before_move[i]) continue;
      if (moved++ == 0) first_x = x, first_y = y;
    }
  EXPECT_EQ(moved, 0) << "pixels changed inside the work area, the first at " << first_x << ","
                      << first_y;

  // A control moved now lands where the same move put it before: its
  // top-left and bottom-right corners are where they were asked to be.
  MoveControl(kMessageStrip, 300, h / 2 + 100, 200, 50);
  for (int i = 0; i < 3; ++i) {
    XSync(x::Dpy(), False);
    ProcessEvents();
  }
  std::vector<uint32_t> strip = test::ReadRootPixels(probe.get(), 298, h / 2 + 98, 204, 54);
  ASSERT_EQ(strip.size(), 204u * 54u);
  EXPECT_NE(strip[1 * 204 + 1], kLabelColour) << "the picture lies above and left of the strip";
  EXPECT_EQ(strip[2 * 204 + 2], kLabelColour) << "the strip starts where it was moved to";
  EXPECT_EQ(strip[51 * 204 + 201], kLabelColour);
  EXPECT_NE(strip[52 * 204 + 202], kLabelColour) << "the strip ends where its size says";
  WriteProperty(kMessageStrip, Setting::kVisible, false);
}

}  // namespace
}  // namespace gs
