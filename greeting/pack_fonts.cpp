/*
 * Decides which fonts a packed copy takes along, and registers them on the receiving side.
 * CarriedFonts gathers, per font, the characters actually drawn: the standard closing text and
 * marks in the canvas style, the strip's caption and the error box's words in the interface style,
 * and the message at the size it fits on the check screen. Each font is then cut down to those
 * characters. UseCarriedFonts adds back every payload entry whose name starts with the font
 * prefix.
 */
#include "greeting/pack_fonts.h"

#include "greeting/message_check.h"
#include "greeting/standard_words.h"
#include "media/font_subset.h"
#include "media/text_fonts.h"
#include "media/text_layout.h"

namespace gs {

Result<std::vector<PayloadEntry>> CarriedFonts(const Greeting& g) {
  std::vector<UsedFont> fonts;
  // A weight of 600 or more counts as bold.
  const TextStyle canvas{kCanvasFace, kCanvasPixels, kCanvasWeight >= 600, "zh-cn"};
  CollectUsedFonts(std::string(kStandardClosingText) + kClosingMarks, canvas, &fonts);
  // The strip's caption with every count it can show, and the error box's
  // words, in the user-interface face.
  const TextStyle ui{"sans-serif", 13, false, "zh-cn"};
  // Every digit and the minus sign are included, so any count the strip can show is covered.
  CollectUsedFonts(std::string(kStripTextBefore) + "-0123456789" + kStripTextAfter +
                       "运行时出错!错误代码：错误信息：确定",
                   ui, &fonts);
  if (g.message) {
    const MessageRoom room = MessageRoomOn(kCheckScreenWidth, kCheckScreenHeight);
    const std::string text = MessageText(g);
    CollectUsedFonts(text, MessageStyle(FitMessage(text, room.width, room.height).pixel_size),
                     &fonts);
  }
  if (!SubsetterAvailable()) return Fail(SubsetterMissing());
  std::vector<PayloadEntry> entries;
  for (const UsedFont& font : fonts) {
    Result<std::vector<uint8_t>> bytes = SubsetFont(font.file, font.index, font.characters);
    if (!bytes) continue;  // left out: the receiver's own fonts stand in for it
    // Names are numbered from 1 by the entries actually kept, so a skipped font leaves no gap.
    entries.push_back({kPackedFontPrefix + std::to_string(entries.size() + 1) + ".font",
                       std::move(*bytes)});
  }
  return entries;
}

std::vector<std::string> UseCarriedFonts(const Payload& payload) {
  std::vector<std::string> problems;
  for (const PayloadEntry& entry : payload.entries) {
    // `rfind` with a start position of 0 is a starts-with test.
    if (entry.name.rfind(kPackedFontPrefix, 0) != 0) continue;
    const Result<void> added = AddCarriedFont(entry.bytes);
    if (!added) problems.push_back(added.reason());
  }
  return problems;
}

}  // namespace gs
