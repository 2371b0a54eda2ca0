/*
 * Tells what kind of session the program runs in, from environment variables and, if those say
 * nothing, from the names of the X server's RandR outputs. Once UsePrivateScreen has set the
 * file's flag, both session tests answer false whatever the environment says.
 */
#include "stage/session.h"

#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>

#include "stage/x_connection.h"

namespace gs {
namespace {

bool Says(const char* variable, const char* value) {
  const char* set = std::getenv(variable);
  // A set but empty variable counts as unset. A null value accepts any content; otherwise the
  // match must be exact, so Says("XDG_SESSION_TYPE", "wayland") is false for "x11".
  return set && *set && (!value || std::strcmp(set, value) == 0);
}

// XWayland names its outputs "XWAYLAND0", "XWAYLAND1", ...
bool XWaylandOutputs() {
  if (!x::IsOpen()) return false;
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(x::Dpy(), &event_base, &error_base)) return false;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x::Dpy(), x::Root());
  if (!resources) return false;
  bool xwayland = false;
  // The loop stops at the first matching output, and each output's info is freed.
  for (int i = 0; i < resources->noutput && !xwayland; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(x::Dpy(), resources, resources->outputs[i]);
    if (output && std::strncmp(output->name, "XWAYLAND", 8) == 0) xwayland = true;
    if (output) XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(resources);
  return xwayland;
}

bool g_private_screen = false;

}  // namespace

void UsePrivateScreen() {
  g_private_screen = true;
}

bool OnPrivateScreen() {
  return g_private_screen;
}

bool BlackBehindFullScreen() {
  if (g_private_screen) return false;
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return Says("SWAYSOCK", nullptr) || (desktop && std::strstr(desktop, "sway"));
}

bool WaylandSession() {
  if (g_private_screen) return false;
  // This is computed once, at the first call that gets past the private-screen check; later
  // changes to the environment or outputs are not seen.
  static const bool wayland =
      Says("WAYLAND_DISPLAY", nullptr) || Says("XDG_SESSION_TYPE", "wayland") || XWaylandOutputs();
  return wayland;
}

}  // namespace gs
