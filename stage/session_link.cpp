#include "stage/session_link.h"

#include <X11/Xlib.h>
#include <sys/socket.h>

#include <cerrno>

namespace gs {

SessionLink::SessionLink() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  display_ = display;
  fd_ = ConnectionNumber(display);
}

SessionLink::~SessionLink() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool SessionLink::StillThere() {
  if (fd_ < 0) return false;
  char byte;
  for (;;) {
    const ssize_t got = recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Closed or broken: forget the connection without talking to it again.
    display_ = nullptr;  // XCloseDisplay would call the fatal I/O handler
    fd_ = -1;
    return false;
  }
  // Something arrived (nothing is asked for, so an event the server sends
  // anyway): let Xlib read and drop it.
  Display* display = static_cast<Display*>(display_);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }
  return true;
}

}  // namespace gs
