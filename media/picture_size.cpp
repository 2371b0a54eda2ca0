// Header fields only: every offset is checked against `length` before it is read.
#include "media/picture_size.h"

#include <cstdlib>
#include <cstring>

#include "media/picture.h"

namespace gs {
namespace {

int64_t Le16(const uint8_t* p) {
  return p[0] | (p[1] << 8);
}
int64_t Be16(const uint8_t* p) {
  return (p[0] << 8) | p[1];
}
int64_t Le32Signed(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}
int64_t Be32(const uint8_t* p) {
  return (int64_t{p[0]} << 24) | (int64_t{p[1]} << 16) | (int64_t{p[2]} << 8) | p[3];
}

ClaimedPictureSize Known(int64_t width, int64_t height) {
  return {true, width, height};
}

// Walks the JPEG markers up to the first start-of-frame (SOF0 ... SOF15
// without DHT, JPG and DAC).
ClaimedPictureSize JpegSize(const uint8_t* data, int64_t length) {
  int64_t at = 2;
  while (at + 4 <= length) {
    if (data[at] != 0xFF) return {};
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const int64_t segment = Be16(data + at + 2);
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > length) return {};
      return Known(Be16(data + at + 7), Be16(data + at + 5));
    }
    if (marker == 0xD9 || marker == 0xDA || segment < 2) return {};
    at += 2 + segment;
  }
  return {};
}

}  // namespace

ClaimedPictureSize ReadClaimedPictureSize(const uint8_t* data, int64_t length) {
  if (data == nullptr) return {};
  switch (static_cast<PictureKind>(DetectPictureFormat(data, length))) {
    case PictureKind::kGif:
      if (length >= 10) return Known(Le16(data + 6), Le16(data + 8));
      break;
    case PictureKind::kBmp:
      if (length >= 26)
        return Known(std::abs(Le32Signed(data + 18)), std::abs(Le32Signed(data + 22)));
      break;
    case PictureKind::kPng:
      if (length >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        return Known(Be32(data + 16), Be32(data + 20));
      }
      break;
    case PictureKind::kPcx8:
    case PictureKind::kPcx1:
      if (length >= 12) {
        return Known(Le16(data + 8) - Le16(data + 4) + 1, Le16(data + 10) - Le16(data + 6) + 1);
      }
      break;
    case PictureKind::kJpeg:
      return JpegSize(data, length);
    default:
      break;
  }
  return {};
}

}  // namespace gs
