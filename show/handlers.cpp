/*
 * Builds the table that links the main window's three event ids to the show routines that handle
 * them.
 */
#include "show/handlers.h"

#include "show/main_window.h"
#include "show/message_overlay.h"
#include "show/scatter_bursts.h"
#include "show/window_created.h"

namespace gs {

// A fresh table is built on each call, holding these three bindings.
HandlerTable ShowHandlers() {
  HandlerTable table;
  table.Bind(kOnMainWindowCreated, OnMainWindowCreated);
  table.Bind(kOnBurstTimerTick, OnBurstTimerTick);
  table.Bind(kOnOverlayTimerTick, OnOverlayTimerTick);
  return table;
}

}  // namespace gs
