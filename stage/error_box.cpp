/*
 * Shows a fatal-stop message either as a modal X dialog or, when no display is open or
 * SendErrorBoxToStandardError was called, as text on standard error with carriage returns removed.
 * ShowErrorBox splits the text into lines, MeasureLayout sizes the box from their rendered widths,
 * CreateBoxWindow makes a fixed-size dialog centred on the primary monitor, and RunBox reads the
 * display's events, repainting through Paint, until the box is dismissed. The window is then
 * destroyed and the connection synced. Layout holds every coordinate that Paint and OnButton
 * share, so drawing and hit-testing agree.
 */
#include "stage/error_box.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/text.h"
#include "stage/fonts.h"
#include "stage/text_draw.h"
#include "stage/screen_metrics.h"
#include "stage/x_connection.h"

namespace gs {
namespace {

// Set by SendErrorBoxToStandardError and never cleared here; ShowErrorBox checks it before
// touching the display.
bool g_to_standard_error = false;

// The box's lines: the text split at its line breaks, without the empty
// lines at its end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void WriteToStandardError(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only CR is dropped, so CR LF breaks reach the terminal as plain LF.
    if (text[i] == '\r') continue;
    plain += text[i];
  }
  std::fputs(plain.c_str(), stderr);
  std::fflush(stderr);
}

// Pixel positions inside the box window; the button is fixed at 88 by 28, and MeasureLayout fills
// in the rest.
struct Layout {
  int width = 0, height = 0;
  int text_x = 0, text_y = 0, line_height = 0;
  int button_x = 0, button_y = 0, button_w = 88, button_h = 28;
};

void Paint(Window window, const Layout& layout, const std::vector<std::string>& lines,
           bool pressed) {
  Display* display = x::Dpy();
  // A new GC for each paint, freed before the text, which WindowText draws without it.
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSetForeground(display, gc, x::PixelForRgb(x::FaceColourRgb()));
  XFillRectangle(display, window, gc, 0, 0, static_cast<unsigned>(layout.width),
                 static_cast<unsigned>(layout.height));
  // The error icon: a red disc with a white cross.
  XSetForeground(display, gc, x::PixelForRgb(0xD32F2F));
  // Arc angles are in 64ths of a degree, so 360*64 is a full circle; the disc spans 16 to 52, and
  // the cross from 26 to 42 lies inside it.
  XFillArc(display, window, gc, 16, 16, 36, 36, 0, 360 * 64);
  XSetForeground(display, gc, x::PixelForRgb(0xFFFFFF));
  XSetLineAttributes(display, gc, 4, LineSolid, CapRound, JoinRound);
  XDrawLine(display, window, gc, 26, 26, 42, 42);
  XDrawLine(display, window, gc, 42, 26, 26, 42);
  // Back to one-pixel butt lines before the button outline is drawn.
  XSetLineAttributes(display, gc, 1, LineSolid, CapButt, JoinMiter);
  // The OK button.
  XSetForeground(display, gc, x::PixelForRgb(pressed ? 0xC8C4BE : 0xFDFDFD));
  XFillRectangle(display, window, gc, layout.button_x, layout.button_y,
                 static_cast<unsigned>(layout.button_w), static_cast<unsigned>(layout.button_h));
  XSetForeground(display, gc, x::PixelForRgb(0x3C78C8));
  XDrawRectangle(display, window, gc, layout.button_x, layout.button_y,
                 static_cast<unsigned>(layout.button_w), static_cast<unsigned>(layout.button_h));
  XFreeGC(display, gc);
  {
    const TextStyle style = UiStyle();
    const LineMetrics metrics = MetricsOf(style);
    WindowText text(window, layout.width, layout.height);
    // Lines are placed by baseline: the first sits ascent below text_y, and each next one
    // line_height lower, matching the height MeasureLayout reserved.
    int baseline = layout.text_y + metrics.ascent;
    for (const std::string& line : lines) {
      LayoutPtr shaped = MakeLayout(line, style);
      text.ShowLine(shaped.get(), layout.text_x, baseline, 0x000000);
      baseline += layout.line_height;
    }
    LayoutPtr ok = MakeLayout("确定", style);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(ok.get(), nullptr, &logical);
    // Centres the caption: with button_h 28, ascent 14 and descent 4 the baseline is (28+14-4)/2 =
    // 19 below the top, so the glyph box from 5 to 23 is centred.
    text.ShowLine(ok.get(), layout.button_x + (layout.button_w - logical.width) / 2,
                  layout.button_y + (layout.button_h + metrics.ascent - metrics.descent) / 2,
                  0x000000);
  }
  XFlush(display);
}

// Room for the icon, the lines of text and the OK button below them.
Layout MeasureLayout(const std::vector<std::string>& lines) {
  Layout layout;
  const TextStyle style = UiStyle();
  const LineMetrics metrics = MetricsOf(style);
  // Four pixels of spacing between lines.
  layout.line_height = metrics.ascent + metrics.descent + 4;
  // At least 200 wide, so a short message still leaves room for the button.
  int text_width = 200;
  for (const std::string& line : lines) {
    LayoutPtr shaped = MakeLayout(line, style);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(shaped.get(), nullptr, &logical);
    text_width = std::max(text_width, logical.width);
  }
  // Left of 68 is the icon column, whose disc ends at 52.
  layout.text_x = 68;
  layout.text_y = 20;
  layout.width = layout.text_x + text_width + 24;
  int text_bottom = layout.text_y + layout.line_height * static_cast<int>(lines.size());
  // The button goes 12 below the text or below the 60-pixel icon area, whichever is lower: two
  // 22-pixel lines end at 64, giving button_y 76 and a height of 76+28+14 = 118.
  layout.button_y = std::max(text_bottom, 60) + 12;
  layout.button_x = (layout.width - layout.button_w) / 2;
  layout.height = layout.button_y + layout.button_h + 14;
  return layout;
}

