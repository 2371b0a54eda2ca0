#include "stage/placed_monitor.h"

#include <X11/Xlib.h>

#include <ctime>

#include "core/clock.h"
#include "stage/event_loop.h"
#include "stage/portal_capture.h"
#include "stage/screen_metrics.h"
#include "stage/session.h"
#include "stage/top_level.h"
#include "stage/window_loader.h"
#include "stage/x_connection.h"

namespace gs {
namespace {

// Long enough for a compositor on a loaded machine to place and fill.
constexpr int64_t kPlacementWaitMs = 1500;
// Without a full-screen request nothing marks the end of placement.
constexpr int64_t kFloatingWaitMs = 300;
// How long the desktop has to move a full-screen window away from the
// monitor it asked for before that monitor is taken as its place.
constexpr int64_t kAskedMonitorWaitMs = 300;

bool RectOnRoot(Window window, Rect* rect) {
  x::ErrorTrap trap("the window's place while the desktop places it");
  XWindowAttributes attributes{};
  int x = 0, y = 0;
  Window child = 0;
  if (!XGetWindowAttributes(x::Dpy(), window, &attributes) ||
      !XTranslateCoordinates(x::Dpy(), window, x::Root(), 0, 0, &x, &y, &child))
    return false;
  *rect = {x, y, attributes.width, attributes.height};
  return !trap.failed();
}

bool InFullScreen(Window window) {
  x::ErrorTrap trap("the window's state while the desktop places it");
  const long full = static_cast<long>(x::GetAtom("_NET_WM_STATE_FULLSCREEN"));
  bool found = false;
  for (long state : x::ReadCardinals(window, "_NET_WM_STATE")) found |= state == full;
  return found && !trap.failed();
}

bool IsMonitor(const Rect& rect, const std::vector<Rect>& monitors) {
  for (const Rect& monitor : monitors)
    if (rect == monitor) return true;
  return false;
}

// The window's place once the desktop has settled it.
bool SettledRect(Window window, bool full_screen, const Rect& asked,
                 const std::vector<Rect>& monitors, Rect* rect) {
  const int64_t start = MonotonicMs();
  const int64_t give_up = start + (full_screen ? kPlacementWaitMs : kFloatingWaitMs);
  for (;;) {
    if (!RectOnRoot(window, rect)) return false;
    const int64_t now = MonotonicMs();
    // Full screen on the very monitor it asked for may be the desktop's first
    // step, before it moves the window to the monitor it chose (a desktop may
    // mark the state before it configures): that place is believed only once
    // the desktop has had a moment to move it.
    if (full_screen ? InFullScreen(window) && IsMonitor(*rect, monitors) &&
                          (*rect != asked || now - start >= kAskedMonitorWaitMs)
                    : *rect != asked)
      return true;
    if (now >= give_up) return true;
    struct timespec pause_ts {
      0, 10000000
    };
    nanosleep(&pause_ts, nullptr);
  }
}

bool FollowOnMainThread() {
  const std::vector<Rect> monitors = Monitors();
  WindowRecord* record = LoadedWindow(kMainWindowId);
  if (!WaylandSession() || monitors.size() < 2 || !record || !record->self->xwin) {
    ForgetLastPortalCapture();
    return false;
  }
  Control* window = record->self;
  const Rect show = PrimaryMonitor();
  const Rect asked{window->x.load() + PrimaryLeft(), window->y.load() + PrimaryTop(),
                   window->w.load(), window->h.load()};
  Rect placed;
  if (!SettledRect(window->xwin, AskedFullScreen(window->xwin), asked, monitors, &placed)) {
    ForgetLastPortalCapture();
    return false;
  }
  const Rect monitor = MonitorOf(placed);
  if (monitor == show) {
    ForgetLastPortalCapture();
    return false;
  }
  FollowMonitor(monitor);
  return true;
}

}  // namespace

bool FollowPlacedMonitor() {
  bool followed = false;
  RunOnMainThread([&] { followed = FollowOnMainThread(); });
  return followed;
}

}  // namespace gs
