// The small helpers the picture readers share: size limits (integers are
// read through core/bytes.h). Each reader takes the whole data (signature included),
// checks every read against `length` and gives null when the data is not a
// picture it can decode.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/bytes.h"
#include "media/picture.h"
#include "media/picture_size.h"

namespace gs::picture_readers {

// No picture may have more pixels than this: rendered as 32-bit colours they
// fill 256 MiB, and no decoded form takes more.
inline constexpr int64_t kMaxPixels = int64_t{64} << 20;
inline constexpr int64_t kMaxPixelBytes = kMaxPixels * 4;

// True when a picture of width x height is neither empty nor too large.
inline bool SizeFits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && PixelCount(width, height) <= kMaxPixels;
}

}  // namespace gs::picture_readers
