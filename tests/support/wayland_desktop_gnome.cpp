// The GNOME Shell kind of the Wayland test desktop.
#include "tests/support/wayland_desktop.h"

namespace gs::test {

bool WaylandDesktop::StartGnomeShell() {
  return Fail("GNOME Shell: not yet");
}
bool WaylandDesktop::GnomeScreenshot(const std::string&, std::string* why) {
  *why = "n/a";
  return false;
}
bool WaylandDesktop::GnomeKey(const std::string&, std::string* why) {
  *why = "n/a";
  return false;
}

}  // namespace gs::test
