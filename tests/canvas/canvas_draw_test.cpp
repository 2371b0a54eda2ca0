// DrawPicture on the real screen: copy modes and colour keys at own size,
// stretched boxes, smoothing without a light fringe, clipping by controls
// above the canvas and the loss of drawings where a control uncovers them.

// clang-format off
#include <gtest/gtest.h>  // before any X11 header: Xlib's None clashes with it
// clang-format on

#include "stage/canvas_draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "media/assets.h"
#include "media/picture_registry.h"
#include "show/main_window.h"
#include "stage/canvas.h"
#include "stage/properties.h"
#include "tests/canvas/canvas_env.h"

namespace gs {
namespace {

using test::Handle;
using test::kScreenW;
using test::kWorkH;
using test::ReadScreen;
using test::Rendered;
using test::Settle;
using test::ShowCanvas;

struct Box {
  int x, y, w, h;
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The part of a box that lies inside the window.
Box OnScreen(Box b) {
  int x0 = std::max(b.x, 0), y0 = std::max(b.y, 0);
  int x1 = std::min(b.x + b.w, kScreenW), y1 = std::min(b.y + b.h, kWorkH);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

std::string Hex(uint32_t v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}

// Counts pixels of a screen block read at `area` that differ from expected(x, y)
// (screen coordinates); describes the first one.
int Mismatches(const std::vector<uint32_t>& screen, Box area,
               const std::function<uint32_t(int, int)>& expected, std::string* first) {
  int count = 0;
  for (int y = 0; y < area.h; ++y)
    for (int x = 0; x < area.w; ++x) {
      uint32_t shown = screen[static_cast<size_t>(y) * area.w + x];
      uint32_t want = expected(area.x + x, area.y + y);
      if (shown == want) continue;
      if (!count++ && first)
        *first = "at " + std::to_string(area.x + x) + "," + std::to_string(area.y + y) + " shown " +
                 Hex(shown) + " expected " + Hex(want);
    }
  return count;
}

uint32_t Bgr(uint32_t rgb) {
  return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

// The flower is drawn at its own size in each copy mode, and the screen is compared with a
// per-mode formula. The comparison also covers a one-pixel ring around the picture, so any spill
// onto the background is counted.
TEST(CanvasDraw, CopyModesAndColourKeysAtOwnSize) {
  const Image background = test::DarkPattern(kScreenW, test::kScreenH, 11);
  ShowCanvas(background);
  const Image flower = Rendered(assets::flower_01);
  ASSERT_EQ(flower.width, 147);
  ASSERT_EQ(flower.height, 163);
  // A key other than white: the flower's commonest colour whose red and blue
  // differ, so a mix-up of the colour value's byte order shows.
  std::map<uint32_t, int> counts;
  // Only pixels whose red and blue bytes differ are counted, and they are keyed on their low 24
  // bits. For such a colour, a key read with red and blue swapped names a different colour, so the
  // keyed pixels would show up as wrong.
  for (uint32_t p : flower.pixels)
    if ((p >> 16 & 0xFF) != (p & 0xFF)) ++counts[p & 0xFFFFFF];
  // This fails if every flower pixel has equal red and blue, because then no colour exists that
  // can expose a byte-order mix-up.
  ASSERT_FALSE(counts.empty());
  // This takes the colour with the highest count. When counts are equal, max_element keeps the
  // first, which is the lowest colour value in the map.
  uint32_t other_key = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                         return a.second < b.second;
                       })->first;
  const uint32_t white = 0xFFFFFF;
  struct Case {
    const char* name;
    std::optional<int32_t> mode;
    // This is the expected screen pixel from the picture's 24-bit pixel and the background pixel
    // under it.
    std::function<uint32_t(uint32_t src, uint32_t dst)> combine;
  };
  // In the last case, the key is passed as the negated colour value with red and blue swapped by
  // Bgr. The expected result still compares against the unswapped other_key.
  const Case cases[] = {
      {"omitted: plain copy", std::nullopt, [](uint32_t s, uint32_t) { return s; }},
      {"1: plain copy, white ground as a white box", 1, [](uint32_t s, uint32_t) { return s; }},
      {"2: inverted", 2, [](uint32_t s, uint32_t) { return ~s & 0xFFFFFF; }},
      {"3: xor", 3, [](uint32_t s, uint32_t d) { return s ^ d; }},
      {"4: or", 4, [](uint32_t s, uint32_t d) { return s | d; }},
      {"5: and", 5, [](uint32_t s, uint32_t d) { return s & d; }},
      {"white key 0xFF000001", kWhiteKey,
       [white](uint32_t s, uint32_t d) { return s == white ? d : s; }},
      {"key of another colour value", -static_cast<int32_t>(Bgr(other_key)),
       [other_key](uint32_t s, uint32_t d) { return s == other_key ? d : s; }},
  };
  const int left = 311, top = 207;
  const Box drawn{left, top, flower.width, flower.height};
  // This is the drawn box grown by one pixel on every side, so neighbouring pixels must keep the
  // background.
  const Box area{left - 1, top - 1, flower.width + 2, flower.height + 2};
  for (const Case& c : cases) {
    // Clearing first keeps each case from drawing over the result of the previous one, which would
    // break the xor, or and and formulas.
    ClearCanvas(kCanvas);
    DrawPicture(kCanvas, Handle(assets::flower_01), left, top, {}, {}, c.mode);
    std::vector<uint32_t> screen = ReadScreen(area.x, area.y, area.w, area.h);
    ASSERT_EQ(screen.size(), static_cast<size_t>(area.w) * area.h);
    std::string first;
    // Outside the drawn box, the expected pixel is the tiled background. Inside, it is the case's
    // combine of the flower pixel and the background under it.
    int wrong = Mismatches(
        screen, area,
        [&](int x, int y) {
          uint32_t dst = test::TileAt(background, x, y);
          if (!drawn.Contains(x, y)) return dst;
          uint32_t src = flower.pixels[static_cast<size_t>(y - top) * flower.width + (x - left)];
          return c.combine(src & 0xFFFFFF, dst);
        },
        &first);
    EXPECT_EQ(wrong, 0) << c.name << ": " << first;
  }
  // Keep a look at keyed flowers over a dark ground.
  ClearCanvas(kCanvas);
  const ByteBlock* flowers[] = {&assets::flower_01, &assets::flower_04, &assets::flower_07,
                                &assets::flower_09, &assets::flower_12, &assets::flower_13};
  // Six flowers are placed 120 pixels apart, with every second one 60 pixels lower. The region is
  // saved as a PNG for a person to look at, and nothing is asserted on it.
  for (int i = 0; i < 6; ++i)
    DrawPicture(kCanvas, Handle(*flowers[i]), 40 + i * 120, 40 + (i % 2) * 60, {}, {}, kWhiteKey);
  test::SavePng("keyed_flowers_dark", ReadScreen(0, 0, 800, 280), 800, 280);
}

// Each case stretches a picture into a box in mode 1. Outside the box nothing may change. Inside,
// at most 1% of the visible pixels, and at most 10% of each edge row or column, may still equal
// the background.
TEST(CanvasDraw, StretchedDrawsFillExactlyTheirBox) {
  const Image background = test::DarkPattern(kScreenW, test::kScreenH, 12);
  ShowCanvas(background);
  struct Case {
    const char* name;
    const ByteBlock* asset;
    Box box;
  };
  const Case cases[] = {
      {"400x400 card at 250x250", &assets::card_1, {100, 120, 250, 250}},
      {"card partly left of and above the canvas", &assets::card_2, {-100, -60, 250, 250}},
      {"flower enlarged past the window's bottom edge", &assets::flower_01, {1700, 900, 294, 326}},
      {"1010x737 centrepiece at 400x400", &assets::centrepiece, {700, 300, 400, 400}},
      {"own size given explicitly", &assets::flower_03, {500, 500, 100, 77}},
      {"one pixel wide", &assets::card_3, {1500, 100, 1, 300}},
  };
  // For the case {1700, 900, 294, 326}, OnScreen gives a visible part of 220x140, because the
  // window ends at x 1920 and y 1040.
  for (const Case& c : cases) {
    ClearCanvas(kCanvas);
    DrawPicture(kCanvas, Handle(*c.asset), c.box.x, c.box.y, c.box.w, c.box.h, 1);
    Box visible = OnScreen(c.box);
    // The ring one pixel wider than the box is clipped to the window too. Boxes that run off the
    // screen are therefore only checked where their pixels can be read.
    Box area = OnScreen({c.box.x - 1, c.box.y - 1, c.box.w + 2, c.box.h + 2});
    std::vector<uint32_t> screen = ReadScreen(area.x, area.y, area.w, area.h);
    ASSERT_FALSE(screen.empty()) << c.name;
    auto shown = [&](int x, int y) {
      // This indexes the clipped read-back block with screen coordinates.
      return screen[static_cast<size_t>(y - area.y) * area.w + (x - area.x)];
    };
    // Around the box: the background, untouched.
    int outside_wrong = 0, inside_as_background = 0;
    for (int y = area.y; y < area.y + area.h; ++y)
      for (int x = area.x; x < area.x + area.w; ++x) {
        bool same = shown(x, y) == test::TileAt(background, x, y);
        if (!c.box.Contains(x, y))
          outside_wrong += !same;
        else
          inside_as_background += same;
      }
    EXPECT_EQ(outside_wrong, 0) << c.name;
    // Inside, the picture covers every pixel up to each edge of the box (the
    // pictures' corners are white, so they never match the dark ground).
    EXPECT_LE(inside_as_background, visible.w * visible.h / 100) << c.name;
    // This counts how many of n pixels, stepping by (dx, dy) from (x0, y0), still show the
    // background.
    auto edge_background = [&](int x0, int y0, int dx, int dy, int n) {
      int same = 0;
      for (int i = 0; i < n; ++i)
        same +=
            shown(x0 + i * dx, y0 + i * dy) == test::TileAt(background, x0 + i * dx, y0 + i * dy);
      return same;
    };
    // For the one-pixel-wide card, visible.w / 10 is 0, so its top and bottom edge pixels may not
    // show the background at all.
    int right = visible.x + visible.w - 1, bottom = visible.y + visible.h - 1;
    // The four checks cover the top row, the left column, the bottom row and the right column of
    // the visible part.
    EXPECT_LE(edge_background(visible.x, visible.y, 1, 0, visible.w), visible.w / 10) << c.name;
    EXPECT_LE(edge_background(visible.x, visible.y, 0, 1, visible.h), visible.h / 10) << c.name;
    EXPECT_LE(edge_background(visible.x, bottom, 1, 0, visible.w), visible.w / 10) << c.name;
    EXPECT_LE(edge_background(right, visible.y, 0, 1, visible.h), visible.h / 10) << c.name;
  }
}

// Mean colour of a block, per channel.
std::array<double, 3> Mean(const std::function<uint32_t(int, int)>& pixel, int x0, int y0, int x1,
                           int y1) {
  // The sums are kept per channel: red from bits 16 to 23, green from bits 8 to 15 and blue from
  // bits 0 to 7. The block must not be empty, because n would then be zero.
  std::array<double, 3> sum{};
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      uint32_t p = pixel(x, y);
      sum[0] += p >> 16 & 0xFF;
      sum[1] += p >> 8 & 0xFF;
      sum[2] += p & 0xFF;
    }
  double n = static_cast<double>(x1 - x0) * (y1 - y0);
  return {sum[0] / n, sum[1] / n, sum[2] / n};
}

// A 1010x737 picture is stretched into 400x400. Each 40x40 block of the box is compared with the
// mean of the source region it stands for. If the picture were cropped or offset, these block
// means would drift apart.
TEST(CanvasDraw, AStretchedPictureIsSqueezedNotCropped) {
  ShowCanvas(test::DarkPattern(kScreenW, test::kScreenH, 13));
  const Image source = Rendered(assets::centrepiece);
  ASSERT_EQ(source.width, 1010);
  ASSERT_EQ(source.height, 737);
  const Box box{600, 200, 400, 400};
  DrawPicture(kCanvas, Handle(assets::centrepiece), box.x, box.y, box.w, box.h, 1);
  std::vector<uint32_t> screen = ReadScreen(box.x, box.y, box.w, box.h);
  ASSERT_EQ(screen.size(), 400u * 400u);
  test::SavePng("centrepiece_400x400", screen, 400, 400);
  auto on_screen = [&](int x, int y) { return screen[static_cast<size_t>(y) * 400 + x]; };
  auto in_source = [&](int x, int y) { return source.pixels[static_cast<size_t>(y) * 1010 + x]; };
  // Each 40x40 block of the box against the part of the whole picture it stands for.
  double worst = 0;
  std::string where;
  // The 10x10 grid maps each block to 101 source columns and 73.7 source rows.
  for (int by = 0; by < 10; ++by)
    for (int bx = 0; bx < 10; ++bx) {
      auto shown = Mean(on_screen, bx * 40, by * 40, bx * 40 + 40, by * 40 + 40);
      // Source row bounds are rounded per block. For by = 3, lround(221.1) is 221 and
      // lround(294.8) is 295, so the source rows are 221 to 294.
      int sy0 = static_cast<int>(std::lround(by * 73.7)),
          sy1 = static_cast<int>(std::lround((by + 1) * 73.7));
      auto wanted = Mean(in_source, bx * 101, sy0, bx * 101 + 101, sy1);
      // The test keeps the largest single-channel difference over all blocks, together with the
      // block where it occurred.
      for (int c = 0; c < 3; ++c)
        if (std::abs(shown[c] - wanted[c]) > worst) {
          worst = std::abs(shown[c] - wanted[c]);
          where = "block " + std::to_string(bx) + "," + std::to_string(by);
        }
    }
  EXPECT_LT(worst, 5.0) << where;
}

// Each picture is stretched with the white key. No target pixel may be lighter in any channel than
// the lightest non-white source pixel near it, or the background under it, plus a tolerance of 2.
// Pixels covered only by white must show the background.
TEST(CanvasDraw, NoLightFringeAroundKeyedShapesAfterASmoothedStretch) {
  const Image background = test::DarkPattern(kScreenW, test::kScreenH, 14);
  ShowCanvas(background);
  struct Case {
    const ByteBlock* asset;
    int w, h;
  };
  const Case cases[] = {{&assets::card_1, 250, 250},      {&assets::card_4, 173, 311},
                        {&assets::flower_01, 294, 326},   {&assets::flower_05, 200, 90},
                        {&assets::centrepiece, 400, 400}, {&assets::flower_13, 61, 59}};
  const int left = 50, top = 60;
  for (const Case& c : cases) {
    const Image source = Rendered(*c.asset);
    ClearCanvas(kCanvas);
    DrawPicture(kCanvas, Handle(*c.asset), left, top, c.w, c.h, kWhiteKey);
    std::vector<uint32_t> screen = ReadScreen(left, top, c.w, c.h);
    ASSERT_EQ(screen.size(), static_cast<size_t>(c.w) * c.h);
    // The scales are source pixels per target pixel. For the 400x400 card_1 at 250x250, both are
    // 1.6.
    const double sx = static_cast<double>(source.width) / c.w;
    const double sy = static_cast<double>(source.height) / c.h;
    int lighter = 0, stray = 0, drawn = 0;
    std::string first;
    for (int y = 0; y < c.h; ++y) {
      // The source window for a target pixel spans its exact footprint, widened by one pixel on
      // each side and clamped to the picture. With sx 1.6 and x 10, the window is columns
      // floor(16) - 1 = 15 to ceil(17.6) + 1 = 19, exclusive.
      int y0 = std::max(0, static_cast<int>(std::floor(y * sy)) - 1);
      int y1 = std::min(source.height, static_cast<int>(std::ceil((y + 1) * sy)) + 1);
      for (int x = 0; x < c.w; ++x) {
        int x0 = std::max(0, static_cast<int>(std::floor(x * sx)) - 1);
        int x1 = std::min(source.width, static_cast<int>(std::ceil((x + 1) * sx)) + 1);
        // The lightest the picture's own (non-white) pixels under this target
        // pixel could make it; white must add nothing.
        int limit[3] = {-1, -1, -1};
        for (int v = y0; v < y1; ++v)
          for (int u = x0; u < x1; ++u) {
            uint32_t p = source.pixels[static_cast<size_t>(v) * source.width + u] & 0xFFFFFF;
            if (p == 0xFFFFFF) continue;
            for (int k = 0; k < 3; ++k)
              limit[k] = std::max<int>(limit[k], p >> (16 - 8 * k) & 0xFF);
          }
        uint32_t ground = test::TileAt(background, left + x, top + y);
        uint32_t shown = screen[static_cast<size_t>(y) * c.w + x];
        drawn += shown != ground;
        // When everything under the pixel is white key colour, any change from the background is a
        // stray pixel.
        if (limit[0] < 0) {
          if (shown != ground && !stray++)
            first =
                "stray pixel " + Hex(shown) + " at " + std::to_string(x) + "," + std::to_string(y);
          continue;
        }
        for (int k = 0; k < 3; ++k) {
          int value = shown >> (16 - 8 * k) & 0xFF;
          // A smoothed pixel may blend the picture's colours with the background, so the upper
          // bound is the lighter of the two plus 2 levels.
          int bound = std::max<int>(limit[k], ground >> (16 - 8 * k) & 0xFF) + 2;
          if (value > bound) {
            if (!lighter++)
              first = "light pixel " + Hex(shown) + " at " + std::to_string(x) + "," +
                      std::to_string(y);
            // A pixel is counted once, even if several of its channels are too light.
            break;
          }
        }
      }
    }
    const std::string name = std::to_string(source.width) + "x" + std::to_string(source.height) +
                             " to " + std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_EQ(lighter, 0) << name << ": " << first;
    EXPECT_EQ(stray, 0) << name << ": " << first;
    // This makes sure more than a tenth of the box actually changed. Without it, a draw that
    // produced nothing would pass both checks above.
    EXPECT_GT(drawn, c.w * c.h / 10) << name;
  }
  // Keep a look at the stretched cards.
  ClearCanvas(kCanvas);
  const ByteBlock* cards[] = {&assets::card_1, &assets::card_2, &assets::card_3, &assets::card_4};
  // Four cards are placed 260 pixels apart, with the centrepiece and the enlarged flower to their
  // right. The result is saved for a person to look at, and nothing is asserted.
  for (int i = 0; i < 4; ++i)
    DrawPicture(kCanvas, Handle(*cards[i]), 20 + i * 260, 20, 250, 250, kWhiteKey);
  DrawPicture(kCanvas, Handle(assets::centrepiece), 1060, 20, 400, 400, kWhiteKey);
  DrawPicture(kCanvas, Handle(assets::flower_01), 1480, 20, 294, 326, kWhiteKey);
  test::SavePng("stretched_cards_dark", ReadScreen(0, 0, 1800, 440), 1800, 440);
}

TEST(CanvasDraw, AHandleThatNamesNoPictureDrawsNothing) {
  ShowCanvas(test::DarkPattern(kScreenW, test::kScreenH, 15));
  const std::vector<uint32_t> before = ReadScreen(0, 0, 600, 600);
  // The handles are zero, a negative value, a large value, and one above the number of registered
  // pictures. Each is tried with the default form, a stretched copy and the white key, and the
  // read-back region must stay identical.
  const PictureHandle handles[] = {0, -1, 7777777, RegisteredPictureCount() + 1};
  for (PictureHandle h : handles) {
    DrawPicture(kCanvas, h, 100, 100);
    DrawPicture(kCanvas, h, 0, 0, 500, 500, 1);
    DrawPicture(kCanvas, h, 50, 50, {}, {}, kWhiteKey);
    EXPECT_EQ(ReadScreen(0, 0, 600, 600), before) << "handle " << h;
  }
}

// Boxes lying entirely beyond the screen by about 2^16 must leave the screen unchanged. A box that
// reaches the canvas from 40000 pixels to the left must paint only its visible end.
TEST(CanvasDraw, BoxesFarBeyondTheCanvasAreClippedNotWrapped) {
  const Image background = test::DarkPattern(kScreenW, test::kScreenH, 17);
  ShowCanvas(background);
  const std::vector<uint32_t> before = ReadScreen(0, 0, kScreenW, kWorkH);
  struct Case {
    const char* name;
    const ByteBlock* asset;
    Box box;
    std::optional<int32_t> mode;
  };
  // 16-bit window coordinates would wrap 65636 round to 100.
  const Case outside[] = {
      {"own size, far right", &assets::flower_01, {65536 + 100, 100, 147, 163}, kWhiteKey},
      {"own size, far below", &assets::flower_01, {100, 65536 + 100, 147, 163}, kWhiteKey},
      {"own size, far left", &assets::flower_01, {-65536 + 100, 100, 147, 163}, 1},
      {"stretched, far right", &assets::card_1, {70000 + 100 - 4464, 100, 250, 250}, kWhiteKey},
      {"stretched and plain, far above", &assets::card_1, {100, -65536 + 100, 250, 250}, 3},
  };
  for (const Case& c : outside) {
    ClearCanvas(kCanvas);
    DrawPicture(kCanvas, Handle(*c.asset), c.box.x, c.box.y, c.box.w, c.box.h, c.mode);
    // The whole work area is compared, because a wrapped box could land anywhere.
    EXPECT_TRUE(ReadScreen(0, 0, kScreenW, kWorkH) == before) << c.name;
  }
  // A box that starts far to the left and ends on the canvas shows its end.
  ClearCanvas(kCanvas);
  // This box ends at x = 300, so on screen it covers columns 0 to 299 and rows 300 to 399.
  const Box wide{-40000, 300, 40300, 100};
  DrawPicture(kCanvas, Handle(assets::flower_12), wide.x, wide.y, wide.w, wide.h, 1);
  // The read-back region is 10 pixels taller above and below the box and 100 columns wider, so any
  // spill past its end or edges is counted.
  std::vector<uint32_t> screen = ReadScreen(0, 290, 400, 120);
  int changed_inside = 0, changed_outside = 0;
  for (int y = 290; y < 410; ++y)
    for (int x = 0; x < 400; ++x) {
      bool changed =
          screen[static_cast<size_t>(y - 290) * 400 + x] != test::TileAt(background, x, y);
      (wide.Contains(x, y) ? changed_inside : changed_outside) += changed;
    }
  // At least 90% of the 30000 on-screen pixels of the box must have changed.
  EXPECT_GT(changed_inside, 300 * 100 * 9 / 10);
  EXPECT_EQ(changed_outside, 0);
}

// A flower is drawn under a visible button and must be clipped to the button's non-white pixels.
// After the button moves away, the uncovered pixels must show the background and not the drawing,
// while flower pixels outside the button's old place stay.
TEST(CanvasDraw, ClippedByAControlAboveAndLostWhereAMovingControlUncoversIt) {
  const Image background = test::DarkPattern(kScreenW, test::kScreenH, 16);
  ShowCanvas(background);
  // 花2 shows flower_03 (100x77) in a 120x80 button; only its non-white pixels belong to it.
  const Image button = Rendered(assets::flower_03);
  const Box place{700, 400, 120, 80};
  MoveControl(kFlower2, place.x, place.y, place.w, place.h);
  WriteProperty(kFlower2, Setting::kVisible, true);
  Settle();
  const Image flower = Rendered(assets::flower_01);
  const int left = 660, top = 360;
  DrawPicture(kCanvas, Handle(assets::flower_01), left, top, {}, {}, kWhiteKey);
  const Box area{600, 300, 300, 260};
  // This returns the button's pixel at screen (x, y). It returns nothing outside the image or the
  // control's place, and nothing on white. White pixels count as holes that show what lies
  // beneath.
  auto button_pixel = [&](int x, int y) -> std::optional<uint32_t> {
    int bx = x - place.x, by = y - place.y;
    if (bx < 0 || by < 0 || bx >= button.width || by >= button.height || bx >= place.w ||
        by >= place.h)
      return std::nullopt;
    uint32_t p = button.pixels[static_cast<size_t>(by) * button.width + bx] & 0xFFFFFF;
    if (p == 0xFFFFFF) return std::nullopt;
    return p;
  };
  // This returns the flower's non-white pixel at screen (x, y), or nothing where the flower is
  // white or absent.
  auto flower_pixel = [&](int x, int y) -> std::optional<uint32_t> {
    int fx = x - left, fy = y - top;
    if (fx < 0 || fy < 0 || fx >= flower.width || fy >= flower.height) return std::nullopt;
    uint32_t p = flower.pixels[static_cast<size_t>(fy) * flower.width + fx] & 0xFFFFFF;
    if (p == 0xFFFFFF) return std::nullopt;
    return p;
  };
  std::vector<uint32_t> screen = ReadScreen(area.x, area.y, area.w, area.h);
  test::SavePng("flower_under_button", screen, area.w, area.h);
  std::string first;
  int button_pixels = 0, flower_pixels_under_holes = 0;
  int wrong = Mismatches(
      screen, area,
      [&](int x, int y) {
        // This sets the stacking order for the expected screen: a non-white button pixel wins,
        // then a non-white flower pixel, then the background.
        if (auto b = button_pixel(x, y)) {
          ++button_pixels;
          return *b;  // the button above keeps its pixels: the drawing is clipped
        }
        if (auto f = flower_pixel(x, y)) {
          if (place.Contains(x, y)) ++flower_pixels_under_holes;
          return *f;
        }
        return test::TileAt(background, x, y);
      },
      &first);
  EXPECT_EQ(wrong, 0) << "before the move: " << first;
  EXPECT_GT(button_pixels, 1000);
  // At least one flower pixel must appear through a white hole inside the button's place. This
  // shows that the holes do not cut the drawing.
  EXPECT_GT(flower_pixels_under_holes, 0) << "the drawing shows through the button's white holes";

  MoveControl(kFlower2, 1300, 700);
  Settle();
  screen = ReadScreen(area.x, area.y, area.w, area.h);
  test::SavePng("flower_after_button_moved", screen, area.w, area.h);
  int not_background = 0, flower_kept_wrong = 0, flower_outside = 0;
  for (int y = area.y; y < area.y + area.h; ++y)
    for (int x = area.x; x < area.x + area.w; ++x) {
      uint32_t shown = screen[static_cast<size_t>(y - area.y) * area.w + (x - area.x)];
      // Only pixels the button actually covered are checked against the background. Holes inside
      // its old place are not checked after the move.
      if (button_pixel(x, y)) {
        // Uncovered by the move: the background, never the drawing.
        not_background += shown != test::TileAt(background, x, y);
      } else if (!place.Contains(x, y)) {
        if (auto f = flower_pixel(x, y)) {
          ++flower_outside;
          flower_kept_wrong += shown != *f;
        }
      }
    }
  EXPECT_EQ(not_background, 0);
  EXPECT_EQ(flower_kept_wrong, 0) << "the drawing stays where nothing was uncovered";
  EXPECT_GT(flower_outside, 1000);
  // This leaves the button hidden, because the desktop and stage are shared by every test in the
  // run.
  WriteProperty(kFlower2, Setting::kVisible, false);
  MoveControl(kFlower2, 400, 128, 120, 80);
  Settle();
}

}  // namespace
}  // namespace gs
