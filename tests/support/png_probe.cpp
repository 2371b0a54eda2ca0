// PNG reading for tests through libpng's simplified interface.
#include "tests/support/png_probe.h"

#include <png.h>

#include <fstream>
#include <iterator>

namespace gs::test {

// Returns nullopt for empty input, a bad header, zero or over-16384 dimensions, or a failed
// decode. Any source format is converted to packed 8-bit RGB (row stride 0 means tightly packed
// rows), three bytes per pixel.
std::optional<PngPixels> DecodePng(const std::vector<uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (bytes.empty() || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return std::nullopt;
  }
  // Screens are far below this; a larger header is not worth the memory.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  PngPixels out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    // Example: bytes 0x12, 0x34, 0x56 become 0x00123456.
    out.pixels[i] = (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
  }
  return out;
}

// An unopenable file gives nullopt; an empty one reaches DecodePng and gives nullopt there.
std::optional<PngPixels> ReadPngFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  return DecodePng(bytes);
}

}  // namespace gs::test
