// Pictures for the video encoder: 0x00RRGGBB pixels converted to Y'CbCr
// 4:2:0 as HD video has it (BT.709, limited range: black is 16, white 235),
// the three planes packed one after the other, chroma from each 2x2 block's
// average.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gs {

// `width` and `height` even; `stride` in bytes between rows of `pixels`.
// `out` is resized to width * height * 3 / 2.
void ConvertToYuv420(const uint32_t* pixels, int width, int height, size_t stride,
                     std::vector<uint8_t>* out);

// A black picture of that size.
void BlackYuv420(int width, int height, std::vector<uint8_t>* out);

}  // namespace gs
