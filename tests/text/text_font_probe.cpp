// Lays out the message a packed greeting carries, under whatever font
// configuration the environment selects, and prints key=value lines: how
// many glyphs no font drew, how many colour pixels its emoji drew, and the
// family that draws the canvas's Chinese. "plain" leaves the carried fonts
// out; "carried" adds them as the packed program does. GS_PROBE_PNG names a
// file for a picture of the laid-out message.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "greeting/load.h"
#include "greeting/message_check.h"
#include "greeting/pack.h"
#include "greeting/standard_words.h"
#include "media/text_layout.h"

namespace {

std::string FirstFamily(const gs::TextStyle& style, const std::string& text) {
  gs::LayoutPtr layout = gs::MakeLayout(text, style);
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
  if (!line || !line->runs) return "none";
  auto* run = static_cast<PangoLayoutRun*>(line->runs->data);
  FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(run->item->analysis.font));
  FcChar8* family = nullptr;
  FcPatternGetString(pattern, FC_FAMILY, 0, &family);
  return family ? reinterpret_cast<const char*>(family) : "none";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gs;
  if (argc != 3) return 3;
  const std::string packed = argv[1], mode = argv[2];
  std::string text;
  if (mode == "carried") {
    CarriedGreeting carried = ReadCarriedGreeting(packed);
    for (const std::string& p : carried.problems) std::printf("problem=%s\n", p.c_str());
    if (!carried.greeting) return 4;
    text = MessageText(*carried.greeting);
  } else {
    PayloadReading reading = ReadPayloadFromFile(packed);
    GreetingLoad load = LoadGreetingFromPayload(reading.payload, packed);
    if (!load.greeting) return 4;
    text = MessageText(*load.greeting);
  }
  LayoutPtr layout = MakeLayout(text, MessageStyle(64), 1900);
  std::printf("unknown=%d\n", pango_layout_get_unknown_glyphs_count(layout.get()));
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1920,
                                                        std::max(1, logical.height));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  pango_cairo_show_layout(cr, layout.get());
  cairo_surface_flush(surface);
  int colour = 0;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
    for (int x = 0; x < 1920; ++x) {
      const unsigned char* p = data + static_cast<size_t>(y) * stride + x * 4;
      const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
      colour += high - low > 80;
    }
  std::printf("colour_pixels=%d\n", colour);
  if (const char* png = std::getenv("GS_PROBE_PNG")) cairo_surface_write_to_png(surface, png);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  std::printf("kai=%s\n", FirstFamily(TextStyle{kCanvasFace, kCanvasPixels, true}, kStandardClosingText).c_str());
  return 0;
}
