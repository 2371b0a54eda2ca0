// The stage in-process on X11 desktops unlike the usual one, one desktop per
// run (chosen on the command line): the primary monitor to the right of
// another one, and a 16-bit display.
//
//   x11_stage_test --desktop=primary-right | --desktop=16-bit

// clang-format off
#include <gtest/gtest.h>  // before any X11 header: Xlib's None clashes with it
// clang-format on

#include <X11/Xlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/picture_registry.h"
#include "show/main_window.h"
#include "stage/canvas.h"
#include "stage/canvas_draw.h"
#include "stage/capture.h"
#include "stage/event_loop.h"
#include "stage/program_end.h"
#include "stage/properties.h"
#include "stage/screen_metrics.h"
#include "stage/window_loader.h"
#include "stage/work_area.h"
#include "stage/x_connection.h"
#include "stage/ximage.h"
#include "tests/support/virtual_desktop.h"
#include "tests/support/x_probe.h"

namespace gs::test {
namespace {

DesktopOptions g_options;
std::string g_desktop;

// The secondary monitor on the left, the primary one to its right.
constexpr Rect kLeft{0, 0, 1280, 1024};
constexpr Rect kPrimary{1280, 0, 1920, 1080};

void Settle() {
  for (int i = 0; i < 5; ++i) {
    XSync(x::Dpy(), False);
    ProcessEvents();
  }
}

std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// A 24-bit bottom-up BMP of the pixels (0x00RRGGBB), to register as a picture.
OwnedByteBlock Bmp(const std::vector<uint32_t>& pixels, int width, int height) {
  const int stride = (width * 3 + 3) / 4 * 4;
  std::vector<uint8_t> bytes = {'B', 'M'};
  auto put = [&](std::vector<uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); };
  put(Le32(static_cast<uint32_t>(54 + stride * height)));
  put(Le32(0));
  put(Le32(54));
  put(Le32(40));
  put(Le32(static_cast<uint32_t>(width)));
  put(Le32(static_cast<uint32_t>(height)));
  put({1, 0, 24, 0});
  put(Le32(0));
  put(Le32(static_cast<uint32_t>(stride * height)));
  put(Le32(2835));
  put(Le32(2835));
  put(Le32(0));
  put(Le32(0));
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      put({static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16)});
    }
    bytes.resize(bytes.size() + static_cast<size_t>(stride - width * 3), 0);
  }
  OwnedByteBlock block = MakeByteBlock(static_cast<int64_t>(bytes.size()));
  std::memcpy(block->bytes(), bytes.data(), bytes.size());
  return block;
}

// The pixels of a capture's BMP, top row first.
std::vector<uint32_t> BmpPixels(const ByteBlock* bmp, int* width, int* height) {
  const uint8_t* b = bmp->bytes();
  auto le32 = [&](int at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
  };
  *width = le32(18);
  *height = le32(22);
  const int stride = (*width * 3 + 3) / 4 * 4;
  std::vector<uint32_t> pixels(static_cast<size_t>(*width) * *height);
  for (int y = 0; y < *height; ++y) {
    const uint8_t* row = b + 54 + static_cast<size_t>(*height - 1 - y) * stride;
    for (int x = 0; x < *width; ++x)
      pixels[static_cast<size_t>(y) * *width + x] =
          static_cast<uint32_t>(row[x * 3 + 2]) << 16 | row[x * 3 + 1] << 8 | row[x * 3];
  }
  return pixels;
}

void OnCreated() {
  MoveControl(kMainWindow, 0, 0, ScreenWidth(), ScreenHeight());
  MoveControl(kCanvas, 0, 0, ScreenWidth(), ScreenHeight());
  WriteProperty(kMainWindow, Setting::kVisible, true);
}

// A pattern in which neighbouring pixels differ.
std::vector<uint32_t> Pattern(int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>((x * 7) & 0xFF) << 16 |
                                                   static_cast<uint32_t>((y * 5) & 0xFF) << 8 |
                                                   static_cast<uint32_t>((x + y) & 0xFF);
  return pixels;
}

class X11Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    desktop_ = std::make_unique<VirtualDesktop>(g_options);
    ASSERT_TRUE(desktop_->ok()) << desktop_->error();
    ASSERT_TRUE(FrameworkInit());
    HandlerTable handlers;
    handlers.Bind(kOnMainWindowCreated, OnCreated);
    LoadWindow(MainWindowDesign(), handlers);
    Settle();
  }
  void TearDown() override {
    ReleaseStage();
    desktop_.reset();
  }

 private:
  std::unique_ptr<VirtualDesktop> desktop_;
};

