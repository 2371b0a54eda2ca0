// WriteTextAt on the real screen: where the text cell lands, overdrawing,
// line breaks, the text position, the text colour, and which font the canvas
// gets with and without a Chinese Kai face installed.

// clang-format off
#include <gtest/gtest.h>  // before any X11 header: Xlib's None clashes with it
// clang-format on

#include "stage/canvas_text.h"

#include <fontconfig/fontconfig.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "show/main_window.h"
#include "stage/canvas.h"
#include "stage/fonts.h"
#include "stage/properties.h"
#include "stage/x_connection.h"
#include "tests/canvas/canvas_env.h"
#include "tests/canvas/font_facts.h"
#include "tests/support/child_process.h"
#include "tests/support/virtual_desktop.h"

namespace gs {
namespace {

using test::ReadScreen;
using test::Settle;

constexpr uint32_t kGround = 0x182028;
const char kUkaiFile[] = "/usr/share/fonts/truetype/arphic/ukai.ttc";

// Scans the main window design and builds the text style of the first canvas control it finds,
// negating font_height the same way the font probe does; with no canvas control it returns a
// default TextStyle.
TextStyle TheStyle() {
  for (const ControlDesign& c : MainWindowDesign().controls)
    if (c.kind == ControlKind::kCanvas) return CanvasStyle(c.font_face, -c.font_height, c.font_weight);
  return {};
}

// The distance from the top of a text cell to its baseline; ExpectedInk adds it to the cell's y to
// find where the glyphs' baseline lands.
int Ascent() {
  return MetricsOf(TheStyle()).ascent;
}

// The ink of `text` relative to its start on the baseline.
PangoRectangle Extents(const std::string& text) {
  LayoutPtr layout = MakeLayout(text, TheStyle());
  PangoRectangle ink;
  pango_layout_get_pixel_extents(layout.get(), &ink, nullptr);
  // Pango gives the ink's y from the top of the layout and the baseline in Pango units, so
  // dividing by PANGO_SCALE turns it into pixels; subtracting it makes y relative to the baseline
  // and negative for ink above it. For example, a baseline at 58 pixels and an ink top at 6 gives
  // y = -52.
  ink.y -= pango_layout_get_baseline(layout.get()) / PANGO_SCALE;
  return ink;
}

void PlainGround() {
  // The canvas gets a plain picture in the ground colour, so that every later read sees kGround
  // wherever no text was written.
  test::ShowCanvas(test::MakeImage(8, 8, [](int, int) { return kGround; }));
  // The text colour that shows on the screen as pure green (0x00FF00), as
  // TheTextColourAppliesToLaterTextOnly checks.
  WriteProperty(kCanvas, Setting::kTextColour, static_cast<int32_t>(0x0000FF00));
}

struct Ink {
  // The box starts inverted so that the first ink pixel sets all four sides; while count is 0 the
  // box holds these starting values and means nothing.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
};

// The box of everything that is not the ground in a block read at (x0, y0).
Ink InkOf(const std::vector<uint32_t>& screen, int x0, int y0, int w, int h) {
  Ink ink;
  // The block is read row by row, w pixels to a row. Adding x0 and y0 gives the box in screen
  // coordinates, and right and bottom are inclusive.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (screen[static_cast<size_t>(y) * w + x] != kGround) {
        ink.left = std::min(ink.left, x0 + x);
        ink.right = std::max(ink.right, x0 + x);
        ink.top = std::min(ink.top, y0 + y);
        ink.bottom = std::max(ink.bottom, y0 + y);
        ++ink.count;
      }
  return ink;
}

// Where the glyphs of `text` written with its cell's top-left at (x, y) must be.
Ink ExpectedInk(const std::string& text, int x, int y) {
  PangoRectangle g = Extents(text);
  Ink ink;
  // For example, with the cell at (10, 100), an ascent of 58 and ink at x 2, y -50 from the
  // baseline, the ink must start at (12, 108). Width and height are then made inclusive by
  // subtracting one.
  ink.left = x + g.x;
  ink.top = y + Ascent() + g.y;
  ink.right = ink.left + g.width - 1;
  ink.bottom = ink.top + g.height - 1;
  return ink;
}

std::string Describe(const Ink& i) {
  return "[" + std::to_string(i.left) + "," + std::to_string(i.top) + " .. " +
         std::to_string(i.right) + "," + std::to_string(i.bottom) + "]";
}

// The glyph boxes of an emboldened face reserve a few pixels on the right
// and at the bottom that stay empty; the top-left corner is exact to one pixel.
void ExpectInkAt(const Ink& shown, const Ink& expected, const std::string& what) {
  // Left and top may differ by one pixel either way. Right and bottom may fall short by up to four
  // pixels but never go past the expected box.
  EXPECT_NEAR(shown.left, expected.left, 1) << what << " shown " << Describe(shown);
  EXPECT_NEAR(shown.top, expected.top, 1) << what << " shown " << Describe(shown);
  EXPECT_LE(shown.right, expected.right) << what << " shown " << Describe(shown);
  EXPECT_GE(shown.right, expected.right - 4) << what << " shown " << Describe(shown);
  EXPECT_LE(shown.bottom, expected.bottom) << what << " shown " << Describe(shown);
  EXPECT_GE(shown.bottom, expected.bottom - 4) << what << " shown " << Describe(shown);
}

TEST(CanvasText, TheCellsTopLeftCornerIsTheGivenPoint) {
  PlainGround();
  struct Case {
    const char* text;
    int x, y;
  };
  // The cases are a Chinese glyph, a Latin glyph, four characters far from the origin, and
  // descending Latin letters whose cell sits on the canvas's top edge.
  const Case cases[] = {{"这", 10, 100}, {"W", 10, 100}, {"生日快乐", 333, 517}, {"gy", 4, 0}};
  for (const Case& c : cases) {
    ClearCanvas(kCanvas);
    WriteTextAt(kCanvas, c.x, c.y, c.text);
    // The read starts 20 pixels above and to the left of the cell and is clamped to 0 so that it
    // never starts off the screen; the 500 by 140 block holds the longest case.
    const int x0 = std::max(0, c.x - 20), y0 = std::max(0, c.y - 20);
    Ink shown = InkOf(ReadScreen(x0, y0, 500, 140), x0, y0, 500, 140);
    // Twenty or fewer ink pixels means the text did not show at all, and the ASSERT stops the test
    // before the box checks.
    ASSERT_GT(shown.count, 20) << c.text;
    ExpectInkAt(shown, ExpectedInk(c.text, c.x, c.y), c.text);
    // The same in words: the cell's top is the ink's top less the part of the
    // ascent above the glyphs.
    EXPECT_NEAR(shown.top - (Ascent() + Extents(c.text).y), c.y, 1) << c.text;
  }
}

TEST(CanvasText, TextFarBeyondTheCanvasShowsNowhere) {
  PlainGround();
  ClearCanvas(kCanvas);
  // The reference is the empty canvas across the whole work area. Every write below must leave it
  // exactly as it was.
  const std::vector<uint32_t> before = ReadScreen(0, 0, test::kScreenW, test::kWorkH);
  struct Case {
    int x, y;
  };
  // 16-bit window coordinates would wrap these round to (10, 100).
  const Case cases[] = {
      {65536 + 10, 100}, {10, 65536 + 100}, {-65536 + 10, 100}, {10, -65536 + 100}};
  for (const Case& c : cases) {
    // Two lines, so ink carried onto a second line would also be caught.
    WriteTextAt(kCanvas, c.x, c.y, "这\r\n这");
    EXPECT_TRUE(ReadScreen(0, 0, test::kScreenW, test::kWorkH) == before) << c.x << "," << c.y;
  }
  // Partly on the canvas: the part that is on it shows.
  WriteTextAt(kCanvas, -30, -40, "这");
  // The glyph's cell starts above and to the left of the canvas, so the visible part of its ink is
  // clipped at the screen's corner.
  Ink shown = InkOf(ReadScreen(0, 0, 200, 200), 0, 0, 200, 200);
  EXPECT_EQ(shown.left, 0);
  EXPECT_EQ(shown.top, 0);
  EXPECT_GT(shown.count, 50);
}

TEST(CanvasText, ASecondWriteDrawsOverTheFirstWithoutErasingIt) {
  PlainGround();
  // The reads cover the cell's corner plus a 200 by 120 margin, which is enough for either glyph.
  const int x = 40, y = 60, w = 200, h = 120;
  ClearCanvas(kCanvas);
  WriteTextAt(kCanvas, x, y, "这");
  // Three reads: the first text alone, the second text alone, and both written one after the other
  // without a clear between them.
  std::vector<uint32_t> first = ReadScreen(0, 0, w + x, h + y);
  ClearCanvas(kCanvas);
  WriteTextAt(kCanvas, x, y, "W");
  std::vector<uint32_t> second = ReadScreen(0, 0, w + x, h + y);
  ClearCanvas(kCanvas);
  WriteTextAt(kCanvas, x, y, "这");
  WriteTextAt(kCanvas, x, y, "W");
  std::vector<uint32_t> both = ReadScreen(0, 0, w + x, h + y);
  int kept = 0, wrong = 0;
  // Only pixels where the second text has no ink are compared. There the combined read must match
  // the first text alone, and kept counts how many of those pixels show the first text's ink.
  for (size_t i = 0; i < both.size(); ++i) {
    if (second[i] != kGround) continue;
    if (first[i] != kGround) ++kept;
    wrong += both[i] != first[i];
  }
  EXPECT_GT(kept, 100) << "ink of the first text outside the second";
  EXPECT_EQ(wrong, 0) << "the first text is untouched where the second has no ink";
}

TEST(CanvasText, LinesBreakAtCrAtLfAndOnceAtCrLf) {
  PlainGround();
  const LineMetrics metrics = MetricsOf(TheStyle());
  // One line's height plus 2 pixels of spacing; an ascent of 58 and a descent of 16 would give a
  // line advance of 76.
  const int advance = metrics.ascent + metrics.descent + 2;
  struct Case {
    const char* name;
    const char* text;
    std::vector<int> lines;  // line numbers that hold a glyph
  };
  const Case cases[] = {
      {"CR", "这\r这", {0, 1}},
      {"LF", "这\n这", {0, 1}},
      {"CR LF counts once", "这\r\n这", {0, 1}},
      {"LF CR is two breaks", "这\n\r这", {0, 2}},
      {"an empty line", "这\n\n这", {0, 2}},
      {"CR LF twice", "这\r\n\r\n这", {0, 2}},
      {"three lines, mixed", "这\r\n这\r这", {0, 1, 2}},
      {"a leading break", "\n这", {1}},
  };
  // h holds four line advances plus a margin, which is more than the three lines the longest case
  // reaches.
  const int x = 30, y = 20, w = 160, h = 4 * advance + 20;
  const Ink glyph = ExpectedInk("这", x, y);
  for (const Case& c : cases) {
    ClearCanvas(kCanvas);
    WriteTextAt(kCanvas, x, y, c.text);
    std::vector<uint32_t> screen = ReadScreen(0, 0, w, h + y);
    // Rows with ink, grouped into runs: one run per written line.
    std::vector<Ink> runs;
    bool in_run = false;
    // Each screen row is checked on its own. A run starts at an ink row that follows a row without
    // ink, and it grows while the rows keep having ink.
    for (int row = 0; row < h + y; ++row) {
      Ink ink = InkOf(std::vector<uint32_t>(screen.begin() + static_cast<ptrdiff_t>(row) * w,
                                            screen.begin() + static_cast<ptrdiff_t>(row + 1) * w),
                      0, row, w, 1);
      // A new run takes that row's box, so its top is the first row with ink.
      if (ink.count && !in_run) runs.push_back(ink);
      if (ink.count) {
        // The bottom follows the last ink row, and left keeps the smallest x seen in any row of
        // the run.
        runs.back().bottom = row;
        runs.back().left = std::min(runs.back().left, ink.left);
      }
      in_run = ink.count > 0;
    }
    // One run per line that holds a glyph; an extra or missing run means a break was added or
    // lost.
    ASSERT_EQ(runs.size(), c.lines.size()) << c.name;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_NEAR(runs[i].top, glyph.top + c.lines[i] * advance, 1)
          << c.name << ", line " << c.lines[i];
      EXPECT_NEAR(runs[i].left, glyph.left, 1) << c.name << ": every line starts at x";
    }
  }
}

