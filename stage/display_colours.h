// The display's colour format: the pixel value for a colour and the colour
// the display really shows for it, without a round trip to the server once
// the tables are made (a palette display gets a colour cube, once).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

#include "media/picture.h"

namespace gs {

// Where a TrueColor (or DirectColor) visual keeps one colour channel in its
// pixels, read from the visual's mask: the program's one reading of masks.
struct ChannelBits {
  int shift = 0;          // the lowest bit of the channel
  unsigned long max = 0;  // the largest value its bits hold; 0 when it has none
  static ChannelBits Of(unsigned long mask);
  // A channel value 0..255 as the nearest value of these bits, in place.
  unsigned long Pixel(uint32_t value8) const;
  // These bits of `pixel` as the nearest channel value 0..255.
  uint32_t Value(unsigned long pixel) const;
};

// The three channels of a TrueColor visual.
struct PixelChannels {
  ChannelBits red, green, blue;
  static PixelChannels Of(const Visual* visual);
  // 0x00RRGGBB as a pixel of the visual (no alpha bits).
  unsigned long Pixel(uint32_t rgb) const;
  // A pixel of the visual as 0x00RRGGBB.
  uint32_t Rgb(unsigned long pixel) const;
};

// Whether display pixels are 0x00RRGGBB in 32-bit words (depth 24/32 TrueColor),
// so that every colour is shown as it is.
bool DisplayIsRgb32();

// Whether the program's windows take 0xAARRGGBB in 32-bit words (transparent
// windows): every colour is shown as it is, opaque with alpha 0xFF.
bool DisplayIsArgb32();

// The display pixel value for 0x00RRGGBB (on a palette display: the nearest
// colour of the cube).
unsigned long DisplayPixel(uint32_t rgb);

// The colour (0x00RRGGBB) the display shows for 0x00RRGGBB; the same colour
// on a 24-bit display.
uint32_t ShownColour(uint32_t rgb);

// Replaces every pixel of the image by the colour the display shows for it;
// does nothing on a 24-bit display.
void ToShownColours(Image& image);

}  // namespace gs
