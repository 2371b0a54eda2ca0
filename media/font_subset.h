// Cutting a font down to the characters a text needs (for a packed greeting
// to carry). Uses HarfBuzz's subsetter, loaded when first needed so that
// playing never depends on it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/result.h"

namespace gs {

// Whether the subsetter can be loaded.
bool SubsetterAvailable();
// The message when it cannot.
std::string SubsetterMissing();

// The font at `file` (face `index` of a collection) with only what draws
// `characters` (and what their shaping reaches: marks, ligatures, emoji
// sequences), or why it cannot be cut down (naming the package when the
// subsetter is not installed).
Result<std::vector<uint8_t>> SubsetFont(const std::string& file, int index,
                                        const std::set<char32_t>& characters);

}  // namespace gs
