/*
 * Picture buttons are X child windows. The picture is decoded and rendered once when the button is
 * created, then drawn into a button-sized pixmap that becomes the window's background, so the
 * server repaints the button by itself. With a picture, a mask keyed on the design's transparent
 * colour sets both the visible outline and the input region, so pointer events land only inside
 * the shape. Without a picture, both shapes are reset to the full rectangle. A resize rebuilds the
 * face and the shape from the stored image.
 */
#include "stage/picture_button.h"

#include <X11/extensions/shape.h>

#include <algorithm>

#include "media/picture_render.h"
#include "stage/x_connection.h"
#include "stage/ximage.h"

namespace gs {
namespace {

// The face is kept server-side as the window's background, so the server
// paints the button itself on every exposure, hover and press alike.
void BuildFaceAndShape(Control* control) {
  Display* display = x::Dpy();
  ButtonState& state = *control->button;
  // The live size is used, so a rebuild after SetLiveGeometry matches the new rectangle.
  int width = std::max(1, control->w.load());
  int height = std::max(1, control->h.load());
  // The previous face is freed before a new one is made, so repeated resizes do not pile up
  // pixmaps.
  if (state.face) XFreePixmap(display, state.face);
  state.face = XCreatePixmap(display, control->xwin, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), static_cast<unsigned>(x::Depth()));
  GC gc = XCreateGC(display, state.face, 0, nullptr);
  XSetForeground(display, gc, x::PixelForRgb(0x000000));
  XFillRectangle(display, state.face, gc, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  if (state.picture) {
    // The copy is cropped to the smaller of button and image, and image.width is passed as the row
    // stride. For example, a 100x40 button with a 120x30 image copies 100x30, and the rest stays
    // black.
    int w = std::min(width, state.image.width), h = std::min(height, state.image.height);
    std::vector<uint32_t> buffer;
    XImage* image = MakeXImage(state.image.pixels.data(), w, h, state.image.width, buffer);
    if (image) {
      XPutImage(display, state.face, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w),
                static_cast<unsigned>(h));
      DestroyBorrowedImage(image);
    }
    // The mask is built for the full button size, not only the part the picture covers.
    uint32_t key = x::RgbForColourValue(control->design.transparent_colour);
    Pixmap mask = KeyMask(control->xwin, state.image, key, width, height);
    XShapeCombineMask(display, control->xwin, ShapeBounding, 0, 0, mask, ShapeSet);
    XShapeCombineMask(display, control->xwin, ShapeInput, 0, 0, mask, ShapeSet);
    XFreePixmap(display, mask);
  } else {
    // No picture, no shape: the whole rectangle shows black.
    XShapeCombineMask(display, control->xwin, ShapeBounding, 0, 0, None, ShapeSet);
    XShapeCombineMask(display, control->xwin, ShapeInput, 0, 0, None, ShapeSet);
  }
  XFreeGC(display, gc);
  // The background is set only once the face is complete, and XClearWindow makes the server
  // repaint with it straight away.
  XSetWindowBackgroundPixmap(display, control->xwin, state.face);
  XClearWindow(display, control->xwin);
}

}  // namespace

bool CreatePictureButton(Control* control, Window parent) {
  Display* display = x::Dpy();
  auto state = std::make_unique<ButtonState>();
  const ByteBlock* stored = control->design.picture;
  // A missing, empty or undecodable picture leaves `picture` empty, and the button then shows
  // plain black.
  if (stored && stored->length > 0) {
    state->picture = DecodePictureBytes(stored->bytes(), stored->length);
    if (state->picture) state->image = RenderPicture(*state->picture, 0x00FFFFFF);
  }
  control->button = std::move(state);
  XSetWindowAttributes attributes{};
  attributes.event_mask = ButtonPressMask | ButtonReleaseMask | EnterWindowMask | LeaveWindowMask;
  attributes.backing_store = NotUseful;
  attributes.background_pixel = x::PixelForRgb(0x000000);
  control->xwin = XCreateWindow(display, parent, control->design.left, control->design.top,
                                static_cast<unsigned>(std::max(1, control->design.width)),
                                static_cast<unsigned>(std::max(1, control->design.height)), 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWEventMask | CWBackingStore | CWBackPixel, &attributes);
  // When window creation fails, the state stays attached to the control; ReleasePictureButton
  // still frees it.
  if (!control->xwin) return false;
  BuildFaceAndShape(control);
  return true;
}

void ReleasePictureButton(Control* control) {
  // The face pixmap is freed only while the display is open; the state is reset either way.
  if (control->button && control->button->face && x::IsOpen())
    XFreePixmap(x::Dpy(), control->button->face);
  control->button.reset();
}

void PictureButtonResized(Control* control) {
  // Does nothing before the button state and window exist.
  if (control->button && control->xwin) BuildFaceAndShape(control);
}

}  // namespace gs
