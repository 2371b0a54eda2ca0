/*
 * Holds the program's single X display connection in file-level state and answers from it the
 * screen, root window, visual, depth, colormap, interned atoms and pixel values for colours. The
 * screen and colour calls read g_display without checking it, so Open must have succeeded first.
 * UseTransparentWindows switches what the visual, depth and colormap accessors return to a 32-bit
 * visual with alpha. Both Open and UseTransparentWindows raise the generation count. Protocol
 * errors pass through OnProtocolError, and a lost connection ends the process through
 * IoErrorHandler.
 */
#include "stage/x_connection.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "stage/display_colours.h"

namespace gs::x {
namespace {
Display* g_display = nullptr;
Visual* g_argb_visual = nullptr;  // the program's windows have alpha
Colormap g_argb_colormap = 0;
std::unordered_map<std::string, Atom> g_atoms;
std::unordered_map<uint32_t, unsigned long> g_allocated;  // palette colours, by 0x00RRGGBB
uint64_t g_generation = 0;
// While g_trap_depth is above zero an ErrorTrap is alive, and errors then only raise
// g_trapped_errors. That count is shared by all traps, and each new trap sets it back to zero.
std::atomic<int> g_trapped_errors{0};
std::atomic<int> g_trap_depth{0};
std::atomic<int> g_unexpected_errors{0};
std::set<std::pair<int, int>> g_reported;  // (request, error) kinds already reported
std::atomic<ConnectionLostHook> g_connection_lost_hook{nullptr};

// Returning 0 lets Xlib carry on. Outside a trap, an error is printed only the first time its
// (request, error) pair appears: a second BadWindow from the same request code adds to the count
// but prints nothing.
int OnProtocolError(Display* display, XErrorEvent* event) {
  if (g_trap_depth.load() > 0) {
    g_trapped_errors.fetch_add(1);
    return 0;
  }
  g_unexpected_errors.fetch_add(1);
  if (!g_reported.insert({event->request_code, event->error_code}).second) return 0;
  char error[96] = "", request[64] = "", number[16];
  XGetErrorText(display, event->error_code, error, sizeof error);
  std::snprintf(number, sizeof number, "%d", event->request_code);
  XGetErrorDatabaseText(display, "XRequest", number, number, request, sizeof request);
  std::fprintf(stderr, "greeting-show: X error %s in %s (minor %d, resource 0x%lx); going on\n",
               error, request, event->minor_code, event->resourceid);
  return 0;
}

// Xlib ends the process if this handler returns, so it reports with a bare write to descriptor 2,
// runs the hook, and leaves with _exit, which skips atexit handlers and stream flushing.
int IoErrorHandler(Display*) {
  static const char kMessage[] =
      "greeting-show: the connection to the X display was lost; ending.\n";
  ssize_t ignored = write(2, kMessage, sizeof(kMessage) - 1);
  (void)ignored;
  if (ConnectionLostHook hook = g_connection_lost_hook.load()) hook();
  _exit(1);
}
}  // namespace

void SetConnectionLostHook(ConnectionLostHook hook) {
  g_connection_lost_hook.store(hook);
}

// XInitThreads must come before any other Xlib call to take effect. A second Open on a live
// display changes nothing and leaves the generation as it is.
bool Open() {
  if (g_display) return true;
  XInitThreads();
  g_display = XOpenDisplay(nullptr);
  if (!g_display) return false;
  ++g_generation;
  XSetErrorHandler(OnProtocolError);
  XSetIOErrorHandler(IoErrorHandler);
  return true;
}

bool IsOpen() {
  return g_display != nullptr;
}

void Close() {
  if (!g_display) return;
  if (g_argb_colormap) XFreeColormap(g_display, g_argb_colormap);
  g_argb_visual = nullptr;
  g_argb_colormap = 0;
  XCloseDisplay(g_display);
  g_display = nullptr;
  g_atoms.clear();
  g_allocated.clear();
}

uint64_t Generation() {
  return g_generation;
}

Display* Dpy() {
  return g_display;
}
int ScreenNumber() {
  return DefaultScreen(g_display);
}
Window Root() {
  return RootWindow(g_display, ScreenNumber());
}
Visual* DefaultVisualPtr() {
  return g_argb_visual ? g_argb_visual : RootVisual();
}
int Depth() {
  return g_argb_visual ? 32 : RootDepth();
}
Colormap DefaultColormapId() {
  return g_argb_visual ? g_argb_colormap : RootColormap();
}
Visual* RootVisual() {
  return DefaultVisual(g_display, ScreenNumber());
}
int RootDepth() {
  return DefaultDepth(g_display, ScreenNumber());
}
Colormap RootColormap() {
  return DefaultColormap(g_display, ScreenNumber());
}

// Looks for a 32-bit TrueColor visual with masks 0xFF0000, 0xFF00 and 0xFF that leave bits of the
// word free for alpha: here 0xFFFFFFFF & ~0xFFFFFF is 0xFF000000, which is nonzero. Once such a
// visual is found, later calls return true at once.
bool UseTransparentWindows() {
  if (g_argb_visual) return true;
  XVisualInfo wanted{};
  wanted.screen = ScreenNumber();
  wanted.depth = 32;
  wanted.c_class = TrueColor;
  int count = 0;
  XVisualInfo* found = XGetVisualInfo(
      g_display, VisualScreenMask | VisualDepthMask | VisualClassMask, &wanted, &count);
  for (int i = 0; i < count && !g_argb_visual; ++i) {
    const XVisualInfo& info = found[i];
    const unsigned long colour = info.red_mask | info.green_mask | info.blue_mask;
    if (info.red_mask == 0xFF0000 && info.green_mask == 0xFF00 && info.blue_mask == 0xFF &&
        (0xFFFFFFFFul & ~colour) != 0)
      g_argb_visual = info.visual;
  }
  if (found) XFree(found);
  if (!g_argb_visual) return false;
  g_argb_colormap = XCreateColormap(g_display, Root(), g_argb_visual, AllocNone);
  ++g_generation;  // colour tables made so far were for the other visual
  return true;
}

bool TransparentWindows() {
  return g_argb_visual != nullptr;
}

unsigned long OpaqueAlphaBits() {
  return g_argb_visual ? 0xFF000000ul : 0;
}

Atom GetAtom(const char* name) {
  auto it = g_atoms.find(name);
  if (it != g_atoms.end()) return it->second;
  Atom atom = XInternAtom(g_display, name, False);
  g_atoms.emplace(name, atom);
  return atom;
}

uint32_t FaceColourRgb() {
  return 0x00EFEBE7;
}

// Swaps 0x00BBGGRR into 0x00RRGGBB: 0x00336699 gives r 0x99, g 0x66, b 0x33, so 0x00996633. Only
// 0xFF000000 stands for the face colour.
uint32_t RgbForColourValue(uint32_t colour_value) {
  if (colour_value == 0xFF000000u) return FaceColourRgb();
  uint32_t r = colour_value & 0xFF, g = (colour_value >> 8) & 0xFF, b = (colour_value >> 16) & 0xFF;
  return (r << 16) | (g << 8) | b;
}

unsigned long PixelForRgb(uint32_t rgb) {
  Visual* visual = DefaultVisualPtr();
  uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  if (visual->c_class == TrueColor || visual->c_class == DirectColor) {
    return PixelChannels::Of(visual).Pixel(rgb) | OpaqueAlphaBits();
  }
  auto known = g_allocated.find(rgb & 0xFFFFFF);
  if (known != g_allocated.end()) return known->second;
  XColor colour{};
  // Multiplying by 257 spreads 8 bits over X's 16: 0xFF becomes 0xFFFF and 0x80 becomes 0x8080.
  colour.red = static_cast<unsigned short>(r * 257);
  colour.green = static_cast<unsigned short>(g * 257);
  colour.blue = static_cast<unsigned short>(b * 257);
  colour.flags = DoRed | DoGreen | DoBlue;
  unsigned long pixel = XAllocColor(g_display, DefaultColormapId(), &colour)
                            ? colour.pixel
                            : DisplayPixel(rgb);  // the palette is full: the cube's nearest
  g_allocated.emplace(rgb & 0xFFFFFF, pixel);
  return pixel;
}

unsigned long PixelForColourValue(uint32_t colour_value) {
  // On transparent windows the face colour lets the desktop show through.
  if (colour_value == 0xFF000000u && g_argb_visual) return kTransparentPixel;
  return PixelForRgb(RgbForColourValue(colour_value));
}

// Reads at most 1024 32-bit units from offset 0 without deleting the property. Xlib hands format
// 32 data back as an array of long; any other format yields an empty vector.
std::vector<long> ReadCardinals(Window window, const char* property) {
  std::vector<long> values;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(g_display, window, GetAtom(property), 0, 1024, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    if (format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + count);
    }
    XFree(data);
  }
  return values;
}