TEST(CanvasText, SeveralValuesFollowOneAnotherOnOneLine) {
  PlainGround();
  ClearCanvas(kCanvas);
  WriteTextAt(kCanvas, 10, 100, "生日W");
  std::vector<uint32_t> joined = ReadScreen(0, 80, 400, 120);
  ClearCanvas(kCanvas);
  // Writing the values as a list must draw exactly what writing them joined into one string draws.
  WriteTextAt(kCanvas, 10, 100, std::vector<std::string>{"生", "日", "W"});
  EXPECT_EQ(ReadScreen(0, 80, 400, 120), joined);
}

TEST(CanvasText, TheTextPositionComesFromTheLastClearAndWritesKeepIt) {
  PlainGround();
  const int w = 700, h = 500;
  struct Step {
    const char* name;
    // An omitted coordinate means the write uses the current text position for that axis.
    std::optional<int32_t> x, y;
    int expect_x, expect_y;
  };
  // After ClearCanvas(300, 200, 250, 150) the text position is (300, 200).
  const Step steps[] = {
      {"both omitted", {}, {}, 300, 200},
      {"again, the position did not move", {}, {}, 300, 200},
      {"x given", 50, {}, 50, 200},
      {"y given", {}, 330, 300, 330},
  };
  for (const Step& s : steps) {
    // The first clear erases the ink of the previous step. The rectangle clear then sets the text
    // position that the step starts from.
    ClearCanvas(kCanvas);
    ClearCanvas(kCanvas, 300, 200, 250, 150);
    WriteTextAt(kCanvas, s.x, s.y, std::vector<std::string>{"这"});
    Ink shown = InkOf(ReadScreen(0, 0, w, h), 0, 0, w, h);
    ExpectInkAt(shown, ExpectedInk("这", s.expect_x, s.expect_y), s.name);
  }
  // A clear without a rectangle resets it to the canvas's corner.
  ClearCanvas(kCanvas);
  // Both coordinates omitted after a whole-canvas clear, so the text must start at (0, 0).
  WriteTextAt(kCanvas, std::nullopt, std::nullopt, std::vector<std::string>{"这"});
  ExpectInkAt(InkOf(ReadScreen(0, 0, w, h), 0, 0, w, h), ExpectedInk("这", 0, 0), "after a clear");
}

