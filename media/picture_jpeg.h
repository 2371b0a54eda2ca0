// The JPEG reader, through libjpeg.
#pragma once

#include <cstdint>
#include <memory>

#include "media/picture.h"

namespace gs::picture_readers {

std::unique_ptr<Picture> ReadJpeg(const uint8_t* data, int64_t length);

}  // namespace gs::picture_readers
