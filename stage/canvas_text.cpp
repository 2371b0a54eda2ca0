// WriteTextAt: text in the canvas font, glyphs only, from the top-left of the
// first line's cell; and the closing message, fitted to the screen.
#include "stage/canvas_text.h"

#include <algorithm>

#include "core/text.h"
#include "stage/canvas.h"
#include "stage/fonts.h"
#include "stage/text_draw.h"
#include "stage/x_connection.h"

namespace gs {
namespace {

TextStyle StyleOf(Control* control) {
  const ControlDesign& d = control->design;
  int pixels = d.font_height < 0 ? -d.font_height : (d.font_height > 0 ? d.font_height : 16);
  return CanvasStyle(d.font_face, pixels, d.font_weight);
}

// Whether a line whose cell starts at (x, top) can show on the canvas. Lines
// that cannot are skipped: their window coordinates, 16-bit on the wire,
// could wrap round onto the canvas.
bool LineMeetsCanvas(Control* control, PangoLayout* layout, const LineMetrics& metrics, int64_t x,
                     int64_t top) {
  const int64_t margin = metrics.ascent + metrics.descent;  // room for overhanging glyphs
  if (top >= control->h.load() + margin || top + 2 * margin <= 0) return false;
  if (x >= control->w.load() + margin) return false;
  if (x < -margin) {
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    if (x + logical.x + logical.width + margin <= 0) return false;
  }
  return x > -32768 + 2 * margin && top < 32767 - 2 * margin;
}

}  // namespace

void WriteTextAt(ControlRef ref, std::optional<int32_t> x, std::optional<int32_t> y,
                 const std::vector<std::string>& values) {
  Control* control = ResolveCanvas(ref);
  if (!control->xwin) return;
  CanvasState& state = *control->canvas;
  int32_t left = x.value_or(state.text_x);
  int32_t top = y.value_or(state.text_y);
  std::string text;
  for (const std::string& value : values) text += value;
  const TextStyle style = StyleOf(control);
  const LineMetrics metrics = MetricsOf(style);
  const uint32_t rgb = x::RgbForColourValue(state.text_colour);
  WindowText screen(control->xwin, control->w.load(), control->h.load());
  const int line_height = metrics.ascent + metrics.descent;
  int64_t row = top;
  for (const std::string& line : SplitLines(text)) {
    if (!line.empty()) {
      LayoutPtr layout = MakeLayout(line, style);
      if (LineMeetsCanvas(control, layout.get(), metrics, left, row))
        screen.ShowLine(layout.get(), left, static_cast<double>(row + metrics.ascent), rgb);
      row += line_height + 2;
    } else {
      LayoutPtr w = MakeLayout("W", style);
      PangoRectangle ink;
      pango_layout_get_pixel_extents(w.get(), &ink, nullptr);
      row += std::max(ink.height, line_height) + 2;
    }
  }
}

MessageFit WriteMessageAt(ControlRef ref, int32_t x, int32_t y, int32_t width, int32_t height,
                          const std::string& text) {
  Control* control = ResolveCanvas(ref);
  const MessageFit fit = FitMessage(text, width, height);
  if (!control->xwin) return fit;
  LayoutPtr layout = MakeLayout(text, MessageStyle(fit.pixel_size), width);
  WindowText screen(control->xwin, control->w.load(), control->h.load());
  screen.ShowOutlined(layout.get(), x, y, x::RgbForColourValue(control->canvas->text_colour));
  return fit;
}

std::string CanvasFontFamily(ControlRef ref) {
  return FontFamily(StyleOf(ResolveCanvas(ref)), "这");
}

}  // namespace gs