// Returns the non-ground colour with the most pixels, or kGround when there is no ink. On a tie,
// max_element keeps the first maximum, which in the ordered map is the lowest colour value.
uint32_t CommonestInk(const std::vector<uint32_t>& pixels) {
  std::map<uint32_t, int> counts;
  for (uint32_t p : pixels)
    if (p != kGround) ++counts[p];
  if (counts.empty()) return kGround;
  return std::max_element(counts.begin(), counts.end(),
                          [](auto& a, auto& b) { return a.second < b.second; })
      ->first;
}

TEST(CanvasText, TheTextColourAppliesToLaterTextOnly) {
  PlainGround();
  ClearCanvas(kCanvas);
  WriteTextAt(kCanvas, 10, 100, "这");
  const std::vector<uint32_t> green_text = ReadScreen(0, 80, 200, 120);
  // The value written as 0x0000FF00 shows on the screen as 0x00FF00.
  EXPECT_EQ(CommonestInk(green_text), 0x00FF00u);
  WriteProperty(kCanvas, Setting::kTextColour, static_cast<int32_t>(0x000000FF));  // red
  EXPECT_EQ(ReadProperty(kCanvas, Setting::kTextColour), 0x000000FF);
  // Changing the colour does not repaint text that is already on the screen.
  EXPECT_EQ(ReadScreen(0, 80, 200, 120), green_text) << "nothing on the screen changes";
  WriteTextAt(kCanvas, 300, 100, "这");
  EXPECT_EQ(ReadScreen(0, 80, 200, 120), green_text);
  // 0x000000FF reads back as written but shows as 0xFF0000, because the property holds its bytes
  // in the opposite order to the screen's pixels.
  EXPECT_EQ(CommonestInk(ReadScreen(290, 80, 200, 120)), 0xFF0000u);
  WriteProperty(kCanvas, Setting::kTextColour, static_cast<int32_t>(0x00FF8000));
  WriteTextAt(kCanvas, 600, 100, "这");
  // 0x00FF8000 shows as 0x0080FF: the property's low byte becomes the screen's high byte.
  EXPECT_EQ(CommonestInk(ReadScreen(590, 80, 200, 120)), 0x0080FFu) << "blue, green, red";
}

