/*
 * Counts user-perceived characters in UTF-8 text by validating it with GLib and counting Pango's
 * cursor-position break attributes.
 */
#include "media/graphemes.h"

#include <pango/pango.h>

#include <vector>

namespace gs {

int64_t CountGraphemeClusters(const std::string& text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return -1;
  const glong characters = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
  if (characters == 0) return 0;
  // Pango's break attributes mark each boundary between clusters as a
  // cursor position.
  std::vector<PangoLogAttr> attributes(static_cast<size_t>(characters) + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, nullptr, attributes.data(),
                      static_cast<int>(attributes.size()));
  int64_t clusters = 0;
  // The entry at the end of the text is left out. For example, "e" followed by a combining acute
  // has cursor positions at 0 and 2, so it counts as 1.
  for (glong i = 0; i < characters; ++i)
    clusters += attributes[static_cast<size_t>(i)].is_cursor_position;
  return clusters;
}

}  // namespace gs
