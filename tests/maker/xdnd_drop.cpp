// A file manager's drag and drop, as a tiny X client: it offers one file as
// text/uri-list through the XDND protocol and drops it at a point of a
// window. Usage: xdnd_drop WINDOW X Y PATH  (X, Y on the screen). Exits 0 when
// the window accepted and finished the drop, 1 when it refused, 2 on a
// timeout or a usage error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Display* g_display;
Window g_source;

Atom A(const char* name) { return XInternAtom(g_display, name, False); }

void Send(Window target, const char* type, long l1, long l2, long l3, long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = A(type);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(g_source);
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(g_display, target, False, NoEventMask, &event);
  XFlush(g_display);
}

// The data the target asks for: the file's URI.
void Answer(const XSelectionRequestEvent& request, const std::string& uris) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  if (request.target == A("TARGETS")) {
    Atom targets[] = {A("text/uri-list")};
    XChangeProperty(g_display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(targets), 1);
    reply.xselection.property = request.property;
  } else if (request.target == A("text/uri-list")) {
    XChangeProperty(g_display, request.requestor, request.property, request.target, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(uris.data()),
                    static_cast<int>(uris.size()));
    reply.xselection.property = request.property;
  }
  XSendEvent(g_display, request.requestor, False, NoEventMask, &reply);
  XFlush(g_display);
}

std::string FileUri(const std::string& path) {
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-_.~", c)) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: xdnd_drop WINDOW X Y PATH\n");
    return 2;
  }
  const Window target = std::strtoul(argv[1], nullptr, 0);
  const long x = std::atol(argv[2]), y = std::atol(argv[3]);
  const std::string uris = FileUri(argv[4]);
  g_display = XOpenDisplay(nullptr);
  if (!g_display) return 2;
  g_source = XCreateSimpleWindow(g_display, DefaultRootWindow(g_display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(g_display, A("XdndSelection"), g_source, CurrentTime);
  Send(target, "XdndEnter", 5L << 24, static_cast<long>(A("text/uri-list")), 0, 0);
  Send(target, "XdndPosition", 0, (x << 16) | y, CurrentTime,
       static_cast<long>(A("XdndActionCopy")));
  enum { kPositioned, kDropped } stage = kPositioned;
  int refusals = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (!XPending(g_display)) {
      pollfd fd{ConnectionNumber(g_display), POLLIN, 0};
      poll(&fd, 1, 50);
      continue;
    }
    XEvent event;
    XNextEvent(g_display, &event);
    if (event.type == SelectionRequest) {
      Answer(event.xselectionrequest, uris);
    } else if (event.type == ClientMessage && event.xclient.message_type == A("XdndStatus")) {
      if (stage != kPositioned) continue;
      if (!(event.xclient.data.l[1] & 1)) {
        // A pointer keeps moving over the window: a few more positions
        // before taking no for an answer.
        if (++refusals >= 20) {
          std::fprintf(stderr, "xdnd_drop: the window does not take the file there\n");
          Send(target, "XdndLeave", 0, 0, 0, 0);
          return 1;
        }
        pollfd none{-1, 0, 0};
        poll(&none, 0, 100);
        Send(target, "XdndPosition", 0, (x << 16) | y, CurrentTime,
             static_cast<long>(A("XdndActionCopy")));
        continue;
      }
      Send(target, "XdndDrop", 0, CurrentTime, 0, 0);
      stage = kDropped;
    } else if (event.type == ClientMessage && event.xclient.message_type == A("XdndFinished")) {
      const bool accepted = event.xclient.data.l[1] & 1;
      return accepted ? 0 : 1;
    }
  }
  std::fprintf(stderr, "xdnd_drop: no answer from the window\n");
  return 2;
}
