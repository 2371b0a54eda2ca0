/*
 * Undoes the premultiplication into straight RGBA bytes, then encodes them with libpng's
 * simplified write API in two passes: one to learn the size, one to fill a buffer of that size.
 */
#include "media/png_writer.h"

#include <png.h>

#include <cstring>

namespace gs {

std::vector<uint8_t> EncodePremultipliedPng(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return {};
  std::vector<uint8_t> rgba(static_cast<size_t>(image.width) * image.height * 4);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint32_t p = image.pixels[i];
    const uint32_t a = p >> 24;
    auto straight = [a](uint32_t c) {
      // Example: 100 at alpha 128 becomes (25500 + 64) / 128 = 199. Alpha 0 leaves colour 0, and
      // any result is capped at 255.
      return static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, (c * 255 + a / 2) / a));
    };
    rgba[i * 4] = straight((p >> 16) & 0xFF);
    rgba[i * 4 + 1] = straight((p >> 8) & 0xFF);
    rgba[i * 4 + 2] = straight(p & 0xFF);
    rgba[i * 4 + 3] = static_cast<uint8_t>(a);
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  // Trimmed to the size the second write reports.
  bytes.resize(size);
  return bytes;
}

}  // namespace gs
