/*
 * Builds 24-bit BMP files. NewBmp checks the size, allocates the block and writes the 54-byte
 * headers; EncodeBmp then fills the rows from an Image.
 */
#include "media/bmp_writer.h"

#include <cstring>
#include <limits>

#include "core/bytes.h"

namespace gs {
namespace {

}  // namespace

int64_t BmpRowStride(int64_t width) {
  // Rows round up to whole 4-byte words: width 5 gives 15 bytes, and (120 + 31) / 32 * 4 = 16.
  return (24 * width + 31) / 32 * 4;
}

OwnedByteBlock NewBmp(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  int64_t stride = BmpRowStride(width);
  // Dividing rather than multiplying keeps the check itself from overflowing; it holds 54 + stride
  // * height within int32.
  if (stride > (std::numeric_limits<int32_t>::max() - 54) / height) return {};
  int64_t size = 54 + stride * height;
  OwnedByteBlock block = MakeByteBlock(size);
  if (!block) return block;
  uint8_t* b = block->bytes();
  std::memset(b, 0, 54);
  // File header, then the 40-byte information header; the fields left out stay 0.
  ByteWriter header(std::span<uint8_t>(b, 54));
  header.Text("BM");
  header.Le32(static_cast<uint32_t>(size));
  header.Le32(0);  // reserved
  header.Le32(54);  // where the rows start
  // Size of the information header that follows.
  header.Le32(40);
  header.Le32(static_cast<uint32_t>(width));
  // A positive height stores the rows bottom-up.
  header.Le32(static_cast<uint32_t>(height));
  header.Le16(1);  // planes
  header.Le16(24);  // bits per pixel
  header.Le32(0);  // no compression
  // Size of the pixel data.
  header.Le32(static_cast<uint32_t>(stride * height));
  return block;
}

OwnedByteBlock EncodeBmp(const Image& image) {
  OwnedByteBlock bmp = NewBmp(image.width, image.height);
  if (!bmp) return bmp;
  const int64_t stride = BmpRowStride(image.width);
  uint8_t* pixels = bmp->bytes() + 54;
  for (int y = 0; y < image.height; ++y) {
    // Image row 0 goes to the last row in the file.
    uint8_t* out = pixels + (image.height - 1 - y) * stride;
    const uint32_t* in = &image.pixels[static_cast<size_t>(y) * image.width];
    for (int x = 0; x < image.width; ++x) {
      // From a 0xRRGGBB pixel the bytes go out as blue, green, red.
      out[x * 3] = static_cast<uint8_t>(in[x]);
      out[x * 3 + 1] = static_cast<uint8_t>(in[x] >> 8);
      out[x * 3 + 2] = static_cast<uint8_t>(in[x] >> 16);
    }
    // The padding after each row's pixels is zeroed.
    std::memset(out + image.width * 3, 0, static_cast<size_t>(stride - image.width * 3));
  }
  return bmp;
}

}  // namespace gs
