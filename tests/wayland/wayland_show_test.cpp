// The whole show on Wayland desktops (headless sway, and GNOME Shell when it
// is installed, both with XWayland), run as the desktop's user: the screen
// stays as it was when the window appears, the window covers the output
// while the cards are shown, the cards and the cake sit in their boxes, Esc
// ends it with 0, and no screenshot file is left anywhere; where the desktop
// cannot be captured (no portal, or a portal that would ask the user), the
// show plays over the live desktop and still ends with 0; with two outputs
// the show plays on the one the compositor puts the window on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_block.h"
#include "media/assets.h"
#include "media/image_scale.h"
#include "media/picture.h"
#include "media/picture_render.h"
#include "tests/show/show_process.h"
#include "tests/support/png_probe.h"
#include "tests/support/wayland_desktop.h"

namespace gs::test {
namespace {

constexpr double kScale = 0.05;
constexpr int kWidth = 1280, kHeight = 720;

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool ExitedWithZero(int status) {
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<PngPixels> Shot(WaylandDesktop& desktop, const std::string& name) {
  std::string why, path = ArtifactPath(name);
  if (!desktop.Screenshot(path, &why)) {
    ADD_FAILURE() << "screenshot " << name << ": " << why;
    return std::nullopt;
  }
  return ReadPngFile(path);
}

bool Close(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
        tolerance)
      return false;
  return true;
}

// Share of the pixels of `a` and `b` outside `skip` (x, y, w, h) that differ.
double Mismatch(const PngPixels& a, const PngPixels& b, const std::vector<int>& skip) {
  size_t bad = 0, seen = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (x >= skip[0] && x < skip[0] + skip[2] && y >= skip[1] && y < skip[1] + skip[3]) continue;
      ++seen;
      if (!Close(a.at(x, y), b.at(x, y), 8)) ++bad;
    }
  return seen ? static_cast<double>(bad) / seen : 1.0;
}

// The part of a screenshot at x, y of size w x h.
PngPixels Cut(const PngPixels& shot, int x, int y, int w, int h) {
  PngPixels part;
  part.width = w;
  part.height = h;
  for (int row = y; row < y + h; ++row)
    for (int column = x; column < x + w; ++column) part.pixels.push_back(shot.at(column, row));
  return part;
}

// Share of a picture's non-white pixels, scaled into a box, that the screen
// shows there (the white ones are keyed out and show what lies beneath).
double BoxMatch(const PngPixels& screen, const ByteBlock& asset, int left, int top, int size) {
  std::unique_ptr<Picture> picture = DecodePictureBytes(asset.bytes(), asset.length);
  if (!picture) return 0;
  Image scaled = ScaleImageSmooth(RenderPicture(*picture, 0x00FFFFFF), size, size);
  size_t seen = 0, matched = 0;
  for (int y = 4; y < size - 4; y += 3)
    for (int x = 4; x < size - 4; x += 3) {
      uint32_t want = scaled.pixels[static_cast<size_t>(y) * size + x];
      if (Close(want, 0xFFFFFF, 40)) continue;
      if (left + x >= screen.width || top + y >= screen.height) continue;
      ++seen;
      if (Close(screen.at(left + x, top + y), want, 40)) ++matched;
    }
  return seen ? static_cast<double>(matched) / seen : 0;
}

// The four cards and the cake in their boxes on an output of w x h whose
// left edge is at `left`.
struct Box {
  const ByteBlock& asset;
  int left, top, size;
};
std::vector<Box> CardBoxes(int left, int w, int h) {
  return {{assets::card_1, left + w * 15 / 100, w / 22, 250},
          {assets::card_2, left + static_cast<int>(w / 12.0 * 8), w / 22, 250},
          {assets::card_3, left + w * 15 / 100, h / 9 * 6, 250},
          {assets::card_4, left + static_cast<int>(w / 12.0 * 8), h / 9 * 6, 250},
          {assets::centrepiece, left + w / 3, h / 4, 400}};
}

// Screenshots until every picture is in its box, for up to three seconds:
// the compositor shows the program's last drawing a frame or more after it
// was made, later on a busy machine. Each picture must then be there.
void ExpectCardsShown(WaylandDesktop& desktop, const std::string& name,
                      const std::vector<Box>& boxes) {
  std::optional<PngPixels> shot;
  std::string missing;
  for (int waited = 0; waited <= 3000; waited += 200) {
    shot = Shot(desktop, name);
    if (!shot) {
      ADD_FAILURE() << name << ": no screenshot to look for the pictures in";
      return;
    }
    missing.clear();
    for (const Box& box : boxes)
      if (BoxMatch(*shot, box.asset, box.left, box.top, box.size) <= 0.6)
        missing += " " + std::to_string(box.left) + "," + std::to_string(box.top);
    if (missing.empty()) return;
    Sleep(200);
  }
  ADD_FAILURE() << name << ": pictures not in their boxes at" << missing;
}

// Presses Esc once the event loop runs (at real speed), again after a second
// should the desktop's virtual keyboard have lost the press; returns the
// show's exit status.
int PressEscUntilItEnds(WaylandDesktop& desktop, ShowProcess& show) {
  Sleep(500);
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string why;
    EXPECT_TRUE(desktop.SendEscape(&why)) << why;
    for (int waited = 0; waited < 1500 && show.Running(); waited += 20) Sleep(20);
    if (!show.Running()) break;
  }
  return show.Wait(5000);
}

