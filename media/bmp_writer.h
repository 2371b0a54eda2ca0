// Writing a colour image as the bytes of a 24-bit BMP file, the form screen
// captures take: bottom row first, rows padded to four bytes, no palette.
#pragma once

#include <cstdint>

#include "core/byte_block.h"
#include "media/picture.h"

namespace gs {

// Bytes per BMP row of a 24-bit picture `width` pixels wide.
int64_t BmpRowStride(int64_t width);

// A BMP of width x height with its headers filled in and its pixel rows (at
// offset 54) left for the caller. Empty when it would not fit a byte value.
OwnedByteBlock NewBmp(int width, int height);

// The whole image as a BMP; empty when it would not fit a byte value.
OwnedByteBlock EncodeBmp(const Image& image);

}  // namespace gs
