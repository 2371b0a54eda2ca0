// Drawing laid-out text straight into an X window through cairo: glyphs
// only, in one colour (colour emoji keep their own), optionally with a thin
// dark outline that keeps text readable over any picture.
#pragma once

#include <X11/Xlib.h>
#include <cairo.h>

#include <cstdint>

#include "media/text_layout.h"

namespace gs {

class WindowText {
 public:
  // Draws into `window`, clipped to width x height from its corner.
  WindowText(Window window, int width, int height);
  ~WindowText();
  WindowText(const WindowText&) = delete;
  WindowText& operator=(const WindowText&) = delete;

  // The first line of `layout` with its start at x and its baseline at y.
  void ShowLine(PangoLayout* layout, double x, double baseline, uint32_t rgb);
  // The whole layout with its top-left corner at (x, y).
  void Show(PangoLayout* layout, double x, double y, uint32_t rgb);
  // The same with a dark outline two pixels wide round every glyph.
  void ShowOutlined(PangoLayout* layout, int x, int y, uint32_t rgb);

 private:
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

}  // namespace gs
