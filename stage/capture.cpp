// Screen capture into BMP bytes. The screen is read with a shared-memory
// image when the server offers it (one copy), else with a plain read.
#include "stage/capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "media/bmp_writer.h"
#include "media/image_scale.h"
#include "media/png_writer.h"
#include "stage/portal_capture.h"
#include "stage/screen_metrics.h"
#include "stage/session.h"
#include "stage/window_loader.h"
#include "stage/x_connection.h"
#include "stage/ximage.h"

namespace gs {
namespace {

// One shared-memory segment for reading the screen, kept from one capture to
// the next: making and attaching a fresh segment (and touching its pages on
// both sides) costs more than the copy itself. It holds no result, only room.
struct SharedSegment {
  XShmSegmentInfo info{};
  size_t capacity = 0;
  Display* attached_to = nullptr;
};
SharedSegment g_segment;

void DropSegment() {
  Display* display = x::Dpy();
  if (g_segment.attached_to && g_segment.attached_to == display) {
    x::ErrorTrap trap("the server may already have dropped the segment");
    XShmDetach(display, &g_segment.info);
    trap.failed();
  }
  if (g_segment.info.shmaddr) shmdt(g_segment.info.shmaddr);
  g_segment = {};
}

// A segment of at least `bytes`, attached to the current connection.
bool EnsureSegment(size_t bytes) {
  Display* display = x::Dpy();
  if (g_segment.capacity < bytes) {
    DropSegment();
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    shmctl(id, IPC_RMID, nullptr);  // freed once both sides detach
    if (address == reinterpret_cast<void*>(-1)) return false;
    g_segment.info.shmid = id;
    g_segment.info.shmaddr = static_cast<char*>(address);
    g_segment.info.readOnly = False;
    g_segment.capacity = bytes;
  }
  if (g_segment.attached_to == display) return true;
  x::ErrorTrap trap("a server that cannot share memory with us (remote or refused)");
  bool attached = XShmAttach(display, &g_segment.info);
  if (trap.failed() || !attached) return false;
  g_segment.attached_to = display;
  return true;
}

// Reads a rectangle of the root window; the image goes with the object.
struct ScreenImage {
  XImage* image = nullptr;
  bool shared = false;  // the pixels live in the kept segment
  ~ScreenImage() {
    if (!image) return;
    if (shared) image->data = nullptr;  // not the image's to free
    XDestroyImage(image);
  }
};

bool ReadShared(int x, int y, int w, int h, ScreenImage& out) {
  Display* display = x::Dpy();
  // Twice: a segment attached to an earlier connection is attached anew.
  for (int attempt = 0; attempt < 2; ++attempt) {
    XImage* image = XShmCreateImage(display, x::RootVisual(), static_cast<unsigned>(x::RootDepth()),
                                    ZPixmap, nullptr, &g_segment.info, static_cast<unsigned>(w),
                                    static_cast<unsigned>(h));
    if (!image) return false;
    if (!EnsureSegment(static_cast<size_t>(image->bytes_per_line) * h)) {
      XDestroyImage(image);
      return false;
    }
    image->data = g_segment.info.shmaddr;
    x::ErrorTrap trap("the segment may belong to an earlier connection");
    bool ok = XShmGetImage(display, x::Root(), image, x, y, AllPlanes);
    if (!trap.failed() && ok) {
      out.image = image;
      out.shared = true;
      return true;
    }
    image->data = nullptr;
    XDestroyImage(image);
    g_segment.attached_to = nullptr;
  }
  return false;
}

bool ReadRoot(int x, int y, int w, int h, ScreenImage& out) {
  Display* display = x::Dpy();
  static int shm_state = -1;
  if (shm_state < 0) shm_state = XShmQueryExtension(display) ? 1 : 0;
  if (shm_state == 1) {
    if (ReadShared(x, y, w, h, out)) return true;
    DropSegment();
    shm_state = 0;  // the server cannot share memory with us (e.g. remote): read plainly
  }
  x::ErrorTrap trap("a root window that cannot be read (XWayland)");
  XImage* image = XGetImage(display, x::Root(), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (trap.failed() || !image) {
    if (image) XDestroyImage(image);
    return false;
  }
  out.image = image;
  return true;
}

bool g_desktop_through = false;

// The program's transparent window as it is, alpha and all, as PNG bytes;
// empty when it cannot be read (not shown yet) or is not that size.
OwnedByteBlock CaptureOwnWindow(int width, int height) {
  WindowRecord* window = LoadedWindow(kMainWindowId);
  if (!x::TransparentWindows() || !window || !window->self->xwin) return {};
  Display* display = x::Dpy();
  x::ErrorTrap trap("the program's window may not be on the screen yet");
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window->self->xwin, &attributes) || trap.failed() ||
      attributes.map_state != IsViewable || attributes.width != width ||
      attributes.height != height)
    return {};
  XImage* read = XGetImage(display, window->self->xwin, 0, 0, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (trap.failed() || !read) {
    if (read) XDestroyImage(read);
    return {};
  }
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.pixels[static_cast<size_t>(y) * width + x] =
          static_cast<uint32_t>(XGetPixel(read, x, y));
  XDestroyImage(read);
  std::vector<uint8_t> png = EncodePremultipliedPng(image);
  return CopyToByteBlock(png.data(), static_cast<int64_t>(png.size()));
}

int64_t OutputSize(std::optional<int32_t> requested, int source) {
  if (!requested || *requested == 0) return source;
  if (*requested > 0) return *requested;
  int64_t p = -static_cast<int64_t>(*requested);
  if (p < 10) p = 10;
  return (static_cast<int64_t>(source) * p * 2 + 100) / 200;  // rounded to the nearest
}

bool IsManagedTopLevel(Window window) {
  return !x::ReadCardinals(window, "WM_STATE").empty();
}

// The window's rectangle on the screen, frame included.
bool OuterRect(Window window, Rect& rect) {
  Display* display = x::Dpy();
  x::ErrorTrap trap("a window that may have gone, or names no window");
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || trap.failed()) return false;
  // A top-level window the window manager has framed is captured with its
  // frame: climb to the child of the root that holds it. Any other window is
  // captured as it is (a child control is its own rectangle).
  Window current = window;
  if (IsManagedTopLevel(window)) {
    for (;;) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display, current, &root, &parent, &children, &count)) return false;
      if (children) XFree(children);
      if (parent == root || parent == 0) break;
      current = parent;
    }
  }
  if (!XGetWindowAttributes(display, current, &attributes) || trap.failed()) return false;
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(display, current, x::Root(), 0, 0, &rx, &ry, &child);
  rect = {rx - attributes.border_width, ry - attributes.border_width,
          attributes.width + 2 * attributes.border_width,
          attributes.height + 2 * attributes.border_width};
  return !trap.failed();
}

