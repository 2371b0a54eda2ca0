// Lays one picture along the outline of a heart, stamp by stamp.
#pragma once

#include <cstdint>

#include "media/picture_registry.h"
#include "stage/control_ref.h"

namespace gs {

// 31 stamps of the picture at its own size, white keyed out, with a delay
// after each of the 16 steps.
void DrawHeartOutline(ControlRef canvas, PictureHandle picture, int32_t step_delay);

}  // namespace gs
