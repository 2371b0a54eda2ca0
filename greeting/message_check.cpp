/*
 * Builds what --check reports about the message: it joins the lines, fits them into the room above
 * the strip on a 1920x1080 screen, and reports the pixel size and line count, or how far even the
 * smallest size overflows. It then lists the characters no font here covers, grouped by the font
 * package that would supply them. MessageText feeds both the fitting and the font lookup, so both
 * see the same line feeds.
 */
#include "greeting/message_check.h"

#include <algorithm>

#include "media/text_fonts.h"
#include "media/text_layout.h"

namespace gs {

std::string MessageText(const Greeting& g) {
  std::string text;
  if (!g.message) return text;
  for (size_t i = 0; i < g.message->size(); ++i) {
    // The separator goes only between lines: {"a", "b"} becomes "a\nb", with no trailing feed.
    if (i > 0) text += '\n';
    text += (*g.message)[i];
  }
  return text;
}

std::string DescribeMessageLook(const Greeting& g) {
  if (!g.message) return {};
  const std::string text = MessageText(g);
  const MessageRoom room = MessageRoomOn(kCheckScreenWidth, kCheckScreenHeight);
  const MessageFit fit = FitMessage(text, room.width, room.height);
  const std::string screen =
      std::to_string(kCheckScreenWidth) + "x" + std::to_string(kCheckScreenHeight);
  std::string out = "message size: ";
  // Three outcomes: no fit even at the smallest size, a fit shrunk below the largest size, or the
  // largest size.
  if (!fit.fits) {
    out += "too long: on a " + screen + " screen even " + std::to_string(fit.pixel_size) +
           " pixels (the smallest) needs " + std::to_string(fit.height) + " of the " +
           std::to_string(room.height) + " pixels above the strip; shorten it\n";
  } else if (fit.pixel_size < kMessageLargestPixels) {
    out += std::to_string(fit.pixel_size) + " pixels on a " + screen + " screen (smaller to fit, " +
           std::to_string(fit.lines) + " lines)\n";
  } else {
    out += std::to_string(fit.pixel_size) + " pixels on a " + screen + " screen (" +
           std::to_string(fit.lines) + (fit.lines == 1 ? " line)\n" : " lines)\n");
  }
  // Characters no font here has, grouped by the package that would bring
  // them, a few named in each group.
  std::vector<std::pair<std::string, std::vector<char32_t>>> groups;
  for (char32_t c : CharactersWithoutFont(text)) {
    const std::string package = FontPackageFor(c);
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == package; });
    // Groups are kept in a vector, so they appear in the order their first character was met.
    if (group == groups.end()) group = groups.insert(groups.end(), {package, {}});
    group->second.push_back(c);
  }
  constexpr size_t kNamed = 3;
  for (const auto& [package, characters] : groups) {
    out += "message: ";
    for (size_t i = 0; i < characters.size() && i < kNamed; ++i)
      out += (i ? ", " : "") + CodePointName(characters[i]);
    // Five characters in one package name the first three, then "and 2 more".
    if (characters.size() > kNamed) out += " and " + std::to_string(characters.size() - kNamed) + " more";
    out += characters.size() == 1 ? " has no font here and shows as an empty box"
                                   : " have no font here and show as empty boxes";
    out += " (install " + package + ")\n";
  }
  return out;
}

}  // namespace gs