// On a Wayland session the X server cannot see the desktop; the desktop's
// screenshot portal can. Where it will not, the program's own window is
// captured as it is, transparent where it shows the desktop: kept as the
// background, it keeps what was drawn.
OwnedByteBlock CaptureThroughDesktop(int out_w, int out_h) {
  Result<OwnedByteBlock> bmp = CaptureThroughPortal(PrimaryMonitor(), out_w, out_h);
  if (bmp && *bmp) return std::move(*bmp);
  static bool told = false;
  if (!told) {
    told = true;
    std::fprintf(stderr,
                 "greeting-show: the desktop cannot be captured here (%s); the show plays "
                 "over it through a transparent window\n",
                 bmp ? "its picture is empty" : bmp.reason().c_str());
  }
  g_desktop_through = x::TransparentWindows();
  return CaptureOwnWindow(out_w, out_h);
}

// Reads the part of `source` (root coordinates) that lies on the screen;
// `part` is where that part lies within `source`.
bool ReadSource(const Rect& source, ScreenImage& screen, Rect* part) {
  XWindowAttributes root_attributes{};
  XGetWindowAttributes(x::Dpy(), x::Root(), &root_attributes);
  int left = std::max(source.x, 0), top = std::max(source.y, 0);
  int right = std::min(source.x + source.width, root_attributes.width);
  int bottom = std::min(source.y + source.height, root_attributes.height);
  if (right <= left || bottom <= top) return false;
  if (!ReadRoot(left, top, right - left, bottom - top, screen)) return false;
  *part = {left - source.x, top - source.y, right - left, bottom - top};
  return true;
}

