// The work area of one monitor: the part of it that panels and docks leave
// free, as the window manager sees it.
#pragma once

#include <vector>

#include "stage/screen_metrics.h"

namespace gs {

// The work area of `monitor` (root coordinates) on the current desktop. In
// order: the window manager's own list of work areas per monitor where it
// publishes one; else the monitor less the space that docked windows reserve
// on its edges (the listed clients', or, where the window manager publishes
// no work area at all, the docks found on the screen) as long as those
// struts explain the desktop's one work area; else the desktop's one work area cut to the
// monitor. Without a window manager, the whole monitor.
Rect WorkAreaOf(const Rect& monitor);

// The same from given properties (for tests of the rules): `per_monitor` the
// list of x, y, width, height of each monitor's work area, `struts` the
// reserved edges of each docked window (4 or 12 values each), `desktop_area`
// the desktop's one work area; `root` the whole screen.
Rect WorkAreaFrom(const Rect& monitor, const Rect& root, const std::vector<long>& per_monitor,
                  const std::vector<std::vector<long>>& struts,
                  const std::vector<long>& desktop_area);

}  // namespace gs
