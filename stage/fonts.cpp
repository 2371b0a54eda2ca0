#include "stage/fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "stage/x_connection.h"

namespace gs {

TextStyle CanvasStyle(const std::string& face, int pixel_height, int weight) {
  return TextStyle{face.empty() ? "sans-serif" : face, pixel_height, weight >= 600, "zh-cn"};
}

int UiPixelSize() {
  // 13 pixels at the usual 96 dots per inch. A desktop that sets Xft.dpi
  // higher (HiDPI) gets its user-interface text larger in step, as every
  // other program there does; the canvas's text is asked for in pixels and
  // stays as it is.
  double dpi = 96.0;
  if (const char* value = XGetDefault(x::Dpy(), "Xft", "dpi")) {
    char* end = nullptr;
    const double read = std::strtod(value, &end);
    if (end != value && read >= 48.0 && read <= 960.0) dpi = read;
  }
  return std::max(1, static_cast<int>(std::lround(13.0 * dpi / 96.0)));
}

TextStyle UiStyle() {
  return TextStyle{"sans-serif", UiPixelSize(), false, "zh-cn"};
}

std::string FontFamily(const TextStyle& style, const std::string& text) {
  LayoutPtr layout = MakeLayout(text, style);
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
  if (!line || !line->runs) return {};
  auto* run = static_cast<PangoLayoutRun*>(line->runs->data);
  PangoFontDescription* description = pango_font_describe(run->item->analysis.font);
  std::string family = pango_font_description_get_family(description);
  pango_font_description_free(description);
  return family;
}

}  // namespace gs