// The read pixels as a BMP of out_w x out_h: `part` of `source` read, the
// rest black, scaled to the output size.
OwnedByteBlock ScreenToBmp(XImage* read, const Rect& part, const Rect& source, int out_w,
                           int out_h) {
  const bool whole = part == Rect{0, 0, source.width, source.height};
  if (whole && out_w == source.width && out_h == source.height && ScreenPixelsAreRgb32(read)) {
    OwnedByteBlock bmp = NewBmp(out_w, out_h);
    if (!bmp) return {};
    uint8_t* pixels = bmp->bytes() + 54;
    const int64_t stride = BmpRowStride(out_w);
    // One pass: each screen row straight into its BMP row, bottom row first.
    for (int y = 0; y < out_h; ++y) {
      const uint8_t* in = reinterpret_cast<const uint8_t*>(read->data) +
                          static_cast<int64_t>(y) * read->bytes_per_line;
      uint8_t* out = pixels + (out_h - 1 - y) * stride;
      for (int x = 0; x < out_w; ++x) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out += 3;
        in += 4;
      }
      std::memset(out, 0, static_cast<size_t>(stride - out_w * 3));
    }
    return bmp;
  }
  Image image;
  image.width = source.width;
  image.height = source.height;
  image.pixels.assign(static_cast<size_t>(source.width) * source.height, 0);
  Image shown = ImageFromScreen(read, part.width, part.height);
  for (int y = 0; y < part.height; ++y)
    std::memcpy(&image.pixels[static_cast<size_t>(y + part.y) * source.width + part.x],
                &shown.pixels[static_cast<size_t>(y) * part.width],
                static_cast<size_t>(part.width) * 4);
  if (out_w != source.width || out_h != source.height) {
    image = x::RootDepth() > 16 ? ScaleImageSmooth(image, out_w, out_h)
                                : ScaleImageNearest(image, out_w, out_h);
  }
  return EncodeBmp(image);
}

}  // namespace

OwnedByteBlock CaptureScreen(std::optional<int64_t> window, std::optional<int32_t> width,
                             std::optional<int32_t> height) {
  if (!x::IsOpen()) return {};
  // The screen is the primary monitor, wherever it lies on the root window.
  Rect source = PrimaryMonitor();
  const bool whole_screen = !window || *window == 0;
  if (!whole_screen) {
    if (*window < 0 || *window > 0xFFFFFFFF) return {};
    if (!OuterRect(static_cast<Window>(*window), source)) return {};
  }
  int64_t wide = OutputSize(width, source.width), high = OutputSize(height, source.height);
  if (wide <= 0 || high <= 0 || source.width <= 0 || source.height <= 0) return {};
  // A file that would not fit a byte value cannot be made.
  constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();
  if (wide > kMaxBytes / 3 || high > kMaxBytes || 54 + BmpRowStride(wide) * high > kMaxBytes)
    return {};
  const int out_w = static_cast<int>(wide), out_h = static_cast<int>(high);
  if (whole_screen && WaylandSession()) return CaptureThroughDesktop(out_w, out_h);
  // Only what lies on the screen can be read; the rest stays black.
  ScreenImage screen;
  Rect part;
  if (!ReadSource(source, screen, &part)) return {};
  return ScreenToBmp(screen.image, part, source, out_w, out_h);
}

void ReleaseCaptureMemory() {
  DropSegment();
}

}  // namespace gs

namespace gs {

bool DesktopShowsThrough() {
  return g_desktop_through;
}

OwnedByteBlock RecaptureForFollowedMonitor() {
  if (!x::IsOpen() || !WaylandSession()) return {};
  const Rect monitor = PrimaryMonitor();
  if (g_desktop_through) return CaptureOwnWindow(monitor.width, monitor.height);
  return RecropLastPortalCapture(monitor, monitor.width, monitor.height);
}

bool GrabScreen(Image& out) {
  if (!x::IsOpen()) return false;
  XWindowAttributes root{};
  XGetWindowAttributes(x::Dpy(), x::Root(), &root);
  ScreenImage screen;
  if (root.width <= 0 || root.height <= 0 || !ReadRoot(0, 0, root.width, root.height, screen))
    return false;
  if (!ScreenPixelsAreRgb32(screen.image)) {
    out = ImageFromScreen(screen.image, root.width, root.height);
    return true;
  }
  out.width = root.width;
  out.height = root.height;
  out.pixels.resize(static_cast<size_t>(root.width) * root.height);
  for (int y = 0; y < root.height; ++y) {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(
        screen.image->data + static_cast<int64_t>(y) * screen.image->bytes_per_line);
    uint32_t* row = &out.pixels[static_cast<size_t>(y) * root.width];
    for (int x = 0; x < root.width; ++x) row[x] = in[x] & 0xFFFFFF;
  }
  return true;
}

}  // namespace gs