// One Wayland desktop per case, sway or GNOME Shell (skipped where GNOME
// Shell is not installed).
class WaylandShow : public ::testing::TestWithParam<WaylandKind> {
 protected:
  void SetUp() override {
    std::string missing = WaylandDesktop::Missing(GetParam());
    if (GetParam() == WaylandKind::kGnomeShell && !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(missing.empty()) << missing;
    WaylandOptions options;
    options.kind = GetParam();
    options.width = kWidth;
    options.height = kHeight;
    desktop_ = std::make_unique<WaylandDesktop>(options);
    ASSERT_TRUE(desktop_->ok()) << desktop_->error();
  }
  void TearDown() override { desktop_.reset(); }

  std::string Name(const std::string& what) const {
    return std::string(GetParam() == WaylandKind::kSway ? "wayland-" : "gnome-") + what;
  }

  // GNOME asks before a screenshot unless the permission store says yes;
  // sway's portal never asks.
  void AllowScreenshots() {
    if (GetParam() != WaylandKind::kGnomeShell) return;
    std::string output;
    ASSERT_EQ(desktop_->Run({"gdbus", "call", "--session", "--dest",
                             "org.freedesktop.impl.portal.PermissionStore", "--object-path",
                             "/org/freedesktop/impl/portal/PermissionStore", "--method",
                             "org.freedesktop.impl.portal.PermissionStore.SetPermission",
                             "screenshot", "true", "screenshot", "", "['yes']"},
                            10000, &output),
              0)
        << output;
  }

  // Takes the capture away: sway's portal is stopped; GNOME's is left as it
  // is, with nothing allowed, so a capture would ask the user.
  void LeaveNoSilentCapture() {
    if (GetParam() != WaylandKind::kSway) return;
    std::string why;
    ASSERT_TRUE(desktop_->StopPortal(&why)) << why;
  }

  // The show as the desktop's user; from `real_time_from` on at real speed.
  ShowProcess::Launch AsUser(const char* real_time_from = nullptr) {
    WaylandDesktop* desktop = desktop_.get();
    return [desktop, real_time_from](std::vector<std::string> argv) {
      ChildSpec spec = desktop->AsUser(std::move(argv));
      if (real_time_from) spec.env.push_back({"GS_TEST_REAL_TIME_FROM", real_time_from});
      return spec;
    };
  }

  std::unique_ptr<WaylandDesktop> desktop_;
};

TEST_P(WaylandShow, CapturedItLooksUnchangedCoversTheOutputAndEndsOnEsc) {
  AllowScreenshots();
  std::optional<PngPixels> before = Shot(*desktop_, Name("before.png"));
  ASSERT_TRUE(before);
  ShowProcess show(RunnerPath(), kScale, Name("captured"), {}, AsUser("opening done"));
  ASSERT_TRUE(show.started());
  ASSERT_TRUE(show.WaitForMark("window shown", 30000)) << show.Log();
  std::optional<PngPixels> shown = Shot(*desktop_, Name("window-shown.png"));
  ASSERT_TRUE(shown);
  // The first stamp of the first heart may already be there.
  const std::vector<int> first_stamp = {kWidth / 2 - 74, kHeight / 3, 150, 165};
  EXPECT_LT(Mismatch(*before, *shown, first_stamp), 0.01)
      << "the screen must look as it did before the start";
  EXPECT_TRUE(Close(shown->at(kWidth - 60, kHeight - 60), before->at(kWidth - 60, kHeight - 60), 8))
      << "the native window is part of the picture";

  ASSERT_TRUE(show.WaitForMark("cards done", 60000)) << show.Log();
  int x = 0, y = 0, w = 0, h = 0;
  EXPECT_TRUE(ShowWindowRect(&x, &y, &w, &h));
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, kWidth, kHeight}))
      << "the window covers the output while the cards are shown";
  ExpectCardsShown(*desktop_, Name("cards.png"), CardBoxes(0, kWidth, kHeight));

  ASSERT_TRUE(show.WaitForMark("opening done", 30000)) << show.Log();
  int status = PressEscUntilItEnds(*desktop_, show);
  EXPECT_TRUE(ExitedWithZero(status)) << status << "\n" << show.Log();
  EXPECT_LT(show.MarkTime("overlay"), 0) << "Esc ended it before its natural end";
  EXPECT_TRUE(desktop_->ScreenshotFiles().empty()) << "a screenshot file was left behind";
}

