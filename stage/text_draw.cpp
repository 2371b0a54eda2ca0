/*
 * WindowText binds a cairo context to an X window. Each Show call paints into it at once, and the
 * destructor flushes the surface and the X connection. The outlined form composes the text
 * offscreen and sends it in one paint.
 */
#include "stage/text_draw.h"

#include <cairo-xlib.h>
#include <pango/pangocairo.h>

#include <algorithm>

#include "stage/x_connection.h"

namespace gs {
namespace {

void SetColour(cairo_t* cr, uint32_t rgb) {
  // Splits 0xRRGGBB into channels from 0 to 1; 0x3366FF gives 0.2, 0.4, 1.0.
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

}  // namespace

WindowText::WindowText(Window window, int width, int height) {
  // A zero or negative size is raised to one pixel.
  surface_ = cairo_xlib_surface_create(x::Dpy(), window, x::DefaultVisualPtr(), std::max(1, width),
                                       std::max(1, height));
  cr_ = cairo_create(surface_);
}

WindowText::~WindowText() {
  // The context goes before its surface; the final XFlush sends the queued drawing to the server.
  cairo_destroy(cr_);
  cairo_surface_flush(surface_);
  cairo_surface_destroy(surface_);
  XFlush(x::Dpy());
}

void WindowText::ShowLine(PangoLayout* layout, double x, double baseline, uint32_t rgb) {
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  // A layout with no lines draws nothing.
  if (!line) return;
  SetColour(cr_, rgb);
  cairo_move_to(cr_, x, baseline);
  pango_cairo_show_layout_line(cr_, line);
}

void WindowText::Show(PangoLayout* layout, double x, double y, uint32_t rgb) {
  SetColour(cr_, rgb);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout);
}

void WindowText::ShowOutlined(PangoLayout* layout, int x, int y, uint32_t rgb) {
  constexpr int kPad = 4;
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // The box covers both ink and logical extents plus a 4-pixel margin, room for the 2-pixel ring;
  // ink.x -1 and logical.x 0 give left -5.
  const int left = std::min(ink.x, logical.x) - kPad;
  const int top = std::min(ink.y, logical.y) - kPad;
  const int right = std::max(ink.x + ink.width, logical.x + logical.width) + kPad;
  const int bottom = std::max(ink.y + ink.height, logical.y + logical.height) + kPad;
  // The glyphs alone, on transparency, then used as a mask for the outline.
  cairo_surface_t* glyphs =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top);
  cairo_t* g = cairo_create(glyphs);
  SetColour(g, rgb);
  cairo_move_to(g, -left, -top);
  pango_cairo_show_layout(g, layout);
  cairo_destroy(g);
  cairo_surface_flush(glyphs);
  // Outline and glyphs composed here, then sent to the server at once.
  cairo_surface_t* outlined =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top);
  cairo_t* o = cairo_create(outlined);
  cairo_set_source_rgba(o, 0.08, 0.06, 0.06, 0.45);
  static const int kRing[][2] = {{-2, 0}, {2, 0},  {0, -2},  {0, 2},  {-1, -1}, {1, -1},
                                 {-1, 1}, {1, 1},  {-2, -1}, {2, 1},  {-1, 2},  {1, -2}};
  // Each offset paints the translucent dark colour through the shifted glyph alpha; the twelve
  // copies build the ring, and the glyphs go on top.
  for (const auto& offset : kRing) cairo_mask_surface(o, glyphs, offset[0], offset[1]);
  cairo_set_source_surface(o, glyphs, 0, 0);
  cairo_paint(o);
  cairo_destroy(o);
  cairo_surface_destroy(glyphs);
  // Offsetting by left and top puts the layout origin at (x, y).
  cairo_set_source_surface(cr_, outlined, x + left, y + top);
  cairo_paint(cr_);
  cairo_surface_destroy(outlined);
}

}  // namespace gs
