// RenderPicture: a decoded picture as 0x00RRGGBB pixels.
#include "media/picture_render.h"

#include <algorithm>

namespace gs {
namespace {

// Packs channels as 0x00RRGGBB, the order every renderer here writes. Inputs must already be
// 0..255, or they spill into the neighbouring channel.
inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return (r << 16) | (g << 8) | b;
}

// Alpha blend of one channel onto the background, rounded to nearest.
inline uint32_t Blend(uint32_t c, uint32_t background, uint32_t alpha) {
  // Example: c 255 over background 0 at alpha 128 gives (32640 + 0 + 127) / 255 = 128. Alpha 0
  // returns the background exactly, since the added 127 falls away in the division.
  return (alpha * c + (255 - alpha) * background + 127) / 255;
}

// R, G, B, A rows with `stride` bytes each, over a background colour given as
// 0x00BBGGRR.
void RenderRgba(const std::vector<uint8_t>& rgba, int32_t stride, uint32_t background,
                Image& image) {
  // The background arrives red-lowest (0x00BBGGRR), the reverse of the output, so its channels are
  // split here and repacked through Rgb.
  const uint32_t bg_r = background & 0xFF;
  const uint32_t bg_g = (background >> 8) & 0xFF;
  const uint32_t bg_b = (background >> 16) & 0xFF;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* p = rgba.data() + int64_t{y} * stride;
    uint32_t* out = image.pixels.data() + int64_t{y} * image.width;
    for (int32_t x = 0; x < image.width; ++x, p += 4) {
      const uint32_t a = p[3];
      // Fully opaque pixels copy straight through, skipping the rounding in Blend.
      out[x] = a == 255 ? Rgb(p[0], p[1], p[2])
                        : Rgb(Blend(p[0], bg_r, a), Blend(p[1], bg_g, a), Blend(p[2], bg_b, a));
    }
  }
}

// True when `bytes` holds `height` rows of `stride` bytes that each cover
// `row_bytes`.
bool Holds(const std::vector<uint8_t>& bytes, int32_t stride, int64_t row_bytes, int32_t height) {
  // The last row needs only `row_bytes`, not a whole stride. Example: stride 12, row_bytes 10 and
  // height 3 need 12 * 2 + 10 = 34 bytes. Callers pass a positive height.
  return stride >= row_bytes &&
         static_cast<int64_t>(bytes.size()) >= int64_t{stride} * (height - 1) + row_bytes;
}

}  // namespace

// A picture whose buffers do not match its size (one not made by the
// decoder) renders as an empty image.
Image RenderPicture(const Picture& picture, uint32_t background) {
  Image image;
  if (picture.width <= 0 || picture.height <= 0) return image;
  const int64_t w = picture.width;
  const int32_t h = picture.height;
  const std::vector<uint8_t>& px = picture.pixels;
  const int32_t stride = picture.stride;
  // Each kind's row width is checked before any image memory is taken: three bytes per pixel for
  // JPEG and BMP, one byte per pixel for GIF and PCX, and four for PNG and icons.
  switch (picture.kind) {
    case PictureKind::kJpeg:
    case PictureKind::kBmp:
      if (!Holds(px, stride, w * 3, h)) return image;
      break;
    case PictureKind::kGif:
    case PictureKind::kPcx8:
    case PictureKind::kPcx1:
      if (!Holds(px, stride, w, h)) return image;
      break;
    case PictureKind::kPng:
      if (!Holds(px, stride, w * 4, h)) return image;
      break;
    case PictureKind::kIcon:
    case PictureKind::kCursor:
      // Icons and cursors keep their RGBA in `icon`, not `pixels`, but share `stride`.
      if (!Holds(picture.icon, stride, w * 4, h)) return image;
      break;
    case PictureKind::kNone:
    default:
      return image;
  }
  image.width = picture.width;
  image.height = h;
  // `w` is 64-bit, so the pixel count is not computed in 32 bits.
  image.pixels.resize(w * h);
  switch (picture.kind) {
    case PictureKind::kJpeg:
    case PictureKind::kBmp:
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = px.data() + int64_t{y} * stride;
        uint32_t* out = image.pixels.data() + y * w;
        for (int64_t x = 0; x < w; ++x, p += 3) out[x] = Rgb(p[0], p[1], p[2]);
      }
      break;
    case PictureKind::kGif:
    case PictureKind::kPcx8:
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = px.data() + int64_t{y} * stride;
        uint32_t* out = image.pixels.data() + y * w;
        // Each byte indexes the palette, and the palette entry's top byte is masked off.
        for (int64_t x = 0; x < w; ++x) out[x] = picture.palette[p[x]] & 0xFFFFFF;
      }
      break;
    case PictureKind::kPcx1:
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = px.data() + int64_t{y} * stride;
        uint32_t* out = image.pixels.data() + y * w;
        // Any nonzero byte is white; zero is black.
        for (int64_t x = 0; x < w; ++x) out[x] = p[x] ? 0xFFFFFF : 0x000000;
      }
      break;
    case PictureKind::kPng:
      RenderRgba(px, stride, background, image);
      break;
    case PictureKind::kIcon:
    case PictureKind::kCursor:
      RenderRgba(picture.icon, stride, background, image);
      break;
    case PictureKind::kNone:
      break;
  }
  return image;
}

}  // namespace gs

namespace gs {

Image RenderPicturePremultiplied(const Picture& picture) {
  if (picture.kind != PictureKind::kPng) {
    // Every non-PNG kind, icons and cursors included, is flattened over white and then marked
    // fully opaque.
    Image image = RenderPicture(picture, 0x00FFFFFF);
    for (uint32_t& pixel : image.pixels) pixel |= 0xFF000000u;
    return image;
  }
  Image image;
  const int64_t w = picture.width;
  const int32_t h = picture.height;
  if (w <= 0 || h <= 0 || !Holds(picture.pixels, picture.stride, w * 4, h)) return image;
  image.width = picture.width;
  image.height = h;
  image.pixels.resize(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = picture.pixels.data() + int64_t{y} * picture.stride;
    uint32_t* out = image.pixels.data() + int64_t{y} * w;
    for (int64_t x = 0; x < w; ++x, p += 4) {
      const uint32_t a = p[3];
      // Example: red 200 at alpha 128 stores (25600 + 127) / 255 = 100, with 0x80 in the top byte.
      out[x] =
          a << 24 | Rgb((p[0] * a + 127) / 255, (p[1] * a + 127) / 255, (p[2] * a + 127) / 255);
    }
  }
  return image;
}

}  // namespace gs
