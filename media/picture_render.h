// Rendering a decoded picture into a colour image, the form in which the
// canvas and the controls put pictures on the screen.
#pragma once

#include <cstdint>

#include "media/picture.h"

namespace gs {

// `background` is a colour value 0x00BBGGRR, used for kinds with alpha.
Image RenderPicture(const Picture& picture, uint32_t background);

// The picture as 0xAARRGGBB with alpha premultiplied: a PNG keeps its alpha,
// every other kind is opaque.
Image RenderPicturePremultiplied(const Picture& picture);

}  // namespace gs
