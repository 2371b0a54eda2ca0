// A strip along the bottom (or top, or left) edge of the test desktop's screen
// that reserves its size from the work area, the way a task bar does.
//
//   gs_strip_dock [--size N] [--top | --left] [--colour 0xRRGGBB] [--span LEFT WIDTH]
//
// With --span it lies only from LEFT for WIDTH pixels (a panel on one monitor).
// It runs until it is killed or the X server goes away.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void SetCardinals(Display* dpy, Window win, const char* name, const long* values, int count) {
  XChangeProperty(dpy, win, XInternAtom(dpy, name, False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values), count);
}

}  // namespace

int main(int argc, char** argv) {
  long size = 40;
  bool top = false;
  bool left_edge = false;
  unsigned long colour = 0x2B3A55;
  long left = 0, span = 0;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--size") && i + 1 < argc) {
      size = strtol(argv[++i], nullptr, 10);
    } else if (!strcmp(argv[i], "--colour") && i + 1 < argc) {
      colour = strtoul(argv[++i], nullptr, 16);
    } else if (!strcmp(argv[i], "--top")) {
      top = true;
    } else if (!strcmp(argv[i], "--left")) {
      left_edge = true;
    } else if (!strcmp(argv[i], "--span") && i + 2 < argc) {
      left = strtol(argv[++i], nullptr, 10);
      span = strtol(argv[++i], nullptr, 10);
    } else {
      fprintf(stderr, "usage: %s [--size N] [--top | --left] [--colour 0xRRGGBB] [--span LEFT WIDTH]\n",
              argv[0]);
      return 2;
    }
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    fprintf(stderr, "gs_strip_dock: cannot open display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  const long screen_height = DisplayHeight(dpy, screen);
  // Along the left edge the strip is `size` wide and as high as the screen.
  const long width = left_edge ? size : span > 0 ? span : DisplayWidth(dpy, screen) - left;
  const long height = left_edge ? screen_height : size;
  const int y = top || left_edge ? 0 : static_cast<int>(screen_height - size);
  if (left_edge) left = 0;

  XColor shade{};
  shade.red = static_cast<unsigned short>(((colour >> 16) & 0xFF) * 257);
  shade.green = static_cast<unsigned short>(((colour >> 8) & 0xFF) * 257);
  shade.blue = static_cast<unsigned short>((colour & 0xFF) * 257);
  XAllocColor(dpy, DefaultColormap(dpy, screen), &shade);

  XSetWindowAttributes attributes{};
  attributes.background_pixel = shade.pixel;
  Window win = XCreateWindow(dpy, RootWindow(dpy, screen), static_cast<int>(left), y,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);

  Atom dock = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
  // left, right, top, bottom, then the start and end of each edge's span.
  long partial[12] = {0};
  long strut[4] = {0};
  if (left_edge) {
    partial[0] = strut[0] = size;
    partial[4] = 0;
    partial[5] = height - 1;
  } else if (top) {
    partial[2] = strut[2] = size;
    partial[8] = left;
    partial[9] = left + width - 1;
  } else {
    partial[3] = strut[3] = size;
    partial[10] = left;
    partial[11] = left + width - 1;
  }
  SetCardinals(dpy, win, "_NET_WM_STRUT_PARTIAL", partial, 12);
  SetCardinals(dpy, win, "_NET_WM_STRUT", strut, 4);
  // On every virtual desktop; otherwise only desktop 0 loses the strip's space.
  const long all_desktops = 0xFFFFFFFF;
  SetCardinals(dpy, win, "_NET_WM_DESKTOP", &all_desktops, 1);

  XSizeHints hints{};
  hints.flags = USPosition | USSize | PMinSize | PMaxSize;
  hints.x = static_cast<int>(left);
  hints.y = y;
  hints.width = hints.min_width = hints.max_width = static_cast<int>(width);
  hints.height = hints.min_height = hints.max_height = static_cast<int>(height);
  XSetWMNormalHints(dpy, win, &hints);
  XStoreName(dpy, win, "gs-strip");
  XClassHint class_hint{const_cast<char*>("gs-strip"), const_cast<char*>("GsStrip")};
  XSetClassHint(dpy, win, &class_hint);

  XMapWindow(dpy, win);
  for (;;) {
    XEvent event;
    XNextEvent(dpy, &event);
  }
}
