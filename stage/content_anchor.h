// Keeps the window's contents where they lie on the screen when the window
// itself moves into the work area. The composition is a picture of the whole
// monitor laid out from its corner; a window moved below a top panel (or right
// of a left one) would otherwise carry it along, and the panel would show
// twice. Controls keep their places in the window's coordinates; only where
// their windows lie on the server is offset by the opposite of the move.
#pragma once

#include <cstdint>

#include "stage/controls.h"
#include "stage/screen_metrics.h"

namespace gs {

// Remembers where the window's client area lies on the screen now: from here
// on its contents stay there while the window lies inside that rectangle.
void AnchorContent(Control* window);
// Before the window is asked to become `to`: sets its controls' window
// gravity so that the server itself moves them with the window's change of
// size, in the same step, wherever one gravity can (a panel along one edge,
// or equal ones on opposite edges). KeepContentAnchored sets them exactly.
void PredictContentMove(Control* window, const Rect& to);
// Places every live control of the window so that its contents lie where
// they were anchored (where the window now lies inside the anchored
// rectangle; elsewhere at the window's own corner, as without an anchor).
void KeepContentAnchored(Control* window);
// Forgets the anchor (the window is gone).
void DropContentAnchor();

// What to add to a control's place in the window for its window on the server.
int32_t ContentOffsetX();
int32_t ContentOffsetY();

}  // namespace gs