TEST(PrimaryRight, TheWindowAtZeroZeroLiesOnThePrimaryMonitor) {
  if (g_desktop != "primary-right") GTEST_SKIP() << "runs on --desktop=primary-right";
  EXPECT_EQ(ScreenWidth(), kPrimary.width);
  EXPECT_EQ(ScreenHeight(), kPrimary.height);
  // The show's coordinates count from the primary monitor's corner ...
  EXPECT_EQ(ReadProperty(kMainWindow, Setting::kLeft), 0);
  EXPECT_EQ(ReadProperty(kMainWindow, Setting::kTop), 0);
  // ... and on the screen the window covers exactly that monitor.
  XConnection probe(nullptr);
  ASSERT_NE(probe.get(), nullptr);
  Window child = 0;
  int x = -1, y = -1;
  XTranslateCoordinates(probe.get(), LoadedWindow(kMainWindowId)->self->xwin,
                        DefaultRootWindow(probe.get()), 0, 0, &x, &y, &child);
  XWindowAttributes attributes{};
  XGetWindowAttributes(probe.get(), LoadedWindow(kMainWindowId)->self->xwin, &attributes);
  EXPECT_EQ(std::vector<int>({x, y, attributes.width, attributes.height}),
            std::vector<int>({kPrimary.x, kPrimary.y, kPrimary.width, kPrimary.height}));
}

TEST(PrimaryRight, CaptureIsThePrimaryMonitorsPixels) {
  if (g_desktop != "primary-right") GTEST_SKIP() << "runs on --desktop=primary-right";
  OwnedByteBlock background =
      Bmp(Pattern(kPrimary.width, kPrimary.height), kPrimary.width, kPrimary.height);
  WriteProperty(kCanvas, Setting::kBackgroundPicture, background.get());
  ClearCanvas(kCanvas);
  Settle();
  XConnection probe(nullptr);
  ASSERT_NE(probe.get(), nullptr);
  const std::vector<uint32_t> on_screen =
      ReadRootPixels(probe.get(), kPrimary.x, kPrimary.y, kPrimary.width, kPrimary.height);
  ASSERT_FALSE(on_screen.empty());
  // The pattern is on the screen: it is the primary monitor that shows it.
  EXPECT_EQ(on_screen, Pattern(kPrimary.width, kPrimary.height));
  OwnedByteBlock capture = CaptureScreen();
  ASSERT_TRUE(capture);
  int width = 0, height = 0;
  const std::vector<uint32_t> captured = BmpPixels(capture.get(), &width, &height);
  EXPECT_EQ(width, kPrimary.width);
  EXPECT_EQ(height, kPrimary.height);
  EXPECT_TRUE(captured == on_screen) << "the capture is not the primary monitor's picture";
  // A capture at half size is of the same monitor.
  OwnedByteBlock half = CaptureScreen({}, -50, -50);
  ASSERT_TRUE(half);
  const std::vector<uint32_t> small = BmpPixels(half.get(), &width, &height);
  EXPECT_EQ(width, kPrimary.width / 2);
  EXPECT_EQ(height, kPrimary.height / 2);
}