// The ink of one text written alone, as a mask.
std::vector<bool> InkMask(const std::string& text) {
  // Each mask clears the canvas and writes at the same point, then reads the same 120 by 120
  // block, so masks of different texts can be compared element by element.
  ClearCanvas(kCanvas);
  WriteTextAt(kCanvas, 20, 20, text);
  std::vector<uint32_t> screen = ReadScreen(0, 0, 120, 120);
  std::vector<bool> mask(screen.size());
  for (size_t i = 0; i < screen.size(); ++i) mask[i] = screen[i] != kGround;
  return mask;
}

TEST(CanvasText, TheCanvasFontIsABoldKaiFaceThatDrawsChinese) {
  // The test depends on this font file; without it, the test is skipped rather than failed.
  if (access(kUkaiFile, R_OK) != 0) GTEST_SKIP() << "fonts-arphic-ukai is not installed";
  EXPECT_EQ(CanvasFontFamily(kCanvas), "AR PL UKai CN");
  const test::FontFacts facts = test::FactsOf(TheStyle(), "这");
  // The face is asked for in pixels, so its pixel size must be exactly 64.
  EXPECT_EQ(facts.pixel_size, 64);
  // Bold counts either as a real weight at or above FC_WEIGHT_BOLD or as synthetic emboldening of
  // a lighter face.
  EXPECT_TRUE(facts.weight >= FC_WEIGHT_BOLD || facts.embolden) << "weight " << facts.weight;
  PlainGround();
  // Characters, not boxes: different characters give different ink, unlike a
  // character the font lacks.
  std::vector<bool> zhe = InkMask("这"), ri = InkMask("日"), missing = InkMask("\U0010FFFD");
  // More than 400 ink pixels shows a full glyph rather than a thin mark.
  EXPECT_GT(std::count(zhe.begin(), zhe.end(), true), 400);
  EXPECT_NE(zhe, ri);
  EXPECT_NE(zhe, missing);
  ClearCanvas(kCanvas);
  WriteProperty(kCanvas, Setting::kTextColour, static_cast<int32_t>(0x0000FFFF));
  // Mixed Chinese and Latin text on two lines, saved as a picture for a person to look at; this
  // part asserts nothing.
  WriteTextAt(kCanvas, 10, 10, "这是生日快乐！\r\n祝你生日快乐 Happy");
  test::SavePng("kai_bold_64", ReadScreen(0, 0, 800, 170), 800, 170);
}

