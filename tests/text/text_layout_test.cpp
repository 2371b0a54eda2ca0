// Text without a display: characters counted as people see them, the
// closing message fitted to a screen (wrapped at its right margin and drawn
// smaller when long, down to the readable minimum), and the message limit
// of a greeting file counted the same way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "greeting/load.h"
#include "greeting/message_check.h"
#include "media/graphemes.h"
#include "media/text_layout.h"

namespace gs {
namespace {

// Each case pairs a text with the number of characters a reader sees; the invalid UTF-8 case
// expects -1, so the counter reports bad input with -1 instead of a count. Marks join the letter
// before them: the Thai greeting has 8 code points but counts 5.
TEST(TextLayout, CharactersAreCountedAsPeopleSeeThem) {
  struct Case {
    const char* name;
    std::string text;
    int64_t count;
  };
  const Case cases[] = {
      {"plain letters", "abc", 3},
      {"e and a combining acute", "e\xCC\x81", 1},
      {"a family emoji (four people joined)", "👨‍👩‍👧‍👦", 1},
      {"a thumb with a skin tone", "👍🏽", 1},
      {"a flag (two regional indicators)", "🇫🇷", 1},
      {"a Hangul syllable in jamo", "\u1100\u1161\u11A8", 1},
      {"Chinese", "生日快乐", 4},
      {"Thai with vowel and tone marks", "สุขสันต์", 5},
      {"empty", "", 0},
      {"invalid UTF-8", "a\xC3", -1},
  };
  // The case name is streamed after the check so a failure says which text miscounted.
  for (const Case& c : cases) EXPECT_EQ(CountGraphemeClusters(c.text), c.count) << c.name;
}

// Every line of `text` laid out at the fitted size stays inside the room.
void ExpectInside(const std::string& text, const MessageFit& fit, const MessageRoom& room,
                  const std::string& what) {
  // Laying out at room.width makes Pango wrap the lines at the room's right margin, as the fitted
  // layout does.
  LayoutPtr layout = MakeLayout(text, MessageStyle(fit.pixel_size), room.width);
  PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
  // A do-while is used because a layout always has at least one line and the iterator starts on
  // it.
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    // Line extents come in Pango units; this converts the logical rectangle to pixels before it is
    // compared with the room, whose size is in pixels.
    pango_extents_to_pixels(&logical, nullptr);
    EXPECT_GE(logical.x, 0) << what;
    EXPECT_LE(logical.x + logical.width, room.width) << what;
    // y is measured from the layout's top, so on the last line this checks the whole text's
    // height.
    EXPECT_LE(logical.y + logical.height, room.height) << what;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
}

// `piece` repeated and cut to exactly `clusters` characters.
std::string Repeat(const std::string& piece, int clusters) {
  std::string out;
  while (CountGraphemeClusters(out) < clusters) out += piece;
  // pango_get_log_attrs needs one attribute per character plus one for the end of the text.
  std::vector<PangoLogAttr> attributes(static_cast<size_t>(g_utf8_strlen(out.data(), -1)) + 1);
  pango_get_log_attrs(out.data(), static_cast<int>(out.size()), -1, nullptr, attributes.data(),
                      static_cast<int>(attributes.size()));
  int seen = 0;
  const char* p = out.data();
  for (size_t i = 0; i + 1 < attributes.size(); ++i, p = g_utf8_next_char(p))
    if (attributes[i].is_cursor_position && seen++ == clusters) break;
  return out.substr(0, static_cast<size_t>(p - out.data()));
}

TEST(TextLayout, TheLongestMessagesWrapAndShrinkToFitTheScreen) {
  struct Message {
    const char* name;
    std::string text;
  };
  const Message messages[] = {
      {"French", Repeat("Joyeux anniversaire, très chère Éloïse! ", 2000)},
      {"Chinese without spaces", Repeat("祝你生日快乐，身体健康，万事如意。", 2000)},
      {"Arabic", Repeat("عيد ميلاد سعيد يا صديقي العزيز ", 2000)},
      {"one word without a break", std::string(2000, 'W')},
      {"emoji", Repeat("🎂👍🏽👨‍👩‍👧‍👦🌹", 2000)},
  };
  struct Screen {
    int width, height;
  };
  for (const Screen& screen : {Screen{1280, 720}, Screen{1920, 1080}}) {
    const MessageRoom room = MessageRoomOn(screen.width, screen.height);
    for (const Message& m : messages) {
      // Repeat must cut every message to exactly 2000 characters, or the sizes below would not be
      // comparable.
      ASSERT_EQ(CountGraphemeClusters(m.text), 2000) << m.name;
      const MessageFit fit = FitMessage(m.text, room.width, room.height);
      const std::string what =
          std::string(m.name) + " at " + std::to_string(screen.width) + "x" +
          std::to_string(screen.height);
      EXPECT_TRUE(fit.fits) << what;
      EXPECT_GE(fit.pixel_size, kMessageSmallestPixels) << what;
      EXPECT_LT(fit.pixel_size, kMessageLargestPixels) << what;
      // More than five lines shows the text wrapped and was not just shrunk onto one line.
      EXPECT_GT(fit.lines, 5) << what << ": wrapped";
      ExpectInside(m.text, fit, room, what);
      // One pixel larger would not fit: the size is the largest that does.
      LayoutPtr larger = MakeLayout(m.text, MessageStyle(fit.pixel_size + 1), room.width);
      PangoRectangle logical;
      pango_layout_get_pixel_extents(larger.get(), nullptr, &logical);
      // Only the height is compared because wrapping at room.width keeps the width inside the room
      // at any size.
      EXPECT_GT(logical.height, room.height) << what;
      std::printf("[ SIZE     ] %s: %d px, %d lines\n", what.c_str(), fit.pixel_size, fit.lines);
    }
  }
}

TEST(TextLayout, ShortMessagesKeepTheCanvasSizeAndTooManyLinesDoNotFit) {
  const MessageRoom room = MessageRoomOn(1920, 1080);
  const MessageFit short_one = FitMessage("Happy birthday, Sam!\nWith love", room.width, room.height);
  EXPECT_TRUE(short_one.fits);
  EXPECT_EQ(short_one.pixel_size, kMessageLargestPixels);
  EXPECT_EQ(short_one.lines, 2);
  std::string many_lines;
  for (int i = 0; i < 1000; ++i) many_lines += "a\n";
  const MessageFit tall = FitMessage(many_lines, room.width, room.height);
  // A thousand lines are too tall even at the smallest size, so the fit reports false and stays at
  // that size.
  EXPECT_FALSE(tall.fits);
  EXPECT_EQ(tall.pixel_size, kMessageSmallestPixels);
}

class GreetingMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/gs-text-XXXXXX";
    // mkdtemp fills in the XXXXXX in the buffer itself; the result is copied into dir_ before the
    // buffer goes out of scope.
    dir_ = mkdtemp(dir);
  }
  void TearDown() override {
    unlink(path_.c_str());
    // rmdir only removes an empty directory, so TearDown unlinks the greeting file first.
    rmdir(dir_.c_str());
  }
  GreetingLoad Load(const std::string& message) {
    path_ = dir_ + "/greeting.toml";
    // The stream is a temporary, so the file is closed and flushed at the end of this statement,
    // before it is loaded. The message is written between quotes without escaping.
    std::ofstream(path_) << "message = \"" << message << "\"\n";
    return LoadGreetingFile(path_);
  }
  std::string dir_, path_;
};

