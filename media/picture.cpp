// Format detection and the decoder shared by LoadPicture and the picture
// properties of controls.
#include "media/picture.h"

#include "media/picture_bmp.h"
#include "media/picture_gif.h"
#include "media/picture_icon.h"
#include "media/picture_jpeg.h"
#include "media/picture_pcx.h"
#include "media/picture_png.h"
#include "core/bytes.h"
#include "media/picture_reader_support.h"

namespace gs {

// Tests signatures in a fixed order and returns the matching PictureKind as an integer, or 0: BM,
// the JPEG start marker, the PNG signature, an icon or cursor directory (first word 0, type 1 or
// 2, a nonzero image count), GIF87a or GIF89a, then PCX by its manufacturer, version, encoding and
// bits-per-pixel bytes.
int32_t DetectPictureFormat(const uint8_t* data, int64_t available) {
  // Requiring 8 bytes keeps every read below in range, so even a short buffer beginning with BM
  // gives 0.
  if (data == nullptr || available < 8) return 0;
  const uint8_t* b = data;
  const ByteReader in(data, static_cast<size_t>(available));
  if (b[0] == 'B' && b[1] == 'M') return static_cast<int32_t>(PictureKind::kBmp);
  if (b[0] == 0xFF && b[1] == 0xD8) return static_cast<int32_t>(PictureKind::kJpeg);
  if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
    return static_cast<int32_t>(PictureKind::kPng);
  }
  const uint16_t word0 = in.Le16At(0);
  const uint16_t word1 = in.Le16At(2);
  const uint16_t images = in.Le16At(4);
  if (word0 == 0 && word1 == 1 && images > 0) return static_cast<int32_t>(PictureKind::kIcon);
  if (word0 == 0 && word1 == 2 && images > 0) return static_cast<int32_t>(PictureKind::kCursor);
  if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8' && (b[4] == '7' || b[4] == '9') &&
      b[5] == 'a') {
    return static_cast<int32_t>(PictureKind::kGif);
  }
  if (b[0] == 0x0A && b[1] <= 5 && b[2] == 1 && b[3] == 8) {
    return static_cast<int32_t>(PictureKind::kPcx8);
  }
  // Version 3 with 8 bits per pixel already matched above; only 1-bit PCX of version 3 reaches
  // kPcx1, and 1-bit files of other versions give 0.
  if (b[0] == 0x0A && b[1] == 3 && b[2] == 1 && b[3] == 1) {
    return static_cast<int32_t>(PictureKind::kPcx1);
  }
  return 0;
}

const char* PictureKindName(PictureKind kind) {
  switch (kind) {
    case PictureKind::kJpeg:
      return "JPEG";
    case PictureKind::kBmp:
      return "BMP";
    case PictureKind::kIcon:
      return "ICO";
    case PictureKind::kCursor:
      return "CUR";
    case PictureKind::kGif:
      return "GIF";
    case PictureKind::kPcx8:
    case PictureKind::kPcx1:
      return "PCX";
    case PictureKind::kPng:
      return "PNG";
    // kNone, and any value outside the enumeration, falls through to "unknown".
    case PictureKind::kNone:
      break;
  }
  return "unknown";
}

std::unique_ptr<Picture> DecodePictureBytes(const uint8_t* data, int64_t length) {
  if (data == nullptr || length <= 0) return nullptr;
  // An unrecognised buffer detects as 0, which is kNone and gives null; each reader gets the whole
  // length, not just the 8 bytes looked at.
  switch (static_cast<PictureKind>(DetectPictureFormat(data, length))) {
    case PictureKind::kJpeg:
      return picture_readers::ReadJpeg(data, length);
    case PictureKind::kBmp:
      return picture_readers::ReadBmp(data, length);
    case PictureKind::kGif:
      return picture_readers::ReadGif(data, length);
    case PictureKind::kPcx8:
    case PictureKind::kPcx1:
      return picture_readers::ReadPcx(data, length);
    case PictureKind::kPng:
      return picture_readers::ReadPng(data, length);
    case PictureKind::kIcon:
      return picture_readers::ReadIconFile(data, length, PictureKind::kIcon);
    case PictureKind::kCursor:
      return picture_readers::ReadIconFile(data, length, PictureKind::kCursor);
    case PictureKind::kNone:
      break;
  }
  return nullptr;
}

}  // namespace gs
