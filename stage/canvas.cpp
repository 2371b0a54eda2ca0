// The canvas: background painting, clearing and settings.
#include "stage/canvas.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>

#include "media/image_scale.h"
#include "media/picture_render.h"
#include "stage/event_loop.h"
#include "stage/fatal_stop.h"
#include "stage/window_loader.h"
#include "stage/x_connection.h"
#include "stage/ximage.h"

namespace gs {
namespace {

// The pixmap is freed only while the X connection is open. The bytes stay, and clearing `decoded`
// and `prepared` makes the next CanvasPrepareBackground decode them again.
void DropPicture(CanvasState& state) {
  if (state.picture_pixmap && x::IsOpen()) XFreePixmap(x::Dpy(), state.picture_pixmap);
  state.picture_pixmap = 0;
  state.decoded.reset();
  state.prepared = false;
}

// Decodes the bytes when nothing has been decoded yet; bytes that do not
// decode are discarded.
void EnsureDecoded(Control* control) {
  CanvasState& state = *control->canvas;
  // Nothing is done when a picture is already decoded or there are no bytes. A failed decode drops
  // the bytes, so it is not tried again on every repaint.
  if (state.decoded || !state.bytes) return;
  state.decoded = DecodePictureBytes(state.bytes->bytes(), state.bytes->length);
  if (!state.decoded) {
    state.bytes.reset();
    return;
  }
  // On transparent windows a picture's own transparency shows the desktop.
  const bool with_alpha = x::TransparentWindows() && state.decoded->kind == PictureKind::kPng;
  Image image = with_alpha ? RenderPicturePremultiplied(*state.decoded)
                           : RenderPicture(*state.decoded, 0x00FFFFFF);
  state.picture_width = image.width;
  state.picture_height = image.height;
  state.picture_pixmap = with_alpha ? ImageToPixmapWithAlpha(control->xwin, image)
                                    : ImageToPixmap(control->xwin, image);
}

// Draws the picture of display modes 0 and 2 over the rectangle.
void PaintPlacedPicture(Control* control, int rx, int ry, int rw, int rh) {
  CanvasState& state = *control->canvas;
  // Mode 1 is tiled by the server through the window background pixmap, so only modes 0 and 2 are
  // painted here.
  if (!state.picture_pixmap || state.display_mode == 1) return;
  Display* display = x::Dpy();
  XRectangle clip{static_cast<short>(rx), static_cast<short>(ry), static_cast<unsigned short>(rw),
                  static_cast<unsigned short>(rh)};
  // The clip limits copying to the asked rectangle, so one exposed strip does not repaint the
  // whole picture.
  XSetClipRectangles(display, state.gc, 0, 0, &clip, 1, Unsorted);
  XSetFunction(display, state.gc, GXcopy);
  int cw = control->w.load(), ch = control->h.load();
  // In mode 0 the picture is drawn at its own size from the top-left corner, and whatever lies
  // past the window is cut off.
  if (state.display_mode == 0) {
    XCopyArea(display, state.picture_pixmap, control->xwin, state.gc, 0, 0,
              static_cast<unsigned>(state.picture_width),
              static_cast<unsigned>(state.picture_height), 0, 0);
  } else {
    // In mode 2 the picture is only ever shrunk to fit, keeping its aspect, then centred. A
    // 1000x500 picture on an 800x600 canvas gets factor min(0.8, 1.2) = 0.8, so it is 800x400 at
    // (0, 100).
    double factor = 1.0;
    if (state.picture_width > cw || state.picture_height > ch)
      factor = std::min(static_cast<double>(cw) / state.picture_width,
                        static_cast<double>(ch) / state.picture_height);
    int w = std::max(1, static_cast<int>(state.picture_width * factor));
    int h = std::max(1, static_cast<int>(state.picture_height * factor));
    int px = (cw - w) / 2, py = (ch - h) / 2;
    if (factor == 1.0) {
      XCopyArea(display, state.picture_pixmap, control->xwin, state.gc, 0, 0,
                static_cast<unsigned>(w), static_cast<unsigned>(h), px, py);
    } else {
      // A shrunk picture is rendered over white and rescaled on every paint, without alpha,
      // instead of using the pixmap.
      Image source = RenderPicture(*state.decoded, 0x00FFFFFF);
      Image scaled = ScaleImageSmooth(source, w, h);
      std::vector<uint32_t> buffer;
      XImage* image = MakeXImage(scaled.pixels.data(), w, h, w, buffer);
      if (image) {
        XPutImage(display, control->xwin, state.gc, image, 0, 0, px, py, static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
        DestroyBorrowedImage(image);
      }
    }
  }
  // The clip is removed because the same GC serves later drawing.
  XSetClipMask(display, state.gc, None);
}

// Paints the background over a rectangle of the canvas, cut to the canvas
// first (window coordinates are 16-bit on the wire and would wrap round).
void PaintBackground(Control* control, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  // The rectangle is clamped to the canvas before the int and 16-bit casts. A left of -70000
  // becomes 0 instead of wrapping round.
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, control->w.load());
  bottom = std::min<int64_t>(bottom, control->h.load());
  if (!control->xwin || right <= left || bottom <= top) return;
  const int rx = static_cast<int>(left), ry = static_cast<int>(top);
  const int rw = static_cast<int>(right - left), rh = static_cast<int>(bottom - top);
  // The background is prepared first, so XClearArea fills with the current colour or tile.
  CanvasPrepareBackground(control);
  Display* display = x::Dpy();
  // With exposures False no Expose event follows, so the placed picture is painted directly
  // afterwards.
  XClearArea(display, control->xwin, rx, ry, static_cast<unsigned>(rw), static_cast<unsigned>(rh),
             False);
  PaintPlacedPicture(control, rx, ry, rw, rh);
  XFlush(display);
}

}  // namespace

// The window keeps no contents: backing store is NotUseful and gravity is ForgetGravity. Graphics
// exposures are turned off on the GC, so copies send no exposure events back.
bool CreateCanvas(Control* control, Window parent) {
  Display* display = x::Dpy();
  auto state = std::make_unique<CanvasState>();
  state->display_mode = control->design.display_mode;
  state->back_colour = control->design.back_colour;
  state->text_colour = control->design.text_colour;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = x::PixelForColourValue(state->back_colour);
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask;
  attributes.backing_store = NotUseful;
  attributes.bit_gravity = ForgetGravity;
  control->xwin = XCreateWindow(
      display, parent, control->design.left, control->design.top,
      static_cast<unsigned>(std::max(1, control->design.width)),
      static_cast<unsigned>(std::max(1, control->design.height)), 0, CopyFromParent, InputOutput,
      CopyFromParent, CWBackPixel | CWEventMask | CWBackingStore | CWBitGravity, &attributes);
  // If the window cannot be made, the state is dropped and control->canvas stays empty.
  if (!control->xwin) return false;
  state->gc = XCreateGC(display, control->xwin, 0, nullptr);
  XSetGraphicsExposures(display, state->gc, False);
  control->canvas = std::move(state);
  return true;
}

void ReleaseCanvas(Control* control) {
  if (!control->canvas) return;
  DropPicture(*control->canvas);
  if (control->canvas->gc && x::IsOpen()) XFreeGC(x::Dpy(), control->canvas->gc);
  control->canvas.reset();
}

// The `prepared` flag saves setting the window background on every repaint. DropPicture and the
// display-mode and colour setters reset it.
void CanvasPrepareBackground(Control* control) {
  CanvasState& state = *control->canvas;
  if (state.prepared) return;
  EnsureDecoded(control);
  Display* display = x::Dpy();
  if (state.picture_pixmap && state.display_mode == 1) {
    // Tiles from the window's own top-left corner, painted by the server.
    XSetWindowBackgroundPixmap(display, control->xwin, state.picture_pixmap);
  } else {
    XSetWindowBackground(display, control->xwin, x::PixelForColourValue(state.back_colour));
  }
  state.prepared = true;
}

void CanvasRepaintAll(Control* control) {
  PaintBackground(control, 0, 0, control->w.load(), control->h.load());
}

// Only modes 0 and 2 need work here, because the server has already filled the area with the
// colour or tile.
void CanvasOnExpose(Control* control, int ex, int ey, int ew, int eh) {
  // The server has already painted the window background there.
  PaintPlacedPicture(control, ex, ey, ew, eh);
}

void CanvasResized(Control* control) {
  RequestRepaint(control->id);
}

// The bytes are copied, so the caller's block may go away. A null or empty block leaves the canvas
// with no picture.
void CanvasSetBackgroundBytes(Control* control, const ByteBlock* bytes) {
  CanvasState& state = *control->canvas;
  DropPicture(state);
  state.bytes.reset();
  if (bytes && bytes->length > 0) state.bytes = CopyToByteBlock(bytes->bytes(), bytes->length);
  // Shown at the next repaint or clear, not now.
  RequestRepaint(control->id);
}

void CanvasSetTextColour(Control* control, uint32_t colour) {
  control->canvas->text_colour = colour;
}

void CanvasSetDisplayMode(Control* control, int32_t mode) {
  control->canvas->display_mode = mode;
  control->canvas->prepared = false;
  RequestRepaint(control->id);
}

void CanvasSetBackColour(Control* control, uint32_t colour) {
  control->canvas->back_colour = colour;
  control->canvas->prepared = false;
  RequestRepaint(control->id);
}

// A missing window and a missing, dead or non-canvas control all stop the program with the same
// message and code 0.
Control* ResolveCanvas(ControlRef ref) {
  if (!LoadedWindow(ref.window_id)) RuntimeErrorStop(0, "指定窗口或窗口组件不存在或尚未载入");
  Control* control = FindControl(ref.control_id);
  if (!control || !control->live.load() || control->kind != ControlKind::kCanvas ||
      !control->canvas)
    RuntimeErrorStop(0, "指定窗口或窗口组件不存在或尚未载入");
  return control;
}

// Width and height count from left and top, and any value left out covers the whole canvas. Left
// 10 with width 20 gives right = 30, with top 0 and bottom = canvas height.
void ClearCanvas(ControlRef ref, std::optional<int32_t> left, std::optional<int32_t> top,
                 std::optional<int32_t> width, std::optional<int32_t> height) {
  Control* control = ResolveCanvas(ref);
  int64_t l = 0, t = 0, r = control->w.load(), b = control->h.load();
  if (left) l = *left;
  if (top) t = *top;
  if (width) r = l + *width;
  if (height) b = t + *height;
  PaintBackground(control, l, t, r, b);
  // The text position is set to the asked corner even when that corner lies off the canvas and
  // nothing was cleared.
  control->canvas->text_x = static_cast<int32_t>(l);
  control->canvas->text_y = static_cast<int32_t>(t);
}

}  // namespace gs
