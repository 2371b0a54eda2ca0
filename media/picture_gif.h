// The GIF reader: the first image of a GIF file, as palette indices.
#pragma once

#include <cstdint>
#include <memory>

#include "media/picture.h"

namespace gs::picture_readers {

std::unique_ptr<Picture> ReadGif(const uint8_t* data, int64_t length);

}  // namespace gs::picture_readers