// Where nothing may capture the desktop (no portal, or one that would ask),
// no dialog opens: the show plays over the live desktop through its
// transparent window, keeps what it drew (the cards and the cake) once the
// event loop runs, and ends with 0.
TEST_P(WaylandShow, UncapturedItPlaysOverTheLiveDesktop) {
  LeaveNoSilentCapture();
  std::optional<PngPixels> before = Shot(*desktop_, Name("uncaptured-before.png"));
  ASSERT_TRUE(before);
  ShowProcess show(RunnerPath(), kScale, Name("uncaptured"), {}, AsUser());
  ASSERT_TRUE(show.started());
  ASSERT_TRUE(show.WaitForMark("window shown", 30000)) << show.Log();
  std::optional<PngPixels> shown = Shot(*desktop_, Name("uncaptured-shown.png"));
  ASSERT_TRUE(shown);
  const std::vector<int> first_stamp = {kWidth / 2 - 74, kHeight / 3, 150, 165};
  EXPECT_LT(Mismatch(*before, *shown, first_stamp), 0.01)
      << "no dialog, and the live desktop shows through";
  int x = 0, y = 0, w = 0, h = 0;
  EXPECT_TRUE(ShowWindowRect(&x, &y, &w, &h));
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, kWidth, kHeight}));

  ASSERT_TRUE(show.WaitForMark("opening done", 60000)) << show.Log();
  Sleep(600);  // the event loop has repainted the canvas with its kept background
  std::optional<PngPixels> loop = Shot(*desktop_, Name("uncaptured-loop.png"));
  ASSERT_TRUE(loop);
  // The window now covers the work area (below GNOME's top bar), and what
  // it keeps stays where it was drawn on the screen.
  EXPECT_GT(BoxMatch(*loop, assets::card_1, kWidth * 15 / 100, kWidth / 22, 250), 0.6)
      << "what was drawn stays once the event loop runs";
  EXPECT_TRUE(Close(loop->at(kWidth - 40, kHeight / 2), kNativeWindowColour, 8))
      << "the desktop still shows beside the composition";
  int status = show.Wait(120000);
  EXPECT_TRUE(ExitedWithZero(status)) << status << "\n" << show.Log();
  EXPECT_GE(show.MarkTime("overlay"), 0) << "the show reached its end";
  EXPECT_TRUE(desktop_->ScreenshotFiles().empty());
}

