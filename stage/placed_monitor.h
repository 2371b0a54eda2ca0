// Where the desktop put the main window. A Wayland compositor puts a new
// window on the output that has focus, whatever position the window asked
// for, and keeps it there in full screen: the show then follows it to that
// monitor rather than play for another one.
#pragma once

namespace gs {

// Once the main window is shown: waits briefly for the desktop to place it,
// and when it lies on another monitor than the show's, makes that one the
// show's monitor (FollowMonitor) and returns true. Only on Wayland sessions
// with several monitors; X11 window managers honour the position asked for.
bool FollowPlacedMonitor();

}  // namespace gs
