// DrawPicture on a canvas: a registered picture at its own size or
// stretched, with a copy mode or a colour key.
#pragma once

#include <cstdint>
#include <optional>

#include "media/picture_registry.h"
#include "stage/control_ref.h"

namespace gs {

// Copy modes: 1 plain, 2 inverted, 3 xor, 4 or, 5 and; negative: colour key
// whose transparent colour value is the value negated.
inline constexpr int32_t kWhiteKey = static_cast<int32_t>(0xFF000001u);

void DrawPicture(ControlRef canvas, PictureHandle picture, int32_t left, int32_t top,
                 std::optional<int32_t> width = {}, std::optional<int32_t> height = {},
                 std::optional<int32_t> copy_mode = {});

// A record of one DrawPicture call, for tests that check where things are drawn.
struct DrawCall {
  PictureHandle picture;
  int32_t left, top;
  std::optional<int32_t> width, height, copy_mode;
};
using DrawObserver = void (*)(const DrawCall&);
// Test seam: called for every DrawPicture (null, the default, records nothing).
void SetDrawObserver(DrawObserver observer);

}  // namespace gs
