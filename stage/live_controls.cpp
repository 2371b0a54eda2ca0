// The live side of controls: the X window behind each control, shown,
// hidden, moved and sized on the main thread.
#include "stage/live_controls.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

#include "stage/canvas.h"
#include "stage/content_anchor.h"
#include "stage/label.h"
#include "stage/picture_button.h"
#include "stage/screen_metrics.h"
#include "stage/top_level.h"
#include "stage/window_loader.h"
#include "stage/x_connection.h"

namespace gs {

// Timers have no window and are skipped. Asking for the state the control is already in returns
// before any X call, so `mapped` always matches the last request that was carried out.
void SetLiveVisible(Control* control, bool visible) {
  if (!control->xwin || control->kind == ControlKind::kTimer) return;
  Display* display = x::Dpy();
  if (visible == control->mapped) return;
  control->mapped = visible;
  // Order for the top-level window: the main window's canvases prepare their backgrounds, the
  // position hints are set, the window is mapped raised, the code waits for the map, and only then
  // is the monitor covered and the window activated.
  if (control->kind == ControlKind::kWindow) {
    if (visible) {
      // The canvas paints its background at the first show.
      WindowRecord* window = LoadedWindow(kMainWindowId);
      // When the main window is not loaded, the loop runs over an empty list.
      for (Control* child : window ? window->controls : std::vector<Control*>{})
        if (child->kind == ControlKind::kCanvas) CanvasPrepareBackground(child);
      SetPositionHints(control);
      XMapRaised(display, control->xwin);
      WaitUntilMapped(control);
      CoverMonitorIfSized(control);
      Activate(control);
    } else {
      XUnmapWindow(display, control->xwin);
      XFlush(display);
    }
    return;
  }
  if (visible) {
    if (control->kind == ControlKind::kCanvas) CanvasPrepareBackground(control);
    XMapWindow(display, control->xwin);
  } else {
    XUnmapWindow(display, control->xwin);
  }
  XFlush(display);
}

// The rectangle is stored before the window check, so a control without a window, such as a timer,
// still publishes its geometry.
void SetLiveGeometry(Control* control, int32_t x, int32_t y, int32_t w, int32_t h) {
  control->x = x;
  control->y = y;
  control->w = w;
  control->h = h;
  if (!control->xwin) return;
  Display* display = x::Dpy();
  // Only the sizes sent to X are clamped to 1; the stored w and h keep the values that were asked
  // for.
  unsigned width = static_cast<unsigned>(std::max(1, w));
  unsigned height = static_cast<unsigned>(std::max(1, h));
  int32_t root_x = x, root_y = y;
  // For example, a window at x = 10 with the primary monitor's left edge at 1920 is moved to root
  // x 1930.
  if (control->kind == ControlKind::kWindow) {
    // The window's coordinates count from the primary monitor's corner.
    root_x += PrimaryLeft();
    root_y += PrimaryTop();
    SetPositionHints(control);
  } else {
    // A control's contents stay where the window's were anchored.
    root_x += ContentOffsetX();
    root_y += ContentOffsetY();
  }
  XMoveResizeWindow(display, control->xwin, root_x, root_y, width, height);
  if (control->kind == ControlKind::kCanvas) CanvasResized(control);
  XFlush(display);
}

// The live rectangle starts as the design rectangle. A timer gets a TimerState with period 0 and
// no window, and is live at once. The top-level window is not created here, so asking for one
// returns false.
bool CreateLiveControl(Control* control, Window parent) {
  control->x = control->design.left;
  control->y = control->design.top;
  control->w = control->design.width;
  control->h = control->design.height;
  switch (control->kind) {
    case ControlKind::kTimer:
      control->timer = std::make_unique<TimerState>();
      control->timer->period = 0;
      control->live = true;
      return true;
    case ControlKind::kLabel:
      if (!CreateLabel(control, parent)) return false;
      break;
    case ControlKind::kPictureButton:
      if (!CreatePictureButton(control, parent)) return false;
      break;
    case ControlKind::kCanvas:
      if (!CreateCanvas(control, parent)) return false;
      break;
    case ControlKind::kWindow:
      return false;
  }
  // Child windows are created at their design coordinates; when the content offset is nonzero they
  // are shifted by it, as SetLiveGeometry does for later moves.
  if (ContentOffsetX() != 0 || ContentOffsetY() != 0)
    XMoveWindow(x::Dpy(), control->xwin, control->x.load() + ContentOffsetX(),
                control->y.load() + ContentOffsetY());
  control->live = true;
  return true;
}

// `live` is cleared first, and each kind's state is released before its window. The window is
// destroyed only while the display is open, and xwin is zeroed so that later visibility or
// geometry calls skip X.
void DestroyLiveControl(Control* control) {
  control->live = false;
  if (control->kind == ControlKind::kCanvas) ReleaseCanvas(control);
  if (control->kind == ControlKind::kPictureButton) ReleasePictureButton(control);
  if (control->kind == ControlKind::kLabel) ReleaseLabel(control);
  if (control->xwin && x::IsOpen()) XDestroyWindow(x::Dpy(), control->xwin);
  control->xwin = 0;
}

}  // namespace gs