// Runs the font probe and returns its key=value lines.
std::map<std::string, std::string> RunFontProbe(test::ChildSpec spec) {
  // The probe program whose path the GS_FONT_PROBE_PATH macro gives.
  spec.argv = {GS_FONT_PROBE_PATH};
  std::string output;
  int status = test::RunChild(spec, 20000, &output);
  // A non-zero status fails the test, but the values printed so far are still parsed and returned.
  // The probe exits with 2 when it has no X connection and with 3 when the design has no canvas
  // control.
  EXPECT_EQ(status, 0) << output;
  std::map<std::string, std::string> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // Lines without '=' are skipped. A value is everything after the first '=', and a repeated key
    // keeps its last value.
    size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// Runs the font probe under a private font configuration that lists only the
// given font files.
std::map<std::string, std::string> ProbeFonts(const std::vector<std::string>& files) {
  char dir_template[] = "/tmp/gs-fonts-XXXXXX";
  // mkdtemp replaces the X's with a unique name and creates the directory.
  std::string dir = mkdtemp(dir_template);
  mkdir((dir + "/fonts").c_str(), 0755);
  for (const std::string& f : files)
    EXPECT_EQ(symlink(f.c_str(), (dir + "/fonts/" + f.substr(f.rfind('/') + 1)).c_str()), 0);
  // The configuration names only this font directory and its own cache directory, so the system's
  // fonts and rules are not read.
  std::ofstream(dir + "/fonts.conf")
      << "<?xml version=\"1.0\"?>\n"
         "<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
         "<fontconfig><dir>"
      << dir << "/fonts</dir><cachedir>" << dir << "/cache</cachedir></fontconfig>\n";
  test::ChildSpec spec;
  // Both variables point fontconfig in the child process at the private configuration.
  spec.env = {{"FONTCONFIG_FILE", dir + "/fonts.conf"}, {"FONTCONFIG_PATH", dir}};
  std::map<std::string, std::string> values = RunFontProbe(spec);
  // The error_code overload of remove_all reports failure instead of throwing, so a leftover
  // directory does not end the test.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return values;
}

TEST(CanvasText, WithoutTheKaiFaceTheFontIsStillBoldAndSixtyFourPixelsHigh) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string dejavu_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  struct Case {
    const char* name;
    std::vector<std::string> files;
    const char* family;
    bool chinese;
  };
  const Case cases[] = {
      {"a Latin face with a bold style", {dejavu, dejavu_bold}, "DejaVu Sans", false},
      {"a Latin face without a bold style", {dejavu}, "DejaVu Sans", false},
      {"the Kai face alone, without the system's rules", {kUkaiFile}, "AR PL UKai CN", true},
      {"a Latin bold face and the Kai face", {dejavu_bold, kUkaiFile}, "AR PL UKai CN", true},
  };
  for (const Case& c : cases) {
    bool present = true;
    // A case runs only when all of its files are readable. A missing file skips just that case,
    // reported in gtest's skip format, and the loop goes on.
    for (const std::string& f : c.files) present = present && access(f.c_str(), R_OK) == 0;
    if (!present) {
      std::cerr << "[ SKIPPED  ] " << c.name << ": font files missing\n";
      continue;
    }
    std::map<std::string, std::string> font = ProbeFonts(c.files);
    EXPECT_EQ(font["font"], c.family) << c.name;
    EXPECT_EQ(font["pixelsize"], "64") << c.name;
    // The same bold rule as the installed-font test, checked on the probe's printed numbers.
    EXPECT_TRUE(std::atoi(font["weight"].c_str()) >= FC_WEIGHT_BOLD || font["embolden"] == "1")
        << c.name << ": weight " << font["weight"] << ", embolden " << font["embolden"];
    EXPECT_EQ(font["chinese"], c.chinese ? "1" : "0") << c.name;
  }
}

