// Saving a draft: the greeting file, and beside it a copy of every file it
// names, so the folder is complete and can be sent or packed as it is.
#pragma once

#include <string>

#include "core/result.h"
#include "maker/draft.h"

namespace gs {

// Writes the greeting to `path`. Files already in its folder are named as
// they are; others are copied in under their own names, a clash with a
// different file getting a number ("card-2.png"). Nothing is replaced, and a
// failure removes what this save copied and leaves the greeting file as it
// was.
Result<void> SaveDraft(const GreetingDraft& draft, const std::string& path);

}  // namespace gs
