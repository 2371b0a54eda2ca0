/*
 * Turns picture bytes into small GDK textures for the maker's slots. Both public functions feed
 * DecodedThumbnail: StandardThumbnail passes a picture stored in the program, and PictureThumbnail
 * passes a file read from disk. Each returns an empty pointer when reading, decoding or the size
 * check fails.
 */
#include "maker/thumbnail.h"

#include <algorithm>
#include <vector>

#include <gdkmm/memorytexture.h>

#include "core/file.h"
#include "greeting/load.h"
#include "media/assets.h"
#include "media/image_scale.h"
#include "media/picture.h"
#include "media/picture_render.h"

namespace gs {
namespace {

constexpr int kThumbnailWidth = 128, kThumbnailHeight = 96;

Glib::RefPtr<Gdk::Texture> DecodedThumbnail(const uint8_t* bytes, int64_t size) {
  std::unique_ptr<Picture> picture = DecodePictureBytes(bytes, size);
  // The product is taken in 64 bits so huge dimensions cannot overflow before the pixel cap is
  // checked.
  if (!picture || int64_t{picture->width} * picture->height > kMaxGreetingPicturePixels) return {};
  Image image = RenderPicture(*picture, 0xFFFFFF);
  // At most thumbnail size, its shape kept, so every slot is as tall as the others.
  const double scale = std::min({1.0, double{kThumbnailWidth} / image.width,
                                 double{kThumbnailHeight} / image.height});
  // For example 800×400 gives min(1, 0.16, 0.24) = 0.16 and a 128×64 thumbnail. Pictures already
  // smaller are not enlarged, and max(1, …) keeps a very thin side at one pixel.
  if (scale < 1.0)
    image = ScaleImageSmooth(image, std::max(1, static_cast<int>(image.width * scale)),
                             std::max(1, static_cast<int>(image.height * scale)));
  std::vector<uint8_t> rgb(image.pixels.size() * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // Each pixel holds red in bits 16..23, green in 8..15 and blue in 0..7; any higher bits are
    // dropped.
    rgb[i * 3] = static_cast<uint8_t>(image.pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(image.pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(image.pixels[i]);
  }
  auto data = Glib::Bytes::create(rgb.data(), rgb.size());
  return Gdk::MemoryTexture::create(image.width, image.height, Gdk::MemoryTexture::Format::R8G8B8,
                                    data, static_cast<gsize>(image.width) * 3);
}

}  // namespace

Glib::RefPtr<Gdk::Texture> StandardThumbnail(int slot) {
  const ByteBlock* blocks[] = {&assets::card_1, &assets::card_2, &assets::card_3, &assets::card_4,
                               &assets::centrepiece};
  // Only 0..4 are valid indices into blocks; anything else gives an empty texture.
  if (slot < 0 || slot > 4) return {};
  return DecodedThumbnail(blocks[slot]->bytes(), blocks[slot]->length);
}

Glib::RefPtr<Gdk::Texture> PictureThumbnail(const std::string& path) {
  // A regular file only: a named pipe in a greeting's folder must not hold
  // the window.
  WholeFileRead options;
  options.limit = 64 << 20;
  const Result<std::vector<uint8_t>> bytes = ReadWholeFile(path, options);
  // An empty file gives no thumbnail without trying to decode it.
  if (!bytes || bytes->empty()) return {};
  return DecodedThumbnail(bytes->data(), static_cast<int64_t>(bytes->size()));
}

}  // namespace gs
