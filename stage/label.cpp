/*
 * Creates a label as a plain X child window that listens only for exposures and paints all of
 * itself: a fill in its back colour, then its caption in the user-interface font, centred
 * vertically. Creation copies the caption and colours from the design into a LabelState that the
 * control owns. A change paints nothing directly; it asks the event loop for a repaint of the
 * control's id, and the paint happens later in LabelPaint.
 */
#include "stage/label.h"

#include <algorithm>

#include "stage/event_loop.h"
#include "stage/fonts.h"
#include "stage/text_draw.h"
#include "stage/x_connection.h"

namespace gs {

bool CreateLabel(Control* control, Window parent) {
  auto state = std::make_unique<LabelState>();
  state->caption = control->design.caption;
  state->back_colour = control->design.back_colour;
  state->text_colour = control->design.text_colour;
  control->label = std::move(state);
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // the label paints all of itself
  attributes.event_mask = ExposureMask;
  attributes.backing_store = NotUseful;
  // The window starts at the design rectangle. Width and height are raised to at least 1 because X
  // refuses a zero-sized window, so a design width of 0 becomes 1.
  control->xwin = XCreateWindow(x::Dpy(), parent, control->design.left, control->design.top,
                                static_cast<unsigned>(std::max(1, control->design.width)),
                                static_cast<unsigned>(std::max(1, control->design.height)), 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixmap | CWEventMask | CWBackingStore, &attributes);
  return control->xwin != 0;
}

void ReleaseLabel(Control* control) {
  control->label.reset();
}

void LabelPaint(Control* control) {
  // Nothing is drawn before the window exists or while it is unmapped. A label shown later is
  // painted by the exposure that its mapping produces.
  if (!control->label || !control->xwin || !control->mapped) return;
  Display* display = x::Dpy();
  LabelState& state = *control->label;
  // The live size is used rather than the design size, so that after SetLiveGeometry the fill
  // covers the new rectangle.
  int width = std::max(1, control->w.load());
  int height = std::max(1, control->h.load());
  GC gc = XCreateGC(display, control->xwin, 0, nullptr);
  XSetForeground(display, gc, x::PixelForColourValue(state.back_colour));
  XFillRectangle(display, control->xwin, gc, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  XFreeGC(display, gc);
  if (!state.caption.empty()) {
    const TextStyle style = UiStyle();
    const LineMetrics metrics = MetricsOf(style);
    LayoutPtr layout = MakeLayout(state.caption, style);
    WindowText text(control->xwin, width, height);
    // Centres the line's ascent plus descent in the height, rounding down. For example, height 20,
    // ascent 12 and descent 3 give (20 - 15) / 2 + 12 = 14.
    const int baseline = (height - (metrics.ascent + metrics.descent)) / 2 + metrics.ascent;
    text.ShowLine(layout.get(), 0, baseline, x::RgbForColourValue(state.text_colour));
  }
  XFlush(display);
}

void LabelChanged(Control* control) {
  RequestRepaint(control->id);
}

}  // namespace gs
