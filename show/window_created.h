// The created event of the main window: the whole opening show.
#pragma once

#include <cstdint>

namespace gs {

// Covers the screen with a picture of itself, then runs the show.
void OnMainWindowCreated();
// The opening's second half: the tune, the intro show, the frozen composition
// and the hand-over to the falling flowers.
void RunShow();

}  // namespace gs
