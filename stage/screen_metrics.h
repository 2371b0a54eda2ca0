// Screen metrics: the primary monitor's size, read afresh on the main thread
// and published for other threads, and the monitor a rectangle lies on.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace gs {

struct Rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

void StartScreenWatch();
// Handles RandR and root configure events; true when the event was one.
bool HandleScreenEvent(const XEvent& event);

// The primary monitor (the first one when none is marked primary), or the
// one the show follows.
Rect PrimaryMonitor();
// Every monitor, in the server's order.
std::vector<Rect> Monitors();
// From now on the show's screen is `monitor` instead of the primary one,
// while a monitor with that rectangle exists (main thread).
void FollowMonitor(const Rect& monitor);
// The monitor a rectangle is on: the one it overlaps most, the primary one
// among equals (and when it overlaps none).
Rect MonitorOf(const Rect& rect);

// The primary screen's current size; safe from any thread.
int32_t ScreenWidth();
int32_t ScreenHeight();

// Where the primary monitor's top-left corner lies on the root window, as last
// read. The top-level window's coordinates count from there, so that 0, 0 is
// the primary monitor's corner wherever it lies.
int32_t PrimaryLeft();
int32_t PrimaryTop();

}  // namespace gs
