// LoadPicture and the registry of loaded pictures: a handle names one decoded
// picture, which lives until the process ends.
#pragma once

#include <cstdint>
#include <string>

#include "core/byte_block.h"
#include "media/picture.h"

namespace gs {

using PictureHandle = int32_t;

// Decodes and registers; 0 when there is no picture.
PictureHandle LoadPicture(const ByteBlock* bytes);
PictureHandle LoadPicture(const std::string& file_name);

bool IsRegisteredPicture(PictureHandle handle);

// The registered picture behind a handle, or null. Pictures live until the process ends.
const Picture* RegisteredPicture(PictureHandle handle);

// Number of registered pictures (for tests and reports).
int32_t RegisteredPictureCount();

}  // namespace gs
