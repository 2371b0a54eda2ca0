// Loading the designed window: builds it and its controls, delivers its
// created event, shows it at its start position, handles its own events,
// and closes it.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

#include "stage/controls.h"
#include "stage/window_design.h"

namespace gs {

// Builds the window from its design, delivers the created event, then shows
// the window at its start position. Any failure is a fatal stop.
void LoadWindow(const WindowDesign& design, const HandlerTable& handlers);

// The loaded window's record; null when no window is loaded.
WindowRecord* LoadedWindow(int32_t window_id);
// The routines bound to the loaded window's events.
const HandlerTable& WindowHandlers();

// Handles an X event meant for the window or one of its controls.
void HandleWindowEvent(XEvent& event);

// Destroys the loaded window (if any) and its controls.
void ReleaseWindows();

// Closes the window as the Esc key does: stops the workers, destroys the
// window and ends the event loop.
void CloseMainWindow();

}  // namespace gs
