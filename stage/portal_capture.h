// The capture on a Wayland session: the desktop's picture through the
// Screenshot portal, cut to the primary monitor, in the capture's BMP form.
#pragma once

#include <string>

#include "core/byte_block.h"
#include "core/result.h"
#include "stage/screen_metrics.h"

namespace gs {

// The primary monitor `primary` (in X coordinates) at out_width x
// out_height. Fails when the portal is missing, refuses, takes too long, or
// would ask the user (a dialog must never interrupt the show): the portal is
// then not asked again by this process.
Result<OwnedByteBlock> CaptureThroughPortal(const Rect& primary, int out_width, int out_height);

// The first capture's picture cut again, for `monitor` instead, when the
// desktop has several monitors; empty otherwise. Once only: the picture is
// then let go, as it is by ForgetLastPortalCapture.
OwnedByteBlock RecropLastPortalCapture(const Rect& monitor, int out_width, int out_height);
void ForgetLastPortalCapture();

}  // namespace gs