TEST_F(GreetingMessage, TheLimitCountsCharactersAsPeopleSeeThem) {
  const std::string family = "👨‍👩‍👧‍👦";
  std::string at_limit;
  // Each family emoji is seven code points (four people joined by three joiners), so this is 14000
  // code points but 2000 characters.
  for (int i = 0; i < 2000; ++i) at_limit += family;
  GreetingLoad ok = Load(at_limit);
  ASSERT_TRUE(ok.problems.empty()) << ok.problems[0];
  EXPECT_EQ(ok.greeting->message_characters, 2000);
  GreetingLoad over = Load(at_limit + "e\xCC\x81");
  ASSERT_EQ(over.problems.size(), 1u);
  EXPECT_NE(over.problems[0].find("2001 characters; at most 2000"), std::string::npos)
      << over.problems[0];
  // A few letters under a pile of marks: few characters, too many code points.
  std::string marks = "a";
  // One letter with 40000 combining accents is a single character of 40001 code points, so only
  // the code-point limit can reject it.
  for (int i = 0; i < 40000; ++i) marks += "\xCC\x81";
  GreetingLoad piled = Load(marks);
  ASSERT_EQ(piled.problems.size(), 1u);
  EXPECT_NE(piled.problems[0].find("code points"), std::string::npos) << piled.problems[0];
}

TEST_F(GreetingMessage, CheckSaysTheSizeAndWhenEvenTheSmallestDoesNotFit) {
  struct Case {
    std::string message;
    const char* says;
  };
  std::string long_one, many_lines;
  for (int i = 0; i < 50; ++i) long_one += "Happy birthday to you, dear friend! ";
  // "a\\n" writes a backslash and n into the file, which the TOML string turns into a line break:
  // 600 lines.
  for (int i = 0; i < 600; ++i) many_lines += "a\\n";
  const Case cases[] = {
      {"Happy birthday!", "message size: 64 pixels on a 1920x1080 screen (1 line)"},
      {long_one, "pixels on a 1920x1080 screen (smaller to fit,"},
      {many_lines, "message size: too long: on a 1920x1080 screen even 12 pixels"},
  };
  for (const Case& c : cases) {
    GreetingLoad load = Load(c.message);
    ASSERT_TRUE(load.problems.empty()) << load.problems[0];
    const std::string said = DescribeMessageLook(*load.greeting);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace gs
