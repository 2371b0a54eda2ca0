// The size a picture's header claims, read without decoding anything, so that
// an oversized picture can be refused before memory is set aside for it.
#pragma once

#include <cstdint>

namespace gs {

struct ClaimedPictureSize {
  bool known = false;  // false: the format or the header gives no size
  int64_t width = 0;
  int64_t height = 0;
};

// For GIF (the logical screen), BMP, PNG, PCX and JPEG (the first frame
// header). Icons report no size: their images are small by format, except
// embedded PNGs, which the decoder itself keeps within its limits.
ClaimedPictureSize ReadClaimedPictureSize(const uint8_t* data, int64_t length);

// width x height without overflow, whatever a header claims: 0 when either is
// not positive, INT64_MAX when the product does not fit. Every pixel limit is
// checked against this, never against a plain product.
int64_t PixelCount(int64_t width, int64_t height);

}  // namespace gs
