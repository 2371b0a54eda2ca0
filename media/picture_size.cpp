// Header fields only: every offset is checked against `length` before it is read.
#include "media/picture_size.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/bytes.h"
#include "media/picture.h"

namespace gs {
namespace {

ClaimedPictureSize Known(int64_t width, int64_t height) {
  return {true, width, height};
}

// Walks the JPEG markers up to the first start-of-frame (SOF0 ... SOF15
// without DHT, JPG and DAC).
ClaimedPictureSize JpegSize(const uint8_t* data, int64_t length) {
  const ByteReader in(data, static_cast<size_t>(length));
  // Offset 2 skips the two start-of-image bytes, which are not checked here. Each step needs a
  // marker pair and a two-byte length.
  int64_t at = 2;
  while (at + 4 <= length) {
    if (data[at] != 0xFF) return {};
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // Start-of-image, restart and TEM markers carry no length, so only the marker pair is skipped.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const int64_t segment = in.Be16At(at + 2);
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > length) return {};
      // A frame header holds the length, then the precision, then the height at +5 and the width
      // at +7, both big-endian.
      return Known(in.Be16At(at + 7), in.Be16At(at + 5));
    }
    // End of image or start of scan before any frame means no size. A length under 2 is malformed,
    // since the length counts its own two bytes.
    if (marker == 0xD9 || marker == 0xDA || segment < 2) return {};
    at += 2 + segment;
  }
  return {};
}

}  // namespace

int64_t PixelCount(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return 0;
  // Dividing first avoids the overflow: width 2^32 and height 2^32 give INT64_MAX instead of
  // wrapping.
  if (width > std::numeric_limits<int64_t>::max() / height) {
    return std::numeric_limits<int64_t>::max();
  }
  return width * height;
}

ClaimedPictureSize ReadClaimedPictureSize(const uint8_t* data, int64_t length) {
  if (data == nullptr || length <= 0) return {};
  const ByteReader in(data, static_cast<size_t>(length));
  switch (static_cast<PictureKind>(DetectPictureFormat(data, length))) {
    case PictureKind::kGif:
      if (length >= 10) return Known(in.Le16At(6), in.Le16At(8));
      break;
    case PictureKind::kBmp:
      if (length >= 26)
        return Known(std::abs(int64_t{in.Le32SignedAt(18)}), std::abs(int64_t{in.Le32SignedAt(22)}));
      break;
    case PictureKind::kPng:
      if (length >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        return Known(in.Be32At(16), in.Be32At(20));
      }
      break;
    case PictureKind::kPcx8:
    case PictureKind::kPcx1:
      if (length >= 12) {
        // PCX stores a window: Xmin 0 and Xmax 639 give width 640. A reversed window yields a size
        // that PixelCount treats as 0.
        return Known(in.Le16At(8) - in.Le16At(4) + 1, in.Le16At(10) - in.Le16At(6) + 1);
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
