// Where the program runs: a plain X11 session, or a Wayland session where it
// is a client of XWayland and the X server cannot see the other programs'
// windows.
#pragma once

namespace gs {

// A Wayland session: WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland says so, or
// the X server's outputs are XWayland's. Decided once, at the first call
// (which needs the display open for the last test).
bool WaylandSession();

// The program draws on a screen of its own (the recorder's private X
// server): there is no session around it, whatever the environment says. No
// Wayland, no portal, no session bus. Call before the display opens.
void UsePrivateScreen();
bool OnPrivateScreen();

// Whether the compositor draws black behind a full-screen window, whatever
// the window's transparency (sway does).
bool BlackBehindFullScreen();

}  // namespace gs
