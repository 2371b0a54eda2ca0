/*
 * Reads the monitor layout from the X server and publishes the chosen monitor's rectangle in
 * atomics. StartScreenWatch checks for RandR 1.5 or later, which XRRGetMonitors needs, subscribes
 * to RandR and root structure events, and takes a first reading. HandleScreenEvent reads again
 * after each change. ReadPrimary is the only writer of the atomics: it picks the followed monitor
 * while an identical rectangle exists, and the primary one otherwise. ScreenWidth and ScreenHeight
 * ask the server only on the main thread with a display open; elsewhere they return the last
 * published values.
 */
#include "stage/screen_metrics.h"

#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "core/threads.h"
#include "stage/x_connection.h"

namespace gs {
namespace {
// Written only by ReadPrimary, read from any thread.
std::atomic<int32_t> g_width{0};
std::atomic<int32_t> g_height{0};
std::atomic<int32_t> g_left{0};
std::atomic<int32_t> g_top{0};
// Set once by StartScreenWatch. Without RandR, the event base is never used.
bool g_randr = false;
int g_randr_event_base = 0;
// The monitor the show follows instead of the primary one (main thread only).
std::optional<Rect> g_followed;

// With RandR, lists the active monitors in server order and stores the primary's index; when none
// is marked primary, the index stays 0. When RandR is absent or reports nothing, the root window's
// size becomes one monitor at 0,0. The list is therefore never empty, and the index is always
// valid.
std::vector<Rect> ReadMonitors(int* primary_index) {
  std::vector<Rect> monitors;
  *primary_index = 0;
  Display* display = x::Dpy();
  if (g_randr) {
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, x::Root(), True, &count);
    for (int i = 0; i < count; ++i) {
      monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
      if (info[i].primary) *primary_index = i;
    }
    if (info) XRRFreeMonitors(info);
  }
  if (monitors.empty()) {
    // Without RandR the screen is one monitor; ask the server for its current size.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, x::Root(), &attributes);
    monitors.push_back({0, 0, attributes.width, attributes.height});
  }
  return monitors;
}

Rect ReadPrimary() {
  int primary = 0;
  std::vector<Rect> monitors = ReadMonitors(&primary);
  Rect r = monitors[static_cast<size_t>(primary)];
  // A followed monitor counts while it is there as it was.
  if (g_followed) {
    for (const Rect& monitor : monitors)
      if (monitor == *g_followed) r = monitor;
  }
  g_width.store(r.width);
  g_height.store(r.height);
  g_left.store(r.x);
  g_top.store(r.y);
  return r;
}
}  // namespace

void StartScreenWatch() {
  Display* display = x::Dpy();
  int error_base = 0, major = 0, minor = 0;
  g_randr = XRRQueryExtension(display, &g_randr_event_base, &error_base) &&
            XRRQueryVersion(display, &major, &minor) && (major > 1 || minor >= 5);
  if (g_randr) {
    XRRSelectInput(display, x::Root(),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  }
  XSelectInput(display, x::Root(), StructureNotifyMask);
  ReadPrimary();
}

bool HandleScreenEvent(const XEvent& event) {
  // Takes events on the root window, plus any event whose type falls in the RandR range; every
  // other event is left to the caller.
  if (event.xany.window != x::Root() && !(g_randr && event.type >= g_randr_event_base &&
                                          event.type < g_randr_event_base + RRNumberEvents))
    return false;
  // Keeps Xlib's cached screen size in step with the change before anything reads it.
  if (g_randr) XRRUpdateConfiguration(const_cast<XEvent*>(&event));
  if (event.type == ConfigureNotify || event.type == PropertyNotify ||
      (g_randr && event.type >= g_randr_event_base))
    ReadPrimary();
  return true;
}

Rect PrimaryMonitor() {
  return ReadPrimary();
}

std::vector<Rect> Monitors() {
  int primary = 0;
  return ReadMonitors(&primary);
}

void FollowMonitor(const Rect& monitor) {
  g_followed = monitor;
  ReadPrimary();
}

// Overlap is computed in int64_t, so large rectangles cannot overflow. The primary starts as the
// best, and only a strictly larger overlap replaces it. Example: a 200-wide window at x=1800 on a
// 1920-wide primary overlaps it by 120 and the next monitor by 80, so the primary wins.
Rect MonitorOf(const Rect& rect) {
  int primary = 0;
  std::vector<Rect> monitors = ReadMonitors(&primary);
  auto overlap = [&](const Rect& m) {
    int64_t w = std::min<int64_t>(rect.x + rect.width, m.x + m.width) - std::max(rect.x, m.x);
    int64_t h = std::min<int64_t>(rect.y + rect.height, m.y + m.height) - std::max(rect.y, m.y);
    return w > 0 && h > 0 ? w * h : 0;
  };
  size_t best = static_cast<size_t>(primary);
  int64_t best_area = overlap(monitors[best]);
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (overlap(monitors[i]) > best_area) {
      best = i;
      best_area = overlap(monitors[i]);
    }
  }
  return monitors[best];
}

// On the main thread with a display open, reads the server each time and republishes; otherwise
// returns the last published value.
int32_t ScreenWidth() {
  if (IsMainThread() && x::IsOpen()) return ReadPrimary().width;
  return g_width.load();
}

int32_t ScreenHeight() {
  if (IsMainThread() && x::IsOpen()) return ReadPrimary().height;
  return g_height.load();
}

// Never asks the server: the value is as of the last ReadPrimary.
int32_t PrimaryLeft() {
  return g_left.load();
}

int32_t PrimaryTop() {
  return g_top.load();
}

}  // namespace gs