// The work area rules on properties as window managers publish them.
TEST(WorkArea, PerMonitorListThenStrutsThenTheDesktopsOne) {
  const Rect root{0, 0, 3200, 1080};
  // Left of the strut spans: a 40-pixel strip along the bottom of the left monitor only.
  const std::vector<long> left_strip = {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1279};
  const std::vector<long> right_strip = {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 1280, 3199};
  const std::vector<long> top_full = {0, 0, 30, 0};  // the short form: the whole top edge
  struct Case {
    const char* name;
    Rect monitor;
    std::vector<long> per_monitor;
    std::vector<std::vector<long>> struts;
    std::vector<long> desktop_area;
    Rect expected;
  };
  const Case cases[] = {
      {"per-monitor list wins",
       kPrimary,
       {0, 0, 1280, 1024, 1280, 25, 1920, 1055},
       {left_strip},
       {0, 0, 3200, 1040},
       {1280, 25, 1920, 1055}},
      {"strip on the other monitor leaves this one whole",
       kPrimary,
       {},
       {left_strip},
       {0, 0, 3200, 1040},
       kPrimary},
      {"strip on this monitor",
       kPrimary,
       {},
       {right_strip},
       {0, 0, 3200, 1040},
       {1280, 0, 1920, 1040}},
      {"strip on the left monitor", {0, 0, 1280, 1080}, {}, {left_strip}, {}, {0, 0, 1280, 1040}},
      // A strut at the root's bottom edge lies below a shorter monitor: nothing to take.
      {"strut below a shorter monitor", kLeft, {}, {left_strip}, {}, kLeft},
      {"short form spans every monitor",
       kPrimary,
       {},
       {top_full, right_strip},
       {},
       {1280, 30, 1920, 1010}},
      // The window manager reserves more than the docks ask for (a panel of its own).
      {"struts that do not explain the desktop's area",
       kPrimary,
       {},
       {right_strip},
       {0, 0, 3200, 1015},
       {1280, 0, 1920, 1015}},
      {"no struts: the desktop's area cut to the monitor",
       kPrimary,
       {},
       {},
       {0, 0, 3200, 1040},
       {1280, 0, 1920, 1040}},
      {"nothing published: the monitor", kPrimary, {}, {}, {}, kPrimary},
  };
  for (const Case& c : cases) {
    const Rect got = WorkAreaFrom(c.monitor, root, c.per_monitor, c.struts, c.desktop_area);
    EXPECT_EQ(std::vector<int>({got.x, got.y, got.width, got.height}),
              std::vector<int>({c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
        << c.name;
  }
}

TEST(SixteenBits, ANearWhiteTheDisplayShowsAsWhiteIsKeyedOut) {
  if (g_desktop != "16-bit") GTEST_SKIP() << "runs on --desktop=16-bit";
  ASSERT_EQ(x::Depth(), 16);
  constexpr uint32_t kBack = 0x203040, kNearWhite = 0xFCFDFC, kRed = 0xFF0000;
  const int w = 64, h = 64;
  std::vector<uint32_t> backdrop(static_cast<size_t>(640) * 480, kBack);
  OwnedByteBlock background = Bmp(backdrop, 640, 480);
  WriteProperty(kCanvas, Setting::kBackgroundPicture, background.get());
  ClearCanvas(kCanvas);
  Settle();  // the new background is painted before anything is drawn on it
  // Left half near-white, right half red.
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixels[static_cast<size_t>(y) * w + x] = x < w / 2 ? kNearWhite : kRed;
  OwnedByteBlock bmp = Bmp(pixels, w, h);
  PictureHandle picture = LoadPicture(bmp.get());
  ASSERT_TRUE(picture);
  DrawPicture(kCanvas, picture, 10, 10, {}, {}, kWhiteKey);         // at its own size
  DrawPicture(kCanvas, picture, 200, 10, w * 2, h * 2, kWhiteKey);  // stretched
  Settle();
  XConnection probe(nullptr);
  ASSERT_NE(probe.get(), nullptr);
  auto at = [&](int x, int y) { return ReadRootPixels(probe.get(), x, y, 1, 1).at(0); };
  const uint32_t back_shown = at(5, 5);  // the background as this display shows it
  const uint32_t red_shown = at(10 + w - 4, 10 + h / 2);
  EXPECT_NE(back_shown, red_shown);
  EXPECT_EQ(at(10 + 4, 10 + h / 2), back_shown) << "own size: the near-white was drawn";
  EXPECT_EQ(at(200 + 8, 10 + h), back_shown) << "stretched: the near-white was drawn";
  EXPECT_EQ(at(200 + w * 2 - 8, 10 + h), red_shown);

  // A button's shape: the same near-white is outside it.
  Image image;
  image.width = w;
  image.height = h;
  image.pixels = pixels;
  Pixmap mask = KeyMask(x::Root(), image, 0xFFFFFF, w, h);
  XImage* bits = XGetImage(x::Dpy(), mask, 0, 0, w, h, 1, XYPixmap);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(XGetPixel(bits, 4, 4), 0u) << "the near-white is inside the button's shape";
  EXPECT_EQ(XGetPixel(bits, w - 4, 4), 1u);
  XDestroyImage(bits);
  XFreePixmap(x::Dpy(), mask);
}

}  // namespace
}  // namespace gs::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using gs::test::g_options;
  g_options.sound_server = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--desktop=", 0) == 0) gs::test::g_desktop = arg.substr(10);
  }
  if (gs::test::g_desktop == "primary-right") {
    g_options.window_manager = false;
    g_options.strip = false;
    g_options.width = 3200;
    g_options.height = 1080;
    g_options.monitors = {{0, 0, 1280, 1024, false}, {1280, 0, 1920, 1080, true}};
  } else if (gs::test::g_desktop == "16-bit") {
    g_options.window_manager = false;
    g_options.strip = false;
    g_options.width = 640;
    g_options.height = 480;
    g_options.depth = 16;
  } else {
    std::fprintf(stderr, "usage: %s --desktop=primary-right|16-bit\n", argv[0]);
    return 2;
  }
  ::testing::AddGlobalTestEnvironment(new gs::test::X11Environment);
  return RUN_ALL_TESTS();
}
