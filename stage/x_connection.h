// The program's one connection to the X server, used by the main thread only.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gs::x {

// Opens the display (once). False when no display is reachable.
bool Open();
bool IsOpen();
void Close();
// Runs when the connection is lost, just before the process ends (the show
// cannot go on without it): for clean-up that must not be skipped, such as
// removing a half-written file. Only calls that are safe in a signal
// handler (unlink, kill, write): the program is in an unknown state.
using ConnectionLostHook = void (*)();
void SetConnectionLostHook(ConnectionLostHook hook);

// Counts the openings, so that tables made for one connection are not used
// with the next one.
uint64_t Generation();

Display* Dpy();
int ScreenNumber();
Window Root();
// The visual, depth and colormap of the program's windows: the screen's
// default, or a 32-bit one with alpha once UseTransparentWindows said so.
Visual* DefaultVisualPtr();
int Depth();
Colormap DefaultColormapId();
// The root window's own, for reading the screen.
Visual* RootVisual();
int RootDepth();
Colormap RootColormap();

// From now on the program's windows are 32-bit with an alpha channel, so
// that where they draw nothing a compositor shows the desktop beneath. False
// (nothing changes) when the server offers no such visual. Call before any
// window is made.
bool UseTransparentWindows();
bool TransparentWindows();
// The pixel of a fully transparent colour (transparent windows only).
inline constexpr unsigned long kTransparentPixel = 0;
// The alpha bits that make a pixel of a transparent window opaque (0 otherwise).
unsigned long OpaqueAlphaBits();

Atom GetAtom(const char* name);

// The pixel value for a colour value 0x00BBGGRR (or 0xFF000000 = face
// colour, which on transparent windows is no colour at all: the desktop).
unsigned long PixelForColourValue(uint32_t colour_value);
// The pixel value for 0x00RRGGBB. A palette display allocates each colour
// once (and gives the nearest of the colours it has when it is full).
unsigned long PixelForRgb(uint32_t rgb);
// 0x00RRGGBB of the system face colour.
uint32_t FaceColourRgb();
// 0x00RRGGBB for a colour value (resolving the face colour).
uint32_t RgbForColourValue(uint32_t colour_value);

// Whether a window manager that follows the desktop hints is running.
bool WindowManagerRunning();

// Reads a CARDINAL array property of a window; empty when absent.
std::vector<long> ReadCardinals(Window window, const char* property);

// The one policy for X protocol errors. An error inside an ErrorTrap is an
// expected race, named by the trap (a window the window manager has not
// mapped yet, a segment the server cannot share): it is counted for the
// trap's owner and nothing else happens. Any other error is reported once
// per kind on standard error, and the show goes on: a protocol error is never
// a reason to stop it.
class ErrorTrap {
 public:
  explicit ErrorTrap(const char* expected_race);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  bool failed();  // syncs and tells whether an error arrived

 private:
  const char* expected_race_;
};

// How many unexpected errors were reported (for tests).
int UnexpectedErrorCount();

}  // namespace gs::x
