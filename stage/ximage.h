// Moving colour images between our pixel format (0x00RRGGBB) and the display.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "media/picture.h"

namespace gs {

// Converts an image region to display pixels into `out` (in the server's own
// packing) and wraps it as an XImage that borrows `out`.
// Free the XImage with DestroyBorrowedImage.
XImage* MakeXImage(const uint32_t* rgb, int width, int height, int stride_pixels,
                   std::vector<uint32_t>& out);
void DestroyBorrowedImage(XImage* image);

// Uploads an image into a new pixmap of the image's size.
Pixmap ImageToPixmap(Drawable on, const Image& image);
// The same for pixels 0xAARRGGBB (alpha premultiplied) whose alpha is kept
// on transparent windows; elsewhere as ImageToPixmap.
Pixmap ImageToPixmapWithAlpha(Drawable on, const Image& image);

// The screen read back: pixels of the root window's visual (`image`, at
// least width x height) as 0x00RRGGBB. Palette displays are looked up in the
// root's colormap once per call.
Image ImageFromScreen(XImage* image, int width, int height);
// Whether the root window's pixels in `image` are 0x00RRGGBB in 32-bit
// little-endian words, so that its rows can be copied byte by byte.
bool ScreenPixelsAreRgb32(const XImage* image);

// A 1-bit mask: set where the pixel differs from `key_rgb`. Null when every
// pixel is the key colour and `all_clear` is reported.
Pixmap KeyMask(Drawable on, const Image& image, uint32_t key_rgb, int width, int height);

}  // namespace gs
