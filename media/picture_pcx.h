// The PCX reader: 8-bit palette and 1-bit black-and-white files.
#pragma once

#include <cstdint>
#include <memory>

#include "media/picture.h"

namespace gs::picture_readers {

// Both PCX kinds; the header decides which.
std::unique_ptr<Picture> ReadPcx(const uint8_t* data, int64_t length);

}  // namespace gs::picture_readers
