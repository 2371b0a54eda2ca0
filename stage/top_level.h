// The top-level window's dealings with the window manager: its hints, its
// activation, waiting for its first mapping, and placing it over the work
// area of its monitor.
#pragma once

#include <X11/Xlib.h>

#include "stage/controls.h"
#include "stage/window_design.h"

namespace gs {

// Frameless, above the others, off the task bar, with its class and name.
void SetTopLevelHints(Window window, const WindowDesign& design);
// The window's current rectangle as the position and size the user asked for.
void SetPositionHints(Control* window);
// Asks the window manager to make the window active and takes the focus, so
// the Esc key reaches it (a window kept off the task bar is not focused otherwise).
void Activate(Control* window);
// Waits (without handling anything else) until the window has been mapped,
// so that what is drawn next is not lost.
void WaitUntilMapped(Control* window);
// Once mapped: a window that covers the primary monitor exactly asks the
// window manager to keep it over the whole monitor (full screen).
void CoverMonitorIfSized(Control* window);
// Whether `window` asked for full screen and has not left it since.
bool AskedFullScreen(Window window);
// Places the window exactly over the work area of the monitor it is on
// (leaving full screen first, unless that is the whole monitor).
void PlaceOverWorkArea(Control* window);

}  // namespace gs