// The frozen composition stays where it was on the screen when the window
// moves into the work area as the event loop starts (below GNOME's top bar).
// The show is held for a screenshot once the composition is complete (the
// picture it freezes), then let go, with its clock slowed so that no falling
// flower arrives before the second screenshot, taken once the window has
// moved and the event loop has repainted the frozen composition.
TEST_P(WaylandShow, TheDesktopStaysWhereItWasWhenTheWindowMovesIntoTheWorkArea) {
  AllowScreenshots();
  const std::string hold_file = "/tmp/gs-hold-" + std::to_string(getpid());
  unlink(hold_file.c_str());
  WaylandDesktop* desktop = desktop_.get();
  ShowProcess show(RunnerPath(), kScale, Name("move"), {},
                   [desktop, hold_file](std::vector<std::string> argv) {
                     ChildSpec spec = desktop->AsUser(std::move(argv));
                     spec.env.push_back({"GS_TEST_HOLD_AT", "cards done"});
                     spec.env.push_back({"GS_TEST_HOLD_FILE", hold_file});
                     spec.env.push_back({"GS_TEST_SCALE_AFTER_HOLD", "20"});
                     return spec;
                   });
  ASSERT_TRUE(show.started());
  ASSERT_TRUE(show.WaitForMark("cards done", 60000)) << show.Log();
  Sleep(300);  // the compositor has shown the last drawing
  std::optional<PngPixels> before = Shot(*desktop_, Name("before-move.png"));
  ASSERT_TRUE(before);
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(ShowWindowRect(&x, &y, &w, &h));
  const std::vector<int> full = {x, y, w, h};
  close(open(hold_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  // The window moves at once where there is a panel; elsewhere it stays.
  for (int waited = 0; waited < 3000; waited += 20) {
    ASSERT_TRUE(ShowWindowRect(&x, &y, &w, &h));
    if (std::vector<int>({x, y, w, h}) != full) break;
    Sleep(20);
  }
  Sleep(400);  // the event loop has repainted, the compositor has shown it
  std::optional<PngPixels> after = Shot(*desktop_, Name("after-move.png"));
  unlink(hold_file.c_str());
  ASSERT_TRUE(after);
  ASSERT_TRUE(ShowWindowRect(&x, &y, &w, &h));
  if (GetParam() == WaylandKind::kGnomeShell) {
    EXPECT_GT(y, 0) << "the window moves below the top bar";
  }
  // The falling flowers' first step (before the slow clock's second one)
  // reaches row 50 of the screen: those rows are left out.
  const std::vector<int> first_flowers = {0, 0, w, std::max(0, 64 - y)};
  EXPECT_LT(Mismatch(Cut(*before, x, y, w, h), Cut(*after, x, y, w, h), first_flowers), 0.001)
      << "the screen moved inside the window's new rectangle " << x << "," << y << " " << w << "x"
      << h;
  EXPECT_TRUE(show.Running()) << show.Log();
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandShow,
                         ::testing::Values(WaylandKind::kSway, WaylandKind::kGnomeShell),
                         [](const ::testing::TestParamInfo<WaylandKind>& info) {
                           return info.param == WaylandKind::kSway ? "sway" : "gnome";
                         });

// Two outputs, the second one focused: sway puts a new window on the focused
// output whatever position it asks for. The show follows it there: the
// window covers that output, which looks as it did when the window appears,
// and the cards and the cake are laid out for that output's size.
TEST(WaylandTwoOutputs, TheShowPlaysOnTheOutputTheWindowIsPutOn) {
  const std::string missing = WaylandDesktop::Missing(WaylandKind::kSway);
  ASSERT_TRUE(missing.empty()) << missing;
  WaylandOptions options;
  options.width = kWidth;
  options.height = kHeight;
  WaylandDesktop desktop(options);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  constexpr int kLeft = kWidth, kOutputWidth = 1024, kOutputHeight = 768;
  std::string output;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"swaymsg", "create_output"},
        std::vector<std::string>{"swaymsg", "output", "HEADLESS-2", "mode", "1024x768", "pos",
                                 std::to_string(kLeft), "0"},
        std::vector<std::string>{"swaymsg", "focus", "output", "HEADLESS-2"}})
    ASSERT_EQ(desktop.Run(command, 10000, &output), 0) << output;
  for (int waited = 0; waited < 5000; waited += 50) {
    desktop.Run({"xrandr", "--listmonitors"}, 5000, &output);
    if (output.find("Monitors: 2") != std::string::npos) break;
    Sleep(50);
  }
  ASSERT_NE(output.find("Monitors: 2"), std::string::npos) << output;

  std::optional<PngPixels> before = Shot(desktop, "two-outputs-before.png");
  ASSERT_TRUE(before);
  ASSERT_GE(before->width, kLeft + kOutputWidth);
  ShowProcess show(
      RunnerPath(), kScale, "two-outputs", {},
      [&desktop](std::vector<std::string> argv) { return desktop.AsUser(std::move(argv)); });
  ASSERT_TRUE(show.started());
  ASSERT_TRUE(show.WaitForMark("window shown", 30000)) << show.Log();
  int x = 0, y = 0, w = 0, h = 0;
  EXPECT_TRUE(ShowWindowRect(&x, &y, &w, &h));
  EXPECT_EQ(std::vector<int>({x, y, w, h}),
            std::vector<int>({kLeft, 0, kOutputWidth, kOutputHeight}));
  // The window first shows the picture cut for the first output (the native
  // window's colour) until it has followed to its own; that must be gone
  // within a few frames, and the output look as it did, bar the flowers the
  // opening has drawn by then (it runs at 20 times its speed here).
  double foreign = 1.0;
  std::optional<PngPixels> shown;
  for (int attempt = 0; attempt < 10 && foreign > 0.01; ++attempt) {
    shown = Shot(desktop, "two-outputs-shown.png");
    ASSERT_TRUE(shown);
    PngPixels output_part = Cut(*shown, kLeft, 0, kOutputWidth, kOutputHeight);
    size_t native = 0;
    for (uint32_t pixel : output_part.pixels) native += Close(pixel, kNativeWindowColour, 8);
    foreign = static_cast<double>(native) / output_part.pixels.size();
  }
  EXPECT_LT(foreign, 0.01) << "the first output's picture shows on the window's output\n"
                           << show.Log();
  const std::vector<int> first_stamp = {kOutputWidth / 2 - 74, kOutputHeight / 3, 150, 165};
  EXPECT_LT(Mismatch(Cut(*before, kLeft, 0, kOutputWidth, kOutputHeight),
                     Cut(*shown, kLeft, 0, kOutputWidth, kOutputHeight), first_stamp),
            0.3)
      << "the output the window is on must look as it did before the start";

  ASSERT_TRUE(show.WaitForMark("cards done", 60000)) << show.Log();
  ExpectCardsShown(desktop, "two-outputs-cards.png", CardBoxes(kLeft, kOutputWidth, kOutputHeight));
  int status = show.Wait(120000);
  EXPECT_TRUE(ExitedWithZero(status)) << status << "\n" << show.Log();
}
}  // namespace
}  // namespace gs::test