// On a HiDPI desktop (Xft.dpi in the X resources) the user-interface text
// grows in step, as it does in the desktop's other programs; the canvas's
// text is asked for in pixels and keeps its 64 pixels.
TEST(CanvasText, XftDpiScalesTheLabelsTextButNotTheCanvasText) {
  struct Case {
    const char* resources;
    const char* ui_pixelsize;
  };
  // The expected label sizes grow with Xft.dpi, while an unreadable value gives the same size as
  // having no resources at all.
  const Case cases[] = {
      {"", "13"},
      {"Xft.dpi: 192", "26"},
      {"Xft.dpi: 144", "20"},
      {"Xft.dpi: nonsense", "13"},
  };
  std::map<std::string, std::string> plain;
  for (const Case& c : cases) {
    test::DesktopOptions options = test::BareScreen(640, 480);
    options.x_resources = c.resources;
    test::VirtualDesktop desktop(options);  // DISPLAY names it while it lives
    ASSERT_TRUE(desktop.ok()) << desktop.error();
    // The probe runs with an empty spec while this desktop is alive.
    std::map<std::string, std::string> font = RunFontProbe({});
    // The first case, which has no resources, supplies the baseline that later cases are compared
    // against; the order of the cases matters.
    if (plain.empty()) plain = font;
    EXPECT_EQ(font["pixelsize"], "64") << c.resources;
    // The canvas font's ascent and the ink height of "H" must not change with the DPI.
    EXPECT_EQ(font["ascent"], plain["ascent"]) << c.resources;
    EXPECT_EQ(font["H_height"], plain["H_height"]) << c.resources;
    EXPECT_EQ(font["ui_pixelsize"], c.ui_pixelsize) << c.resources;
    // Only when the label size changes must the label line height, ascent plus descent, grow with
    // it.
    if (font["ui_pixelsize"] != plain["ui_pixelsize"]) {
      EXPECT_GT(std::atoi(font["ui_height"].c_str()), std::atoi(plain["ui_height"].c_str()))
          << c.resources << ": larger text that is no taller";
    }
  }
}

}  // namespace
}  // namespace gs
