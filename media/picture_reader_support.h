// The small helpers the picture readers share: size limits and
// little-endian reads. Each reader takes the whole data (signature included),
// checks every read against `length` and gives null when the data is not a
// picture it can decode.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "media/picture.h"

namespace gs::picture_readers {

// No picture may have more pixels than this: rendered as 32-bit colours they
// fill 256 MiB, and no decoded form takes more.
inline constexpr int64_t kMaxPixels = int64_t{64} << 20;
inline constexpr int64_t kMaxPixelBytes = kMaxPixels * 4;

// True when a picture of width x height is neither empty nor too large.
inline bool SizeFits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPixels && height <= kMaxPixels &&
         width * height <= kMaxPixels;
}

inline uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t Le32Signed(const uint8_t* p) {
  return static_cast<int32_t>(Le32(p));
}

}  // namespace gs::picture_readers
