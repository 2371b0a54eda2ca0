// What the font that draws a text resolved to, read from its fontconfig
// pattern (for the font tests and their probe).
#pragma once

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-font.h>

#include <string>

#include "media/text_layout.h"

namespace gs::test {

// The defaults are what FactsOf returns when it finds no first run or no fontconfig font: an empty
// family, zero size and weight, and both flags false.
struct FontFacts {
  std::string family;
  double pixel_size = 0;
  int weight = 0;
  bool embolden = false;
  bool chinese = false;  // has 这
};

// Lays the text out in the given style and reads only the first run of its first line, so the
// facts describe the font chosen for the opening characters; a font that later characters fall
// back to is not seen.
inline FontFacts FactsOf(const TextStyle& style, const std::string& text) {
  FontFacts facts;
  LayoutPtr layout = MakeLayout(text, style);
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
  if (!line || !line->runs) return facts;
  auto* run = static_cast<PangoLayoutRun*>(line->runs->data);
  if (!PANGO_IS_FC_FONT(run->item->analysis.font)) return facts;
  FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(run->item->analysis.font));
  FcChar8* family = nullptr;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch)
    facts.family = reinterpret_cast<const char*>(family);
  // A getter that finds no such element leaves its field untouched, so pixel_size and weight stay
  // 0.
  FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &facts.pixel_size);
  FcPatternGetInteger(pattern, FC_WEIGHT, 0, &facts.weight);
  FcBool embolden = FcFalse;
  FcPatternGetBool(pattern, FC_EMBOLDEN, 0, &embolden);
  facts.embolden = embolden;
  FcCharSet* charset = nullptr;
  // True only when the pattern carries a character set and that set holds code point 0x8FD9, the
  // character the field's comment names.
  facts.chinese = FcPatternGetCharSet(pattern, FC_CHARSET, 0, &charset) == FcResultMatch &&
                  FcCharSetHasChar(charset, 0x8FD9);
  return facts;
}

}  // namespace gs::test
