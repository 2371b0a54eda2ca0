// The icon and cursor reader: the largest, deepest image of the file.
#pragma once

#include <cstdint>
#include <memory>

#include "media/picture.h"

namespace gs::picture_readers {

// Icon and cursor files; `kind` is kIcon or kCursor.
std::unique_ptr<Picture> ReadIconFile(const uint8_t* data, int64_t length, PictureKind kind);

}  // namespace gs::picture_readers
