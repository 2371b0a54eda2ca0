// Resolves the canvas font of the main window design and the user-interface
// font under whatever font configuration and display the environment
// selects, and prints what they resolved to as key=value lines, for tests
// that run it with a private configuration or a display of their own.
#include <cstdio>

#include "show/main_window.h"
#include "stage/fonts.h"
#include "stage/x_connection.h"
#include "tests/canvas/font_facts.h"

int main() {
  using namespace gs;
  if (!x::Open()) return 2;
  const ControlDesign* canvas = nullptr;
  for (const ControlDesign& c : MainWindowDesign().controls)
    if (c.kind == ControlKind::kCanvas) canvas = &c;
  if (!canvas) return 3;
  const TextStyle style = CanvasStyle(canvas->font_face, -canvas->font_height, canvas->font_weight);
  // Chinese is what the canvas writes; the first font for it is the face.
  const test::FontFacts facts = test::FactsOf(style, "这");
  const LineMetrics metrics = MetricsOf(style);
  LayoutPtr h = MakeLayout("H", style);
  PangoRectangle ink;
  pango_layout_get_pixel_extents(h.get(), &ink, nullptr);
  std::printf(
      "font=%s\nweight=%d\nembolden=%d\npixelsize=%g\nascent=%d\ndescent=%d\n"
      "chinese=%d\nH_height=%d\n",
      facts.family.c_str(), facts.weight, facts.embolden ? 1 : 0, facts.pixel_size, metrics.ascent,
      metrics.descent, facts.chinese ? 1 : 0, ink.height);
  const LineMetrics ui = MetricsOf(UiStyle());
  std::printf("ui_pixelsize=%d\nui_height=%d\n", UiPixelSize(), ui.ascent + ui.descent);
  return 0;
}
