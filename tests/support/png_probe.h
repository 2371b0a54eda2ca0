// Reading PNG files in tests (compositor screenshots, portal pictures) into
// 0x00RRGGBB pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gs::test {

struct PngPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // row by row, 0x00RRGGBB

  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Decodes a PNG held in memory or in a file; nullopt when it is not a readable PNG.
std::optional<PngPixels> DecodePng(const std::vector<uint8_t>& bytes);
std::optional<PngPixels> ReadPngFile(const std::string& path);

}  // namespace gs::test
