/*
 * Lays text out with Pango on one context shared by the process, whose font map sees the rules and
 * fonts that PrepareFonts sets up. FitMessage searches for the message's pixel size by laying the
 * text out again and again inside the room MessageRoomOn gives. CollectUsedFonts walks a layout's
 * runs to record which font file and face draws which characters. Bold layouts also get letter
 * spacing on emboldened runs, so their widths match FreeType's emboldening.
 */
#include "media/text_layout.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>

#include "media/text_fonts.h"

namespace gs {
namespace {

// The caller owns the description and must free it. The size is absolute: a pixel_size of 16 asks
// for 16 * PANGO_SCALE = 16384 Pango units, whatever the resolution.
PangoFontDescription* Description(const TextStyle& style) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, style.families.c_str());
  pango_font_description_set_absolute_size(description, style.pixel_size * double{PANGO_SCALE});
  pango_font_description_set_weight(description,
                                    style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return description;
}

// A face drawn emboldened (a bold request met by a face without a bold
// style, like Debian's Kai face) has thicker glyphs but, in Pango's shaping,
// the advances of the plain face. FreeType's emboldening, which every other
// X program shows, widens each advance by a 24th of the size, rounded to a
// pixel; letter spacing on those runs restores that.
void SpaceEmboldenedRuns(PangoLayout* layout) {
  // Works on a copy of the layout's attributes so that a language attribute set earlier is kept
  // beside the spacing. The copy is set back only when some run was widened, and it is released
  // either way.
  PangoAttrList* spacing = nullptr;
  if (PangoAttrList* present = pango_layout_get_attributes(layout))
    spacing = pango_attr_list_copy(present);
  bool widened = false;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    // In a do-while, continue jumps to the condition, so a skipped run still advances the
    // iterator; a null run marks the end of a line.
    if (!run || !PANGO_IS_FC_FONT(run->item->analysis.font)) continue;
    FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(run->item->analysis.font));
    FcBool embolden = FcFalse;
    double pixels = 0;
    if (FcPatternGetBool(pattern, FC_EMBOLDEN, 0, &embolden) != FcResultMatch || !embolden ||
        FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &pixels) != FcResultMatch)
      continue;
    // Rounds to the nearest pixel: 64 pixels gives 64/24 = 2.67, so 3; 11 pixels gives 0.46, so 0,
    // and that run is left as it is.
    const int widen = static_cast<int>(pixels / 24.0 + 0.5);
    if (widen <= 0) continue;
    if (!spacing) spacing = pango_attr_list_new();
    widened = true;
    PangoAttribute* attribute = pango_attr_letter_spacing_new(widen * PANGO_SCALE);
    attribute->start_index = static_cast<guint>(run->item->offset);
    attribute->end_index = static_cast<guint>(run->item->offset + run->item->length);
    pango_attr_list_insert(spacing, attribute);
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  if (!spacing) return;
  // Setting the list replaces the old one, and Pango lays the text out again with the new spacing.
  if (widened) pango_layout_set_attributes(layout, spacing);
  pango_attr_list_unref(spacing);
}

}  // namespace

