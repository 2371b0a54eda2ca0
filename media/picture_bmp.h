// The BMP reader: uncompressed 1, 4, 8, 24 and 32-bit files, as 24-bit colour.
#pragma once

#include <cstdint>
#include <memory>

#include "media/picture.h"

namespace gs::picture_readers {

std::unique_ptr<Picture> ReadBmp(const uint8_t* data, int64_t length);

}  // namespace gs::picture_readers
