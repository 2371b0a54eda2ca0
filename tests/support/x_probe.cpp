/*
 * Reads state back from an X display for tests: window properties as 32-bit cardinals or as mere
 * presence, root-window pixels as 0xRRGGBB values, and PNG files written from such pixels.
 * XConnection owns a display connection whose loss no longer exits the process. XErrorTrap swaps
 * in handlers that count errors into one shared counter for its lifetime, so each read runs under
 * a trap and drops its result when Failed sees any error. ReadScreenPixel and ReadRootCardinals
 * open a fresh connection to the default display on each call.
 */
#include "tests/support/x_probe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "tests/support/virtual_desktop.h"

namespace gs::test {
namespace {

// One counter shared by every trap and lost-connection handler; a trap resets it when built, so
// nested traps count into the same value.
std::atomic<int> g_trapped_errors{0};

// Returning 0 lets Xlib go on after a protocol error, where the default handler would print and
// exit.
int CountError(Display*, XErrorEvent*) {
  ++g_trapped_errors;
  return 0;
}

// Returning from both leaves the connection dead instead of exiting the
// process (Xlib's default handler exits); further calls on it fail quietly.
int NoteLostConnection(Display*) {
  ++g_trapped_errors;
  return 0;
}
// Set per connection by XConnection; counting here instead of exiting keeps the process alive when
// the server goes away.
void IgnoreLostConnection(Display*, void*) {
  ++g_trapped_errors;
}

// Counts trailing zero bits: 0xFF00 gives 8, and a zero mask gives 0.
int MaskShift(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Scales a masked field to 0..255: with mask 0xF800 a field of 31 gives 31*255/31 = 255 and a
// field of 16 gives 16*255/31 = 131.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  unsigned long value = (pixel & mask) >> MaskShift(mask);
  unsigned long max = mask >> MaskShift(mask);
  return static_cast<uint32_t>(value * 255 / max);
}

}  // namespace

XConnection::XConnection(const char* name) {
  display_ = XOpenDisplay(name);
  if (display_) XSetIOErrorExitHandler(display_, IgnoreLostConnection, nullptr);
}

XConnection::~XConnection() {
  if (!display_) return;
  // Closing syncs with the server, which may be gone by now.
  auto previous_io = XSetIOErrorHandler(NoteLostConnection);
  XCloseDisplay(display_);
  XSetIOErrorHandler(previous_io);
}

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
  previous_ = XSetErrorHandler(CountError);
  previous_io_ = XSetIOErrorHandler(NoteLostConnection);
  // Earlier requests' errors arrive during this sync and are then zeroed, so they are not blamed
  // on this trap.
  XSync(display_, False);
  g_trapped_errors = 0;
}

XErrorTrap::~XErrorTrap() {
  // Syncing first makes errors from requests made under the trap reach CountError before the
  // previous handlers come back.
  XSync(display_, False);
  XSetErrorHandler(previous_);
  XSetIOErrorHandler(previous_io_);
}

bool XErrorTrap::Failed() {
  // Waits until every request sent so far has been answered, so the count covers them all.
  XSync(display_, False);
  return g_trapped_errors != 0;
}

std::vector<long> ReadCardinals(Display* display, Window window, const char* property) {
  std::vector<long> values;
  XErrorTrap trap(display);
  // Passing True creates no atom: a name the server never interned cannot be set on any window, so
  // the result is empty.
  Atom atom = XInternAtom(display, property, True);
  if (atom == None) return values;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    // For format 32 Xlib returns each item as a C long even where long is 64 bits, so `count`
    // longs are copied; at most 1024 items are asked for.
    const long* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  if (data) XFree(data);
  if (trap.Failed()) values.clear();
  return values;
}

