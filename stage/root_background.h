// The root window's background: the picture a private screen shows where no
// window is, so a capture of it shows that picture as the desktop.
#pragma once

#include "media/picture.h"

namespace gs {

// Scales the picture to cover the whole screen (keeping its proportions and
// cutting what overflows, centred) and makes it the root window's
// background. False when there is no display or no picture.
bool SetRootBackground(const Image& picture);

}  // namespace gs
