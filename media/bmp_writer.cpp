#include "media/bmp_writer.h"

#include <cstring>
#include <limits>

namespace gs {
namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int64_t BmpRowStride(int64_t width) {
  return (24 * width + 31) / 32 * 4;
}

OwnedByteBlock NewBmp(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  int64_t stride = BmpRowStride(width);
  if (stride > (std::numeric_limits<int32_t>::max() - 54) / height) return {};
  int64_t size = 54 + stride * height;
  OwnedByteBlock block = MakeByteBlock(size);
  if (!block) return block;
  uint8_t* b = block->bytes();
  std::memset(b, 0, 54);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b + 2, static_cast<uint32_t>(size));
  Put32(b + 10, 54);
  Put32(b + 14, 40);
  Put32(b + 18, static_cast<uint32_t>(width));
  Put32(b + 22, static_cast<uint32_t>(height));
  Put16(b + 26, 1);
  Put16(b + 28, 24);
  Put32(b + 34, static_cast<uint32_t>(stride * height));
  return block;
}

OwnedByteBlock EncodeBmp(const Image& image) {
  OwnedByteBlock bmp = NewBmp(image.width, image.height);
  if (!bmp) return bmp;
  const int64_t stride = BmpRowStride(image.width);
  uint8_t* pixels = bmp->bytes() + 54;
  for (int y = 0; y < image.height; ++y) {
    uint8_t* out = pixels + (image.height - 1 - y) * stride;
    const uint32_t* in = &image.pixels[static_cast<size_t>(y) * image.width];
    for (int x = 0; x < image.width; ++x) {
      out[x * 3] = static_cast<uint8_t>(in[x]);
      out[x * 3 + 1] = static_cast<uint8_t>(in[x] >> 8);
      out[x * 3 + 2] = static_cast<uint8_t>(in[x] >> 16);
    }
    std::memset(out + image.width * 3, 0, static_cast<size_t>(stride - image.width * 3));
  }
  return bmp;
}

}  // namespace gs
