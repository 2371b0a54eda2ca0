// WriteTextAt on a canvas: text in the canvas font and text colour, glyphs
// only, from the top-left corner of the first line's cell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/text_layout.h"
#include "stage/control_ref.h"

namespace gs {

// Writes the values one after another on the same line start; CR, LF and
// CR LF break lines.
void WriteTextAt(ControlRef canvas, std::optional<int32_t> x, std::optional<int32_t> y,
                 const std::vector<std::string>& values);
inline void WriteTextAt(ControlRef canvas, int32_t x, int32_t y, const std::string& text) {
  WriteTextAt(canvas, std::optional<int32_t>(x), std::optional<int32_t>(y), {text});
}

// The closing message: wrapped at `width` pixels from x, drawn as large as
// fits in `height` (down to a readable minimum), with a thin dark outline;
// a right-to-left paragraph ends at the right edge. Returns the size used.
MessageFit WriteMessageAt(ControlRef canvas, int32_t x, int32_t y, int32_t width, int32_t height,
                          const std::string& text);

// The family the canvas font resolved to (for tests and reports).
std::string CanvasFontFamily(ControlRef canvas);

}  // namespace gs
