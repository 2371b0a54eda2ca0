// Text laid out by Pango (shaping, direction, line breaking and a fallback
// font for every character), measured without a display: the closing
// message's fit on a screen for --check and for the show, and the fonts a
// text uses, for packing. Main thread only.
#pragma once

#include <pango/pango.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace gs {

struct TextStyle {
  std::string families;  // a Pango family list, e.g. "Noto Serif, 楷体_GB2312"
  int pixel_size = 16;
  bool bold = false;
  // The language of the text when known ("zh-cn" for the program's own
  // words): it picks the right forms of shared characters. Empty: Pango
  // guesses from the text and the locale.
  std::string language = {};
};

// The personal message's font: a serif face for the scripts it has, the
// canvas's Kai face for Chinese; Pango falls back for everything else.
inline constexpr const char* kMessageFamilies = "Noto Serif, 楷体_GB2312";
// The message is drawn at the canvas's size, or smaller to fit, down to this.
inline constexpr int kMessageLargestPixels = 64;
inline constexpr int kMessageSmallestPixels = 12;

struct LayoutDeleter {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// The program's Pango context (one font map for the process, glyph
// positions on whole pixels as the screen draws them).
PangoContext* TextContext();

// A layout of `text` in `style`. With wrap_width > 0 lines wrap at that many
// pixels (between words where the script has spaces, else between
// characters); each paragraph takes its direction from its first strong
// character, and a right-to-left one is aligned to the right edge.
LayoutPtr MakeLayout(const std::string& text, const TextStyle& style, int wrap_width = 0);

// Ascent and descent in pixels of the style's first font, as one line's cell.
struct LineMetrics {
  int ascent = 0, descent = 0;
};
LineMetrics MetricsOf(const TextStyle& style);

// The largest size from kMessageLargestPixels down to kMessageSmallestPixels
// at which `text` fits in width x height; fits is false when even the
// smallest does not (pixel_size is then the smallest).
struct MessageFit {
  int pixel_size = kMessageLargestPixels;
  bool fits = true;
  int lines = 0;
  int width = 0, height = 0;  // of the laid-out text at that size
};
MessageFit FitMessage(const std::string& text, int width, int height);
TextStyle MessageStyle(int pixel_size);

// The room the closing message has on a screen: from its top-left corner
// (10, 100) to 10 pixels from the right edge and the top of the message
// strip (80 pixels high at the bottom).
struct MessageRoom {
  int left = 10, top = 100, width = 0, height = 0;
};
MessageRoom MessageRoomOn(int screen_width, int screen_height);

// The font files a text is drawn with, and the characters each one draws.
struct UsedFont {
  std::string file;
  int index = 0;  // face in a collection
  std::set<char32_t> characters;
};
void CollectUsedFonts(const std::string& text, const TextStyle& style, std::vector<UsedFont>* fonts);

}  // namespace gs
