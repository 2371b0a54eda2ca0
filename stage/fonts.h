// The fonts of the stage's texts, as styles for Pango layouts.
#pragma once

#include <string>

#include "media/text_layout.h"

namespace gs {

// The canvas font: the designed face at its pixel height (bold from weight
// 600). The designed face maps to the Kai face; any character it lacks comes
// from another font.
TextStyle CanvasStyle(const std::string& face, int pixel_height, int weight);
// The user-interface font, 13 pixels high at 96 dpi and scaled with the
// desktop's Xft.dpi.
TextStyle UiStyle();
int UiPixelSize();
// The family of the font that draws the first character of `text` in `style`
// (for tests and reports).
std::string FontFamily(const TextStyle& style, const std::string& text);

}  // namespace gs
