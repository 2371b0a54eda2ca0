/*
 * Converts 0x00RRGGBB pixels into one buffer holding the Y plane, then U, then V, working in 2x2
 * blocks: each block writes its four luma samples and one U and one V sample made from the block's
 * summed colours. BlackYuv420 fills the same layout with limited-range black and neutral chroma.
 */
#include "media/yuv420.h"

#include <algorithm>

namespace gs {
namespace {

// BT.709 in limited range, in units of 1/65536: luma takes 219/255 of the
// weighted sum, each colour difference 224/255 of its scaled difference.
constexpr int32_t kYr = 11966, kYg = 40254, kYb = 4064;
constexpr int32_t kUr = -6596, kUg = -22189, kUb = 28785;
constexpr int32_t kVr = 28784, kVg = -26145, kVb = -2639;

}  // namespace

void ConvertToYuv420(const uint32_t* pixels, int width, int height, size_t stride,
                     std::vector<uint8_t>* out) {
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t chroma_width = static_cast<size_t>(width / 2);
  // Worked size for 4x2: luma 8, chroma_width 2, one chroma row, so 8 + 2*2*1 = 12 bytes, which is
  // 4*2*3/2.
  out->resize(luma + 2 * chroma_width * static_cast<size_t>(height / 2));
  uint8_t* y_plane = out->data();
  uint8_t* u_plane = y_plane + luma;
  uint8_t* v_plane = u_plane + chroma_width * static_cast<size_t>(height / 2);
  const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
  for (int y = 0; y < height; y += 2) {
    // Rows are found through the byte stride, not the width, so padded rows work; an odd height
    // would read a row past the picture.
    const auto* top = reinterpret_cast<const uint32_t*>(bytes + static_cast<size_t>(y) * stride);
    const auto* bottom = reinterpret_cast<const uint32_t*>(bytes + static_cast<size_t>(y + 1) * stride);
    uint8_t* y_top = y_plane + static_cast<size_t>(y) * width;
    uint8_t* y_bottom = y_top + width;
    uint8_t* u = u_plane + static_cast<size_t>(y / 2) * chroma_width;
    uint8_t* v = v_plane + static_cast<size_t>(y / 2) * chroma_width;
    for (int x = 0; x < width; x += 2) {
      int32_t r_sum = 0, g_sum = 0, b_sum = 0;
      for (int i = 0; i < 4; ++i) {
        // i counts 0 and 1 along the top row at x and x+1, then 2 and 3 along the bottom row.
        const uint32_t p = (i < 2 ? top : bottom)[x + (i & 1)];
        const int32_t r = static_cast<int32_t>(p >> 16 & 0xFF);
        const int32_t g = static_cast<int32_t>(p >> 8 & 0xFF);
        // Luma rounds by adding half of 65536 before the shift: white gives (56284*255 + 32768) >>
        // 16 = 219, so 235; black gives 16.
        const int32_t b = static_cast<int32_t>(p & 0xFF);
        (i < 2 ? y_top : y_bottom)[x + (i & 1)] =
            static_cast<uint8_t>(16 + ((kYr * r + kYg * g + kYb * b + 32768) >> 16));
        r_sum += r;
        g_sum += g;
        b_sum += b;
      }
      // Four pixels' sums: a quarter of the usual scale.
      u[x / 2] = static_cast<uint8_t>(128 + ((kUr * r_sum + kUg * g_sum + kUb * b_sum + 131072) >> 18));
      // 131072 is half of 2^18. Each chroma row of constants sums to zero (28784 - 26145 - 2639),
      // so any grey block gives exactly 128.
      v[x / 2] = static_cast<uint8_t>(128 + ((kVr * r_sum + kVg * g_sum + kVb * b_sum + 131072) >> 18));
    }
  }
}

// Fills everything with neutral chroma 128, then overwrites the first width*height bytes with luma
// 16. For 4x2 that makes 12 bytes, 8 of them 16.
void BlackYuv420(int width, int height, std::vector<uint8_t>* out) {
  const size_t luma = static_cast<size_t>(width) * height;
  out->assign(luma + luma / 2, 128);
  std::fill(out->begin(), out->begin() + static_cast<std::ptrdiff_t>(luma), 16);
}

}  // namespace gs
