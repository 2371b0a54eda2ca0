// The standard show's closing text keeps its look: the texts of the closing
// frame, drawn as the overlay draws them, against a stored picture of how
// they looked when every text went through one Xft font. Each line's ink box
// must be where it was, and the pixels may differ only by rendering noise.
//
// GS_WRITE_CLOSING_FIXTURE=1 rewrites the stored picture from the current
// drawing (only for a deliberate change of look).

// clang-format off
#include <gtest/gtest.h>  // before any X11 header: Xlib's None clashes with it
// clang-format on

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "media/picture.h"
#include "media/picture_render.h"
#include "show/main_window.h"
#include "stage/canvas_text.h"
#include "stage/canvas.h"
#include "stage/properties.h"
#include "tests/canvas/canvas_env.h"
#include "tests/support/x_probe.h"

namespace gs {
namespace {

using test::ReadScreen;

constexpr uint32_t kGround = 0x182028;
// The block of the screen that holds the closing texts.
constexpr int kLeft = 0, kTop = 80, kWidth = 480, kHeight = 520;
const std::string kFixture = std::string(GS_SOURCE_DIR) + "/tests/canvas/fixtures/closing_text.png";

struct LineBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
};

// The ink of each of the five text lines: the rows between two line tops
// (100, 200, ... 500 on the screen) belong to the line that starts there.
std::vector<LineBox> LineBoxes(const std::vector<uint32_t>& pixels) {
  std::vector<LineBox> boxes(5);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (pixels[static_cast<size_t>(y) * kWidth + x] == kGround) continue;
      const int screen_y = kTop + y;
      const int line = std::clamp((screen_y - 100) / 100, 0, 4);
      LineBox& b = boxes[static_cast<size_t>(line)];
      b.left = std::min(b.left, kLeft + x);
      b.right = std::max(b.right, kLeft + x);
      b.top = std::min(b.top, screen_y);
      b.bottom = std::max(b.bottom, screen_y);
      ++b.count;
    }
  return boxes;
}

int ChannelDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16})
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                     static_cast<int>((b >> shift) & 0xFF)));
  return worst;
}

std::vector<uint32_t> DrawClosingTexts() {
  test::ShowCanvas(test::MakeImage(8, 8, [](int, int) { return kGround; }));
  WriteProperty(kCanvas, Setting::kTextColour, static_cast<int32_t>(0x0000FF00));
  ClearCanvas(kCanvas);
  WriteTextAt(kCanvas, 10, 100, "这里自己写");
  for (int32_t y : {200, 300, 400, 500}) WriteTextAt(kCanvas, 100, y, "、、、、、");
  return ReadScreen(kLeft, kTop, kWidth, kHeight);
}

TEST(ClosingText, TheStandardClosingTextLooksAsItDidWithOneXftFont) {
  const std::vector<uint32_t> now = DrawClosingTexts();
  test::SavePng("closing_text_now", now, kWidth, kHeight);
  if (std::getenv("GS_WRITE_CLOSING_FIXTURE")) {
    ASSERT_TRUE(test::WritePng(kFixture, now, kWidth, kHeight));
    GTEST_SKIP() << "wrote " << kFixture;
  }
  std::ifstream file(kFixture, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  std::unique_ptr<Picture> picture = DecodePictureBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  ASSERT_TRUE(picture) << kFixture;
  const Image before = RenderPicture(*picture, 0);
  ASSERT_EQ(before.width, kWidth);
  ASSERT_EQ(before.height, kHeight);
  std::vector<uint32_t> then(before.pixels.size());
  for (size_t i = 0; i < then.size(); ++i) then[i] = before.pixels[i] & 0xFFFFFF;

  const std::vector<LineBox> old_boxes = LineBoxes(then), new_boxes = LineBoxes(now);
  for (size_t i = 0; i < old_boxes.size(); ++i) {
    const LineBox &a = old_boxes[i], &b = new_boxes[i];
    ASSERT_GT(a.count, 100) << "line " << i << " of the stored picture";
    EXPECT_NEAR(b.left, a.left, 1) << "line " << i;
    EXPECT_NEAR(b.top, a.top, 1) << "line " << i;
    EXPECT_NEAR(b.right, a.right, 1) << "line " << i;
    EXPECT_NEAR(b.bottom, a.bottom, 1) << "line " << i;
    EXPECT_NEAR(b.count, a.count, a.count / 20) << "line " << i << ": as much ink";
  }
  // Pixels that differ clearly (not just in antialiasing of an edge).
  int64_t ink = 0, differing = 0;
  for (size_t i = 0; i < now.size(); ++i) {
    ink += then[i] != kGround;
    differing += ChannelDistance(then[i], now[i]) > 96;
  }
  EXPECT_LT(differing, ink / 25) << differing << " of " << ink << " ink pixels differ";
}

}  // namespace
}  // namespace gs
