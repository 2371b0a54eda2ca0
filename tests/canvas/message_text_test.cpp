// The closing message on the real screen, in every script: no glyph without
// a font, every line inside the screen, right-to-left paragraphs ending at
// the right margin, emoji in colour, and a dark outline that the standard
// text does not get.

// clang-format off
#include <gtest/gtest.h>  // before any X11 header: Xlib's None clashes with it
// clang-format on

#include <algorithm>

#include "show/main_window.h"
#include "stage/canvas.h"
#include "stage/canvas_text.h"
#include "stage/properties.h"
#include "tests/canvas/canvas_env.h"

namespace gs {
namespace {

using test::ReadScreen;

constexpr uint32_t kGround = 0x182028;

// left and top start very large and right and bottom at -1, so the first ink pixel sets all four;
// with count 0 the box keeps these values.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int count = 0;
};

// Reads a rectangle out of a whole-screen readback, with rows test::kScreenW pixels apart, and
// counts every pixel that differs at all from the ground, so antialiased edges and outlines count
// as ink.
Box InkBox(const std::vector<uint32_t>& screen, int x0, int y0, int w, int h, uint32_t ground) {
  Box box;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      if (screen[static_cast<size_t>(y) * test::kScreenW + x] != ground) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
        ++box.count;
      }
  return box;
}

// Colourful means the largest and smallest channels are more than 80 apart: 0xFF8000 gives 255 - 0
// and counts, while any grey, white or black gives 0.
bool Colourful(uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return std::max({r, g, b}) - std::min({r, g, b}) > 80;
}

// emoji lists substrings of text whose drawn cells must be mostly colourful; right_to_left selects
// the margin checks for paragraphs that end at the right.
struct Message {
  const char* name;
  std::string text;
  bool right_to_left = false;
  std::vector<std::string> emoji = {};
};

const Message kMessages[] = {
    {"Latin with diacritics", "Joyeux anniversaire, Éloïse! Grüße aus Köln, ça va? Ångström"},
    {"Cyrillic", "С днём рождения, дорогая Алёна!"},
    {"Greek", "Χρόνια πολλά, αγαπητή Ελένη!"},
    {"Arabic", "عيد ميلاد سعيد يا صديقي العزيز", true},
    {"Hebrew", "יום הולדת שמח, חבר יקר", true},
    {"Devanagari", "जन्मदिन की हार्दिक शुभकामनाएँ"},
    {"Thai", "สุขสันต์วันเกิด"},
    {"Hangul", "생일 축하합니다"},
    {"Japanese", "お誕生日おめでとうございます"},
    // The family emoji's own colours are greys: it is checked for being one
    // picture, not four people.
    {"emoji", "🎂 for you 👍🏽 from 👨‍👩‍👧‍👦", false, {"🎂", "👍🏽"}},
    {"a long line", std::string(40, ' ') + "Happy birthday to the best friend anyone could wish "
                                           "for, with all our love and every good wish for "
                                           "the year to come, from all of us here at home"},
};

