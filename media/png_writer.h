// Writing a picture with an alpha channel as PNG bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "media/picture.h"

namespace gs {

// Pixels 0xAARRGGBB with alpha premultiplied, as a PNG (straight alpha, as
// the format has it). Empty when it cannot be made.
std::vector<uint8_t> EncodePremultipliedPng(const Image& image);

}  // namespace gs
