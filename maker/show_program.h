// The greeting-show program the maker runs for previews, recordings, packing
// and the show: the one installed beside the maker, else the one on PATH.
#pragma once

#include <string>

#include "core/result.h"

namespace gs {

// Empty when there is none.
std::string ShowProgramPath();

// Moves a finished file into place: a rename, or across file systems a copy
// through a hidden temporary file beside `to` and a rename. Either way `to`
// is whole or untouched, and `from` is gone.
Result<void> PlaceFinishedFile(const std::string& from, const std::string& to);

}  // namespace gs