bool WindowManagerRunning() {
  std::vector<long> check = ReadCardinals(Root(), "_NET_SUPPORTING_WM_CHECK");
  if (check.empty() || check[0] == 0) return false;
  // The check window must exist and point to itself.
  ErrorTrap trap("the window manager may have gone and taken its check window");
  std::vector<long> self = ReadCardinals(static_cast<Window>(check[0]), "_NET_SUPPORTING_WM_CHECK");
  bool ok = !trap.failed() && !self.empty() && self[0] == check[0];
  return ok;
}

// Syncing before raising the depth lets errors of requests already sent arrive outside the trap,
// so they are reported rather than counted here.
ErrorTrap::ErrorTrap(const char* expected_race) : expected_race_(expected_race) {
  // Errors of earlier requests are not this trap's.
  XSync(g_display, False);
  g_trapped_errors.store(0);
  g_trap_depth.fetch_add(1);
}

// Syncing before lowering the depth makes errors of requests made inside the trap arrive while it
// still counts them, so they never reach the report.
ErrorTrap::~ErrorTrap() {
  XSync(g_display, False);
  g_trap_depth.fetch_sub(1);
}

int UnexpectedErrorCount() {
  return g_unexpected_errors.load();
}

bool ErrorTrap::failed() {
  XSync(g_display, False);
  return g_trapped_errors.load() != 0;
}

}  // namespace gs::x
