// The top-level window's dealings with the window manager: its hints, its
// activation, waiting for its first mapping, and placing it over the work
// area of its monitor.
#include "stage/top_level.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "core/clock.h"
#include "stage/capture.h"
#include "stage/content_anchor.h"
#include "stage/live_controls.h"
#include "stage/screen_metrics.h"
#include "stage/session.h"
#include "stage/work_area.h"
#include "stage/x_connection.h"

namespace gs {

void SetTopLevelHints(Window window, const WindowDesign& design) {
  Display* display = x::Dpy();
  // No frame, no title bar.
  long motif[5] = {2, 0, 0, 0, 0};
  XChangeProperty(display, window, x::GetAtom("_MOTIF_WM_HINTS"), x::GetAtom("_MOTIF_WM_HINTS"), 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
  std::vector<Atom> states;
  if (design.always_on_top) states.push_back(x::GetAtom("_NET_WM_STATE_ABOVE"));
  if (!design.show_in_taskbar) {
    states.push_back(x::GetAtom("_NET_WM_STATE_SKIP_TASKBAR"));
    states.push_back(x::GetAtom("_NET_WM_STATE_SKIP_PAGER"));
  }
  XChangeProperty(display, window, x::GetAtom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
  Atom type = x::GetAtom("_NET_WM_WINDOW_TYPE_NORMAL");
  XChangeProperty(display, window, x::GetAtom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  Atom protocols[] = {x::GetAtom("WM_DELETE_WINDOW")};
  XSetWMProtocols(display, window, protocols, 1);
  XClassHint class_hint{const_cast<char*>("greeting-show"), const_cast<char*>("GreetingShow")};
  XSetClassHint(display, window, &class_hint);
  XWMHints wm_hints{};
  wm_hints.flags = InputHint | StateHint;
  wm_hints.input = True;
  wm_hints.initial_state = NormalState;
  XSetWMHints(display, window, &wm_hints);
  const std::string& caption = design.window.caption;
  XChangeProperty(display, window, x::GetAtom("_NET_WM_NAME"), x::GetAtom("UTF8_STRING"), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(caption.data()),
                  static_cast<int>(caption.size()));
}

void SetPositionHints(Control* control) {
  XSizeHints hints{};
  // A fixed size (smallest = largest): tiling window managers float such a
  // window at its own place and size instead of giving it a tile.
  hints.flags = USPosition | USSize | PPosition | PSize | PMinSize | PMaxSize;
  hints.x = control->x.load() + PrimaryLeft();
  hints.y = control->y.load() + PrimaryTop();
  hints.width = std::max(1, control->w.load());
  hints.height = std::max(1, control->h.load());
  hints.min_width = hints.max_width = hints.width;
  hints.min_height = hints.max_height = hints.height;
  XSetWMNormalHints(x::Dpy(), control->xwin, &hints);
}

void Activate(Control* control) {
  Display* display = x::Dpy();
  if (x::WindowManagerRunning()) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = control->xwin;
    event.xclient.message_type = x::GetAtom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager-like source: honoured without focus stealing rules
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, x::Root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
  }
  x::ErrorTrap trap("focus on a window the window manager has not shown yet");
  XSetInputFocus(display, control->xwin, RevertToParent, CurrentTime);
  trap.failed();
}

void WaitUntilMapped(Control* control) {
  Display* display = x::Dpy();
  XFlush(display);
  int64_t give_up = MonotonicMs() + 3000;
  bool mapped = false;
  while (MonotonicMs() < give_up) {
    XEvent event;
    if (XCheckTypedWindowEvent(display, control->xwin, MapNotify, &event)) mapped = true;
    if (mapped) {
      XWindowAttributes attributes{};
      XGetWindowAttributes(display, control->xwin, &attributes);
      if (attributes.map_state == IsViewable) break;
    }
    XFlush(display);
    struct timespec pause_ts {
      0, 2000000
    };
    nanosleep(&pause_ts, nullptr);
  }
  XSync(display, False);
}

namespace {
Window g_full_screen = 0;  // the window we asked to cover its monitor

void RequestFullScreen(Window window, bool on) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = x::GetAtom("_NET_WM_STATE");
  event.xclient.format = 32;
  event.xclient.data.l[0] = on ? 1 : 0;  // add or remove
  event.xclient.data.l[1] = static_cast<long>(x::GetAtom("_NET_WM_STATE_FULLSCREEN"));
  event.xclient.data.l[3] = 2;  // from a pager-like source
  XSendEvent(x::Dpy(), x::Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(x::Dpy());
}
}  // namespace

void CoverMonitorIfSized(Control* control) {
  if (!x::WindowManagerRunning()) return;
  const Rect monitor = PrimaryMonitor();
  if (control->x.load() + PrimaryLeft() != monitor.x ||
      control->y.load() + PrimaryTop() != monitor.y || control->w.load() != monitor.width ||
      control->h.load() != monitor.height)
    return;
  // A transparent window showing the live desktop stays a fixed-size floating
  // window where the compositor puts black behind full-screen windows.
  if (DesktopShowsThrough() && BlackBehindFullScreen()) return;
  // Every window manager honours this request once the window is mapped; a
  // tiling one would otherwise keep a title bar or a share of the screen.
  RequestFullScreen(control->xwin, true);
  g_full_screen = control->xwin;
}

bool AskedFullScreen(Window window) {
  return window != 0 && g_full_screen == window;
}

// Waits a little for the window to lie at `want` on the screen.
bool LiesAt(Window window, const Rect& want, int64_t within_ms) {
  Display* display = x::Dpy();
  const int64_t give_up = MonotonicMs() + within_ms;
  for (;;) {
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    Window child = 0;
    if (XGetWindowAttributes(display, window, &attributes) &&
        XTranslateCoordinates(display, window, x::Root(), 0, 0, &x, &y, &child) && x == want.x &&
        y == want.y && attributes.width == want.width && attributes.height == want.height)
      return true;
    if (MonotonicMs() >= give_up) return false;
    struct timespec pause_ts {
      0, 5000000
    };
    nanosleep(&pause_ts, nullptr);
  }
}

void PlaceOverWorkArea(Control* control) {
  const int32_t left = PrimaryLeft(), top = PrimaryTop();
  Rect monitor = MonitorOf(
      {control->x.load() + left, control->y.load() + top, control->w.load(), control->h.load()});
  Rect area = WorkAreaOf(monitor);
  const bool was_full_screen = g_full_screen == control->xwin;
  // Where nothing is reserved on the monitor, full screen already covers the
  // work area: staying so keeps a tiling window manager from tiling the
  // window once it leaves full screen.
  if (was_full_screen && area == monitor) return;
  // What the window shows stays where it is on the screen: below a panel at
  // the top or right of one at the left, the window's controls are offset by
  // the opposite of its move.
  AnchorContent(control);
  PredictContentMove(control, area);
  if (was_full_screen) {
    RequestFullScreen(control->xwin, false);
    g_full_screen = 0;
  }
  SetLiveGeometry(control, area.x - left, area.y - top, area.width, area.height);
  if (!was_full_screen || !x::WindowManagerRunning()) {
    // Without a window manager the window is there already; with one, its
    // configure notifications keep the contents in place (window_loader).
    if (!x::WindowManagerRunning()) KeepContentAnchored(control);
    return;
  }
  // A tiling window manager that floats no fixed-size window gives it a tile
  // instead: then the whole monitor, full screen, is the better place. The
  // wait is generous for a loaded machine; a window manager that honours the
  // request ends it at once.
  if (LiesAt(control->xwin, area, 1000)) {
    KeepContentAnchored(control);
    return;
  }
  SetLiveGeometry(control, monitor.x - left, monitor.y - top, monitor.width, monitor.height);
  CoverMonitorIfSized(control);
}

}  // namespace gs
