// A calm picture of our own, drawn at any size: the desktop a recorded show
// plays over when no background picture is given.
#pragma once

#include "media/picture.h"

namespace gs {

// A soft morning sky over two gentle hills, with a few faint round lights.
Image CalmPicture(int width, int height);

}  // namespace gs
