// The display's colour format: the pixel value for a colour and the colour
// the display really shows for it, without a round trip to the server once
// the tables are made (a palette display gets a colour cube, once).
#pragma once

#include <cstdint>

#include "media/picture.h"

namespace gs {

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
