// The table binding the main window's events to the show's routines.
#pragma once

#include "stage/window_design.h"

namespace gs {

HandlerTable ShowHandlers();

}  // namespace gs
