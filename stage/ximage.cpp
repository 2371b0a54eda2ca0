// Moving colour images between our pixel format (0x00RRGGBB) and the
// display, both ways: up as images and pixmaps, back from screen reads.
#include "stage/ximage.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "stage/display_colours.h"
#include "stage/x_connection.h"

namespace gs {

// Picks one of four ways. Contiguous 32-bit RGB pixels are lent as they are and `out` is
// untouched, so `rgb` must outlive the image. Transparent windows and strided 32-bit rows are
// copied into `out`. Every other depth is packed into `out` pixel by pixel. In each case the
// XImage points at caller memory and must be freed with DestroyBorrowedImage.
XImage* MakeXImage(const uint32_t* rgb, int width, int height, int stride_pixels,
                   std::vector<uint32_t>& out) {
  Display* display = x::Dpy();
  if (DisplayIsRgb32() && stride_pixels == width) {
    // Our pixels already are the display's: lend them as they are, no copy.
    return XCreateImage(display, x::DefaultVisualPtr(), static_cast<unsigned>(x::Depth()), ZPixmap,
                        0, reinterpret_cast<char*>(const_cast<uint32_t*>(rgb)),
                        static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
  }
  if (DisplayIsArgb32()) {
    // Transparent windows: the same pixels, made opaque.
    out.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      const uint32_t* in = rgb + static_cast<size_t>(y) * stride_pixels;
      uint32_t* row = &out[static_cast<size_t>(y) * width];
      for (int x = 0; x < width; ++x) row[x] = in[x] | 0xFF000000u;
    }
    return XCreateImage(display, x::DefaultVisualPtr(), 32, ZPixmap, 0,
                        reinterpret_cast<char*>(out.data()), static_cast<unsigned>(width),
                        static_cast<unsigned>(height), 32, width * 4);
  }
  if (DisplayIsRgb32()) {
    out.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
      std::memcpy(&out[static_cast<size_t>(y) * width],
                  rgb + static_cast<size_t>(y) * stride_pixels, static_cast<size_t>(width) * 4);
    return XCreateImage(display, x::DefaultVisualPtr(), static_cast<unsigned>(x::Depth()), ZPixmap,
                        0, reinterpret_cast<char*>(out.data()), static_cast<unsigned>(width),
                        static_cast<unsigned>(height), 32, width * 4);
  }
  // Other depths: the image in the server's own packing, converted through
  // the display's colour tables (no round trip per pixel).
  XImage* image =
      XCreateImage(display, x::DefaultVisualPtr(), static_cast<unsigned>(x::Depth()), ZPixmap, 0,
                   nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (!image) return nullptr;
  // A bytes_per_line of 0 above let Xlib compute the padded row length. The buffer is that length
  // times the rows, in 32-bit words rounded up: 1284 bytes a row over 3 rows gives 963 words.
  const size_t words = (static_cast<size_t>(image->bytes_per_line) * height + 3) / 4;
  out.assign(words, 0);
  image->data = reinterpret_cast<char*>(out.data());
  // The 8- and 16-bit fast paths write straight into the row only when the image's byte order is
  // the host's little-endian one. Anything else goes through XPutPixel, which packs each pixel as
  // the image describes.
  const bool native = image->byte_order == LSBFirst && std::endian::native == std::endian::little;
  for (int y = 0; y < height; ++y) {
    const uint32_t* in = rgb + static_cast<size_t>(y) * stride_pixels;
    char* row = image->data + static_cast<size_t>(y) * image->bytes_per_line;
    if (native && image->bits_per_pixel == 8) {
      for (int x = 0; x < width; ++x) row[x] = static_cast<char>(DisplayPixel(in[x]));
    } else if (native && image->bits_per_pixel == 16) {
      for (int x = 0; x < width; ++x) {
        const uint16_t value = static_cast<uint16_t>(DisplayPixel(in[x]));
        std::memcpy(row + x * 2, &value, 2);
      }
    } else {
      for (int x = 0; x < width; ++x) XPutPixel(image, x, y, DisplayPixel(in[x]));
    }
  }
  return image;
}

// XDestroyImage would also free the data, so the borrowed pointer is dropped first. A null image
// is allowed.
void DestroyBorrowedImage(XImage* image) {
  if (!image) return;
  image->data = nullptr;  // the pixels belong to the caller's buffer
  XDestroyImage(image);
}

namespace {

// A pixmap of the image's size and `depth`, filled band by band (to keep the
// request size small) with the images `make_band(first_row, rows, buffer)` makes.
template <typename MakeBand>
Pixmap UploadInBands(Drawable on, const Image& image, unsigned depth, MakeBand make_band) {
  Display* display = x::Dpy();
  // An X pixmap cannot be 0 wide or high, so an empty image gets a 1x1 pixmap that is returned
  // unfilled.
  int w = std::max(1, image.width), h = std::max(1, image.height);
  Pixmap pixmap =
      XCreatePixmap(display, on, static_cast<unsigned>(w), static_cast<unsigned>(h), depth);
  if (image.width <= 0 || image.height <= 0) return pixmap;
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  std::vector<uint32_t> buffer;
  // Each band holds about 2^20 pixels. At width 1920 that is 546 rows, so a 1080-row image goes up
  // as rows 0 to 545 and then the remaining 534.
  const int band = std::max(1, (1 << 20) / std::max(1, image.width));
  for (int y = 0; y < image.height; y += band) {
    int rows = std::min(band, image.height - y);
    // The one buffer is reused by every band. A null band image leaves those rows of the pixmap
    // unfilled.
    XImage* ximage = make_band(y, rows, buffer);
    if (ximage) {
      XPutImage(display, pixmap, gc, ximage, 0, 0, 0, y, static_cast<unsigned>(image.width),
                static_cast<unsigned>(rows));
      DestroyBorrowedImage(ximage);
    }
  }
  XFreeGC(display, gc);
  return pixmap;
}

}  // namespace

// Each band starts y rows into the pixels, with a row stride equal to the image width.
Pixmap ImageToPixmap(Drawable on, const Image& image) {
  return UploadInBands(on, image, static_cast<unsigned>(x::Depth()),
                       [&](int y, int rows, std::vector<uint32_t>& buffer) {
                         return MakeXImage(
                             image.pixels.data() + static_cast<size_t>(y) * image.width,
                             image.width, rows, image.width, buffer);
                       });
}

Pixmap ImageToPixmapWithAlpha(Drawable on, const Image& image) {
  if (!DisplayIsArgb32()) return ImageToPixmap(on, image);
  // The pixels already are the window's, alpha included: lent as they are.
  return UploadInBands(on, image, 32, [&](int y, int rows, std::vector<uint32_t>&) {
    return XCreateImage(x::Dpy(), x::DefaultVisualPtr(), 32, ZPixmap, 0,
                        reinterpret_cast<char*>(const_cast<uint32_t*>(image.pixels.data()) +
                                                static_cast<size_t>(y) * image.width),
                        static_cast<unsigned>(image.width), static_cast<unsigned>(rows), 32,
                        image.width * 4);
  });
}

Image ImageFromScreen(XImage* image, int width, int height) {
  Image out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * height);
  Visual* visual = x::RootVisual();
  // Palette visuals read the whole root colormap in one XQueryColors call and then look each pixel
  // up. True and direct colour take the channels from the visual's masks.
  const bool palette = visual->c_class != TrueColor && visual->c_class != DirectColor;
  std::vector<uint32_t> colours;  // palette entry to 0x00RRGGBB
  if (palette) {
    // At least one entry, so that colours.size() - 1 below cannot wrap around.
    std::vector<XColor> entries(static_cast<size_t>(std::max(1, visual->map_entries)));
    for (size_t i = 0; i < entries.size(); ++i) entries[i].pixel = static_cast<unsigned long>(i);
    XQueryColors(x::Dpy(), x::RootColormap(), entries.data(), static_cast<int>(entries.size()));
    for (const XColor& c : entries)
      colours.push_back(static_cast<uint32_t>((c.red >> 8) << 16 | (c.green >> 8) << 8 |
                                              (c.blue >> 8)));
  }
  const PixelChannels channels = PixelChannels::Of(visual);
  for (int y = 0; y < height; ++y) {
    uint32_t* row = &out.pixels[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // A pixel past the end of the table takes the last entry.
      row[x] = palette ? colours[std::min<size_t>(pixel, colours.size() - 1)]
                       : channels.Rgb(pixel);
    }
  }
  return out;
}

bool ScreenPixelsAreRgb32(const XImage* image) {
  const Visual* visual = x::RootVisual();
  // Both the image layout and the root visual's masks must match for the bytes to be 0x00RRGGBB in
  // place.
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
         visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

// Builds XBM data of (w + 7) / 8 bytes a row: 2 bytes for w 10. Bits stay clear outside the image
// and where a pixel equals the key, and are set elsewhere, so pixel 10 of a row sets bit 2 of byte
// 1.
Pixmap KeyMask(Drawable on, const Image& image, uint32_t key_rgb, int width, int height) {
  Display* display = x::Dpy();
  int w = std::max(1, width), h = std::max(1, height);
  int bytes_per_line = (w + 7) / 8;
  std::vector<char> bits(static_cast<size_t>(bytes_per_line) * h, 0);
  const int rows = std::min(h, image.height), cols = std::min(w, image.width);
  // The key is compared in the colours the display shows: on a 16-bit
  // display a near-white that shows as white is the white key too.
  const bool exact = DisplayIsRgb32();
  if (!exact) key_rgb = ShownColour(key_rgb);
  std::vector<uint32_t> shown;
  for (int y = 0; y < rows; ++y) {
    const uint32_t* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
    // Each row is converted into `shown`, which is reused for every row, so the comparison below
    // reads converted colours.
    if (!exact) {
      shown.assign(row, row + cols);
      for (uint32_t& pixel : shown) pixel = ShownColour(pixel);
      row = shown.data();
    }
    unsigned char* out =
        reinterpret_cast<unsigned char*>(bits.data()) + static_cast<size_t>(y) * bytes_per_line;
    // Eight pixels to a byte, first pixel in the lowest bit.
    for (int x = 0; x < cols; ++x)
      if ((row[x] & 0xFFFFFF) != key_rgb) out[x >> 3] |= static_cast<unsigned char>(1 << (x & 7));
  }
  return XCreateBitmapFromData(display, on, bits.data(), static_cast<unsigned>(w),
                               static_cast<unsigned>(h));
}

}  // namespace gs
