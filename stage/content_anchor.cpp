// Keeps the window's contents where they lie on the screen when the window
// moves into the work area: its controls' windows are offset by the opposite
// of the window's move.
#include "stage/content_anchor.h"

#include <X11/Xlib.h>

#include "stage/window_loader.h"
#include "stage/x_connection.h"

namespace gs {
namespace {

bool g_anchored = false;
Rect g_anchor;  // the client area on the screen when the contents were anchored
int32_t g_offset_x = 0, g_offset_y = 0;

// The window's client area on the screen, as the server has it now.
bool WhereOnScreen(Control* window, Rect* out) {
  if (!window->xwin) return false;
  Display* display = x::Dpy();
  x::ErrorTrap trap("a window the window manager is still placing");
  XWindowAttributes attributes{};
  int rx = 0, ry = 0;
  Window child = 0;
  if (!XGetWindowAttributes(display, window->xwin, &attributes) ||
      !XTranslateCoordinates(display, window->xwin, x::Root(), 0, 0, &rx, &ry, &child) ||
      trap.failed())
    return false;
  *out = {rx, ry, attributes.width, attributes.height};
  return true;
}

bool Inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         int64_t{inner.x} + inner.width <= int64_t{outer.x} + outer.width &&
         int64_t{inner.y} + inner.height <= int64_t{outer.y} + outer.height;
}

bool HasWindow(const Control* control) {
  return control->xwin && control->live.load() && control->kind != ControlKind::kTimer;
}

// Which share of a change of size moves a child along one axis when the
// rectangle keeps `before` of its old extent in front and `after` behind:
// 0 (nothing cut in front), 2 (nothing cut behind), 1 (the same cut on both),
// or -1 when no gravity does it.
int Share(int64_t before, int64_t after) {
  if (before == 0) return 0;
  if (after == 0) return 2;
  if (before == after) return 1;
  return -1;
}

}  // namespace

void AnchorContent(Control* window) {
  Rect now;
  if (!WhereOnScreen(window, &now)) return;
  g_anchor = now;
  g_anchored = true;
}

void PredictContentMove(Control* window, const Rect& to) {
  WindowRecord* record = LoadedWindow(kMainWindowId);
  if (!g_anchored || !record || record->self != window || !Inside(to, g_anchor)) return;
  int sx = Share(to.x - g_anchor.x,
                 int64_t{g_anchor.x} + g_anchor.width - (int64_t{to.x} + to.width));
  int sy = Share(to.y - g_anchor.y,
                 int64_t{g_anchor.y} + g_anchor.height - (int64_t{to.y} + to.height));
  if (sx < 0 || sy < 0) return;
  // NorthWestGravity .. SouthEastGravity, row by row.
  static constexpr int kGravity[3][3] = {{NorthWestGravity, NorthGravity, NorthEastGravity},
                                         {WestGravity, CenterGravity, EastGravity},
                                         {SouthWestGravity, SouthGravity, SouthEastGravity}};
  XSetWindowAttributes attributes{};
  attributes.win_gravity = kGravity[sy][sx];
  for (Control* control : record->controls)
    if (HasWindow(control))
      XChangeWindowAttributes(x::Dpy(), control->xwin, CWWinGravity, &attributes);
}

void KeepContentAnchored(Control* window) {
  WindowRecord* record = LoadedWindow(kMainWindowId);
  if (!g_anchored || !record || record->self != window) return;
  Rect now;
  if (!WhereOnScreen(window, &now)) return;
  const bool inside = Inside(now, g_anchor);
  g_offset_x = inside ? g_anchor.x - now.x : 0;
  g_offset_y = inside ? g_anchor.y - now.y : 0;
  // Always, even when the offset stays: the server may have moved them by
  // their gravity.
  for (Control* control : record->controls)
    if (HasWindow(control))
      XMoveWindow(x::Dpy(), control->xwin, control->x.load() + g_offset_x,
                  control->y.load() + g_offset_y);
  XFlush(x::Dpy());
}

void DropContentAnchor() {
  g_anchored = false;
  g_anchor = {};
  g_offset_x = g_offset_y = 0;
}

int32_t ContentOffsetX() {
  return g_offset_x;
}

int32_t ContentOffsetY() {
  return g_offset_y;
}

}  // namespace gs
