#include "stage/root_background.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>

#include "media/image_scale.h"
#include "stage/x_connection.h"
#include "stage/ximage.h"

namespace gs {
namespace {

// The part of the picture that, scaled up or down by one factor, covers a
// width x height screen: centred, the overflow cut off.
ScalePart CoverPart(const Image& picture, int width, int height, int* scaled_w, int* scaled_h) {
  double factor = std::max(static_cast<double>(width) / picture.width,
                           static_cast<double>(height) / picture.height);
  *scaled_w = std::max(width, static_cast<int>(std::ceil(picture.width * factor)));
  *scaled_h = std::max(height, static_cast<int>(std::ceil(picture.height * factor)));
  return {(*scaled_w - width) / 2, (*scaled_h - height) / 2, width, height};
}

}  // namespace

bool SetRootBackground(const Image& picture) {
  if (!x::IsOpen() || picture.width <= 0 || picture.height <= 0) return false;
  Display* display = x::Dpy();
  XWindowAttributes root{};
  XGetWindowAttributes(display, x::Root(), &root);
  int scaled_w = 0, scaled_h = 0;
  ScalePart part = CoverPart(picture, root.width, root.height, &scaled_w, &scaled_h);
  Image cover = ScaleImageSmooth(picture, scaled_w, scaled_h, part);
  Pixmap pixmap = ImageToPixmap(x::Root(), cover);
  XSetWindowBackgroundPixmap(display, x::Root(), pixmap);
  XClearWindow(display, x::Root());
  XFreePixmap(display, pixmap);
  XSync(display, False);
  return true;
}

}  // namespace gs