// A fixed-size dialog in the middle of the primary monitor, above the rest.
Window CreateBoxWindow(const std::string& caption, const Layout& layout) {
  Display* display = x::Dpy();
  Rect screen = PrimaryMonitor();
  XSetWindowAttributes attributes{};
  attributes.background_pixel = x::PixelForRgb(x::FaceColourRgb());
  attributes.event_mask =
      ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  // Centred on the primary monitor; a box larger than the monitor gets a position left of or above
  // it.
  int left = screen.x + (screen.width - layout.width) / 2;
  int top = screen.y + (screen.height - layout.height) / 2;
  unsigned long mask = CWBackPixel | CWEventMask;
  // The program's visual, whichever it is, so its colours and text apply.
  if (x::TransparentWindows()) {
    // In that mode the colormap and border pixel are given explicitly, as X requires for a window
    // whose visual differs from its parent's.
    attributes.colormap = x::DefaultColormapId();
    attributes.border_pixel = 0;
    mask |= CWColormap | CWBorderPixel;
  }
  Window window = XCreateWindow(display, x::Root(), left, top, static_cast<unsigned>(layout.width),
                                static_cast<unsigned>(layout.height), 0, x::Depth(), InputOutput,
                                x::DefaultVisualPtr(), mask, &attributes);
  // A plain name for window managers that ignore _NET_WM_NAME, which carries the caption as UTF-8.
  XStoreName(display, window, "Error");
  XChangeProperty(display, window, x::GetAtom("_NET_WM_NAME"), x::GetAtom("UTF8_STRING"), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(caption.data()),
                  static_cast<int>(caption.size()));
  Atom type = x::GetAtom("_NET_WM_WINDOW_TYPE_DIALOG");
  XChangeProperty(display, window, x::GetAtom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  Atom states[] = {x::GetAtom("_NET_WM_STATE_ABOVE"), x::GetAtom("_NET_WM_STATE_MODAL")};
  XChangeProperty(display, window, x::GetAtom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states), 2);
  Atom delete_atom = x::GetAtom("WM_DELETE_WINDOW");
  // The window manager then sends a WM_DELETE_WINDOW client message on close, which RunBox treats
  // like OK.
  XSetWMProtocols(display, window, &delete_atom, 1);
  XSizeHints hints{};
  hints.flags = PPosition | PSize | PMinSize | PMaxSize;
  hints.x = left;
  hints.y = top;
  // Equal minimum and maximum sizes keep the box from being resized.
  hints.min_width = hints.max_width = hints.width = layout.width;
  hints.min_height = hints.max_height = hints.height = layout.height;
  XSetWMNormalHints(display, window, &hints);
  return window;
}

bool OnButton(const Layout& layout, const XButtonEvent& button) {
  // Half-open on both axes, so x = button_x + button_w is outside.
  return button.x >= layout.button_x && button.x < layout.button_x + layout.button_w &&
         button.y >= layout.button_y && button.y < layout.button_y + layout.button_h;
}

// Handles the box's events until Enter, Space, Esc, a click on OK or the
// window manager's close ends it.
void RunBox(Window window, const Layout& layout, const std::vector<std::string>& lines) {
  Display* display = x::Dpy();
  Atom delete_atom = x::GetAtom("WM_DELETE_WINDOW");
  bool done = false, pressed = false;
  while (!done) {
    XEvent event;
    XNextEvent(display, &event);
    // Events for any other window are taken off the queue and not handled while the box runs.
    if (event.xany.window != window) continue;
    switch (event.type) {
      case MapNotify: {
        // The trap absorbs the X error XSetInputFocus raises if the window is not yet viewable;
        // the outcome is not acted on.
        x::ErrorTrap trap("focus on a box the window manager has not shown yet");
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        trap.failed();
        break;
      }
      case Expose:
        // Count 0 marks the last exposure of a series, so each burst costs one repaint.
        if (event.xexpose.count == 0) Paint(window, layout, lines, pressed);
        break;
      case KeyPress: {
        // Index 0 takes the unshifted keysym, so modifiers do not matter.
        KeySym sym = XLookupKeysym(&event.xkey, 0);
        if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_space || sym == XK_Escape)
          done = true;
        break;
      }
      case ButtonPress:
        pressed = OnButton(layout, event.xbutton);
        Paint(window, layout, lines, pressed);
        break;
      case ButtonRelease:
        // OK only when both press and release fall on the button; releasing elsewhere cancels and
        // repaints the normal face.
        done = pressed && OnButton(layout, event.xbutton);
        pressed = false;
        if (!done) Paint(window, layout, lines, pressed);
        break;
      case ClientMessage:
        if (static_cast<Atom>(event.xclient.data.l[0]) == delete_atom) done = true;
        break;
      default:
        break;
    }
  }
}

}  // namespace

void SendErrorBoxToStandardError() {
  g_to_standard_error = true;
}

void ShowErrorBox(const std::string& caption, const std::string& text) {
  if (!x::IsOpen() || g_to_standard_error) {
    WriteToStandardError(text);
    return;
  }
  std::vector<std::string> lines = Lines(text);
  Layout layout = MeasureLayout(lines);
  Window window = CreateBoxWindow(caption, layout);
  // Raised and flushed so the box appears before RunBox blocks on events.
  XMapRaised(x::Dpy(), window);
  XFlush(x::Dpy());
  RunBox(window, layout, lines);
  XDestroyWindow(x::Dpy(), window);
  // XSync makes the destroy reach the server before the caller goes on.
  XSync(x::Dpy(), False);
}

}  // namespace gs