TEST(MessageText, EveryScriptShowsInsideTheScreen) {
  test::ShowCanvas(test::MakeImage(8, 8, [](int, int) { return kGround; }));
  WriteProperty(kCanvas, Setting::kTextColour, static_cast<int32_t>(0x00FFFFFF));
  // Every bound checked below is measured against this room, the rectangle each message is written
  // into.
  const MessageRoom room = MessageRoomOn(test::kScreenW, test::kScreenH);
  const int room_right = room.left + room.width;
  for (const Message& m : kMessages) {
    ClearCanvas(kCanvas);
    const MessageFit fit =
        WriteMessageAt(kCanvas, room.left, room.top, room.width, room.height, m.text);
    const std::vector<uint32_t> screen = ReadScreen(0, 0, test::kScreenW, test::kScreenH);
    // The layout is built again at the pixel size WriteMessageAt reports and at the room's width,
    // so Pango can be asked for missing glyphs, the line count and glyph positions at that size.
    LayoutPtr layout = MakeLayout(m.text, MessageStyle(fit.pixel_size), room.width);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout.get()), 0) << m.name;
    // Only rows above test::kWorkH are scanned for ink.
    const Box ink = InkBox(screen, 0, 0, test::kScreenW, test::kWorkH, kGround);
    ASSERT_GT(ink.count, 200) << m.name;
    // The outline reaches two pixels beyond the glyphs.
    EXPECT_GE(ink.left, room.left - 5) << m.name;
    EXPECT_LE(ink.right, room_right + 3) << m.name;
    EXPECT_GE(ink.top, room.top - 3) << m.name;
    EXPECT_LE(ink.bottom, room.top + room.height + 3) << m.name;
    // A right-to-left paragraph must end within 12 pixels of the room's right edge and begin more
    // than 200 pixels in, so one drawn from the left margin fails.
    if (m.right_to_left) {
      EXPECT_GE(ink.right, room_right - 12) << m.name << ": ends at the right margin";
      EXPECT_GT(ink.left, room.left + 200) << m.name << ": not at the left";
    } else {
      EXPECT_LE(ink.left, room.left + 12) << m.name << ": starts at the left margin";
    }
    // This message starts with 40 spaces and must wrap onto more than one line, with ink coming
    // within 200 pixels of the right margin.
    if (std::string(m.name) == "a long line") {
      EXPECT_GT(pango_layout_get_line_count(layout.get()), 1) << "wrapped";
      EXPECT_GT(ink.right, room_right - 200) << "lines run to the right margin";
    }
    for (const std::string& emoji : m.emoji) {
      PangoRectangle at;
      // index_to_pos gives the emoji's cell in Pango units relative to the layout's origin, and
      // pango_extents_to_pixels turns it into pixels; adding room.left and room.top places it on
      // the screen, because the message was drawn at the room's corner.
      pango_layout_index_to_pos(layout.get(), static_cast<int>(m.text.find(emoji)), &at);
      pango_extents_to_pixels(&at, nullptr);
      int colour = 0;
      for (int y = room.top + at.y; y < room.top + at.y + at.height; ++y)
        for (int x = room.left + at.x; x < room.left + at.x + at.width; ++x)
          colour += Colourful(screen[static_cast<size_t>(y) * test::kScreenW + x]);
      // More than a tenth of the cell must be colourful: a 40 by 40 cell needs over 160 such
      // pixels.
      EXPECT_GT(colour, at.width * at.height / 10) << m.name << " " << emoji;
    }
    if (const size_t family = m.text.find("👨‍👩‍👧‍👦"); family != std::string::npos) {
      PangoRectangle cake, people;
      pango_layout_index_to_pos(layout.get(), static_cast<int>(m.text.find("🎂")), &cake);
      pango_layout_index_to_pos(layout.get(), static_cast<int>(family), &people);
      EXPECT_GT(people.width, 0);
      // Both widths are still in Pango units, which does not change their ratio. A cake 40 pixels
      // wide allows the family at most 60, so four separate figures side by side would fail.
      EXPECT_LE(people.width, cake.width * 3 / 2) << "the family is one picture";
    }
  }
}

TEST(MessageText, TheMessageIsOutlinedAndTheStandardTextIsNot) {
  constexpr uint32_t kLight = 0xC8C8C8;
  // On a light grey ground, white text has no pixel whose green channel is below 0x80. dark_pixels
  // counts such pixels in a 900 by 200 block that starts at row 80, so only an outline can produce
  // them.
  test::ShowCanvas(test::MakeImage(8, 8, [](int, int) { return kLight; }));
  WriteProperty(kCanvas, Setting::kTextColour, static_cast<int32_t>(0x00FFFFFF));
  auto dark_pixels = [] {
    int dark = 0;
    for (uint32_t p : ReadScreen(0, 80, 900, 200)) dark += ((p >> 8) & 0xFF) < 0x80;
    return dark;
  };
  ClearCanvas(kCanvas);
  WriteTextAt(kCanvas, 10, 100, "这里自己写");
  EXPECT_EQ(dark_pixels(), 0) << "the standard text in white, without an outline";
  ClearCanvas(kCanvas);
  WriteMessageAt(kCanvas, 10, 100, 1900, 900, "这里自己写 Happy");
  EXPECT_GT(dark_pixels(), 500) << "a dark edge round the white letters";
}

TEST(MessageText, TheMixedLanguageClosingFrame) {
  test::ShowCanvas(test::LightPattern(64, 64, 7));
  WriteProperty(kCanvas, Setting::kTextColour, static_cast<int32_t>(0x0000D7FF));  // gold
  const MessageRoom room = MessageRoomOn(test::kScreenW, test::kScreenH);
  ClearCanvas(kCanvas);
  std::string all;
  // Every script goes into one message with a newline after each, and WriteMessageAt must report
  // that the whole of it fits the room.
  for (const Message& m : kMessages) all += m.text + "\n";
  const MessageFit fit = WriteMessageAt(kCanvas, room.left, room.top, room.width, room.height, all);
  EXPECT_TRUE(fit.fits);
  test::SavePng("mixed_message", ReadScreen(0, 0, test::kScreenW, test::kScreenH), test::kScreenW,
                test::kScreenH);
}

}  // namespace
}  // namespace gs
