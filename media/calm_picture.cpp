/*
 * Paints the same landscape for any given size. Each pixel starts as a sky colour graded from top
 * to bottom, is lightened by any of four round glows that reach it, and is then covered by two
 * hill silhouettes whose edges blend over about a pixel and a half. Colours are mixed as doubles
 * and packed to 0xRRGGBB at the end.
 */
#include "media/calm_picture.h"

#include <algorithm>
#include <cmath>

namespace gs {
namespace {

struct Colour {
  double r, g, b;
};

// t is clamped, so an edge ratio outside 0..1 yields plainly one colour.
Colour Mix(Colour a, Colour b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

uint32_t Pack(Colour c) {
  auto channel = [](double v) {
    // Rounds each channel and clamps it into 0..255.
    return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// A hill's height (0 at the bottom, 1 at the top) at x in 0..1.
double Hill(double x, double base, double rise, double phase) {
  // For x in 0..1 both factors stay between 0 and 1, so the height lies between base and base +
  // rise.
  return base + rise * (0.5 + 0.5 * std::sin(x * 3.1 + phase)) * (0.6 + 0.4 * std::cos(x * 1.7));
}

}  // namespace

Image CalmPicture(int width, int height) {
  Image image;
  if (width <= 0 || height <= 0) return image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  const Colour sky_top{118, 164, 214}, sky_low{250, 214, 190};
  const Colour far_hill{146, 178, 170}, near_hill{96, 140, 112};
  // Faint round lights: centre (fractions of the size), radius (of the height), strength.
  const struct {
    double x, y, radius, strength;
  } lights[] = {{0.18, 0.22, 0.10, 0.10},
                {0.72, 0.16, 0.14, 0.08},
                {0.55, 0.38, 0.07, 0.07},
                {0.86, 0.42, 0.09, 0.06}};
  for (int y = 0; y < height; ++y) {
    // std::max avoids dividing by zero for a single row; v runs from 0 at the top to 1 at the
    // bottom.
    const double v = static_cast<double>(y) / std::max(1, height - 1);
    const Colour sky = Mix(sky_top, sky_low, std::pow(v, 1.3));
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / std::max(1, width - 1);
      Colour c = sky;
      for (const auto& light : lights) {
        // dx is scaled by the aspect ratio so lights stay round on wide pictures; the radius is in
        // units of the height.
        const double dx = (u - light.x) * width / height, dy = v - light.y;
        const double d = std::sqrt(dx * dx + dy * dy) / light.radius;
        // The glow fades as 1 - d², reaching nothing at the rim.
        if (d < 1.0) c = Mix(c, Colour{255, 255, 250}, light.strength * (1.0 - d * d));
      }
      const double up = 1.0 - v;
      const double far = Hill(u, 0.22, 0.10, 0.6), near = Hill(u, 0.10, 0.08, 2.4);
      // Edges a pixel wide, blended, so the hills stay smooth at any size.
      const double edge = 1.5 / height;
      // Where the hill top equals the pixel's height the mix is 0.5. With height 300, edge is
      // 0.005, so the hill covers fully from 0.0025 below its top.
      c = Mix(c, far_hill, (far - up) / edge + 0.5);
      // The near hill's colour turns towards the far hill's with height, fully so at 0.3 of the
      // picture.
      c = Mix(c, Mix(near_hill, far_hill, up / 0.3), (near - up) / edge + 0.5);
      image.pixels[static_cast<size_t>(y) * width + x] = Pack(c);
    }
  }
  return image;
}

}  // namespace gs