bool HasProperty(Display* display, Window window, const char* property) {
  XErrorTrap trap(display);
  Atom atom = XInternAtom(display, property, True);
  if (atom == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A zero length asks only for the type; None means the window lacks the property.
  bool found = XGetWindowProperty(display, window, atom, 0, 0, False, AnyPropertyType, &type,
                                  &format, &count, &after, &data) == Success &&
               type != None;
  if (data) XFree(data);
  return found && !trap.Failed();
}

std::vector<uint32_t> ReadRootPixels(Display* display, int x, int y, int width, int height) {
  std::vector<uint32_t> pixels;
  int screen = DefaultScreen(display);
  // The rectangle must lie on the screen: on a 1920-wide screen x = 1919 with width 2 gives 1921
  // and is refused.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > DisplayWidth(display, screen) ||
      y + height > DisplayHeight(display, screen)) {
    return pixels;
  }
  XErrorTrap trap(display);
  XImage* image =
      XGetImage(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image || trap.Failed()) {
    if (image) XDestroyImage(image);
    return pixels;
  }
  pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  // A palette display: the pixel values name entries of the default colour map.
  Visual* visual = DefaultVisual(display, screen);
  std::vector<XColor> palette;
  // Without TrueColor or DirectColor, pixel values are indices, so the whole colour map is looked
  // up once per call.
  if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
    palette.resize(static_cast<size_t>(visual->map_entries));
    for (size_t i = 0; i < palette.size(); ++i) palette[i].pixel = i;
    XQueryColors(display, DefaultColormap(display, screen), palette.data(),
                 static_cast<int>(palette.size()));
  }
  // The common 24-bit layout is copied straight from the image rows; every other layout goes
  // through XGetPixel.
  const bool direct32 = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                        image->blue_mask == 0xFF;
  for (int row = 0; row < height; ++row) {
    uint32_t* out = pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    if (direct32) {
      const auto* in = reinterpret_cast<const uint32_t*>(image->data + static_cast<long>(row) *
                                                                           image->bytes_per_line);
      for (int col = 0; col < width; ++col) out[col] = in[col] & 0xFFFFFF;
    } else if (!palette.empty()) {
      for (int col = 0; col < width; ++col) {
        // Out-of-range pixel values are clamped to the last palette entry.
        const XColor& c = palette[std::min<size_t>(XGetPixel(image, col, row), palette.size() - 1)];
        // XColor channels are 16-bit; the high byte is kept, so 0xC8C8 becomes 0xC8.
        out[col] = static_cast<uint32_t>(c.red >> 8) << 16 |
                   static_cast<uint32_t>(c.green >> 8) << 8 | (c.blue >> 8);
      }
    } else {
      for (int col = 0; col < width; ++col) {
        unsigned long p = XGetPixel(image, col, row);
        out[col] = (Channel(p, image->red_mask) << 16) | (Channel(p, image->green_mask) << 8) |
                   Channel(p, image->blue_mask);
      }
    }
  }
  XDestroyImage(image);
  return pixels;
}

bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height) {
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "wb"), fclose);
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  // libpng jumps back here on any error after this point; the file is closed by its unique_ptr.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  // Level 1 trades file size for speed.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint32_t* in = pixels.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      // 0xC81E6E is written as the bytes C8, 1E, 6E in red, green, blue order.
      row[x * 3] = static_cast<png_byte>(in[x] >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(in[x] >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(in[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

int64_t ReadScreenPixel(int x, int y) {
  XConnection connection(nullptr);
  // -1 on no connection or an off-screen point; otherwise 0..0xFFFFFF.
  if (!connection.get()) return -1;
  std::vector<uint32_t> pixel = ReadRootPixels(connection.get(), x, y, 1, 1);
  return pixel.empty() ? -1 : static_cast<int64_t>(pixel[0]);
}

std::vector<long> ReadRootCardinals(const std::string& property) {
  XConnection connection(nullptr);
  if (!connection.get()) return {};
  return ReadCardinals(connection.get(), DefaultRootWindow(connection.get()), property.c_str());
}

}  // namespace gs::test