PangoContext* TextContext() {
  // Built on the first call and kept for the life of the process. The font map is released here
  // because the context holds its own reference to it.
  static PangoContext* context = [] {
    PrepareFonts();
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* made = pango_font_map_create_context(map);
    g_object_unref(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(made, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(made, TRUE);
    return made;
  }();
  return context;
}

LayoutPtr MakeLayout(const std::string& text, const TextStyle& style, int wrap_width) {
  LayoutPtr layout(pango_layout_new(TextContext()));
  PangoFontDescription* description = Description(style);
  pango_layout_set_font_description(layout.get(), description);
  pango_font_description_free(description);
  // Zero or a negative width leaves the width unset, so lines break only at the text's own line
  // breaks.
  if (wrap_width > 0) {
    pango_layout_set_width(layout.get(), wrap_width * PANGO_SCALE);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_auto_dir(layout.get(), TRUE);
  pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  // The language goes in before SpaceEmboldenedRuns runs, because that function copies the present
  // attributes and so keeps the language.
  if (!style.language.empty()) {
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes,
                           pango_attr_language_new(pango_language_from_string(style.language.c_str())));
    pango_layout_set_attributes(layout.get(), attributes);
    pango_attr_list_unref(attributes);
  }
  if (style.bold) SpaceEmboldenedRuns(layout.get());
  return layout;
}

LineMetrics MetricsOf(const TextStyle& style) {
  PangoFontDescription* description = Description(style);
  // A null language asks for the context's default; each part is then rounded up to whole pixels,
  // so 14.2 becomes 15.
  PangoFontMetrics* metrics = pango_context_get_metrics(TextContext(), description, nullptr);
  pango_font_description_free(description);
  LineMetrics out;
  out.ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics));
  out.descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics));
  pango_font_metrics_unref(metrics);
  return out;
}

TextStyle MessageStyle(int pixel_size) {
  return TextStyle{kMessageFamilies, pixel_size, true};
}

MessageFit FitMessage(const std::string& text, int width, int height) {
  auto measure = [&](int size) {
    MessageFit fit;
    fit.pixel_size = size;
    LayoutPtr layout = MakeLayout(text, MessageStyle(size), width);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
    fit.width = logical.width;
    fit.height = logical.height;
    fit.lines = pango_layout_get_line_count(layout.get());
    fit.fits = logical.height <= height;
    return fit;
  };
  MessageFit best = measure(kMessageLargestPixels);
  if (best.fits) return best;
  MessageFit smallest = measure(kMessageSmallestPixels);
  if (!smallest.fits) return smallest;
  // Fits at `low`, not at `high`.
  int low = kMessageSmallestPixels, high = kMessageLargestPixels;
  best = smallest;
  // The bisection keeps a fitting size at low and a failing one at high, which assumes a larger
  // size never takes less height. For example, with 12 fitting and 64 not, it tries 38, then 25 or
  // 51, and so on. That takes about six layouts until high - low is 1.
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    MessageFit fit = measure(middle);
    if (fit.fits) {
      low = middle;
      best = fit;
    } else {
      high = middle;
    }
  }
  return best;
}

MessageRoom MessageRoomOn(int screen_width, int screen_height) {
  MessageRoom room;
  // On a 1280x720 screen this gives width 1280 - 10 - 10 = 1260 and height 720 - 80 - 100 = 540;
  // the max with 1 keeps both positive on tiny screens.
  room.width = std::max(1, screen_width - room.left - 10);
  room.height = std::max(1, screen_height - 80 - room.top);
  return room;
}

void CollectUsedFonts(const std::string& text, const TextStyle& style,
                      std::vector<UsedFont>* fonts) {
  LayoutPtr layout = MakeLayout(text, style);
  PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (!run || !PANGO_IS_FC_FONT(run->item->analysis.font)) continue;
    FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(run->item->analysis.font));
    FcChar8* file = nullptr;
    int index = 0;
    // A font whose pattern names no file is skipped. When the pattern has no index, index stays 0.
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    const std::string path = reinterpret_cast<const char*>(file);
    // Matches on file and face index, including entries from earlier calls, so each face appears
    // once and gathers characters across calls.
    auto found = std::find_if(fonts->begin(), fonts->end(), [&](const UsedFont& f) {
      return f.file == path && f.index == index;
    });
    if (found == fonts->end()) {
      fonts->push_back(UsedFont{path, index, {}});
      found = fonts->end() - 1;
    }
    // Item offsets and lengths are byte positions in the layout's text, which is `text` unchanged,
    // so the run's characters are read straight from it.
    const char* start = text.data() + run->item->offset;
    for (const char* p = start; p < start + run->item->length; p = g_utf8_next_char(p))
      found->characters.insert(g_utf8_get_char(p));
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
}

}  // namespace gs
