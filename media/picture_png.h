// The PNG reader, through libpng.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/picture.h"

namespace gs::picture_readers {

std::unique_ptr<Picture> ReadPng(const uint8_t* data, int64_t length);

// PNG data decoded to 8-bit R, G, B, A, rows top to bottom without padding.
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;
};
bool DecodePngRgba(const uint8_t* data, int64_t length, RgbaImage& out);

}  // namespace gs::picture_readers
