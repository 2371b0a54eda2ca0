// The overlay timer's tick: the closing text, a row of flowers, the message strip with the
// countdown, and the end of the program.
#pragma once

#include <cstdint>

namespace gs {

void OnOverlayTimerTick();

}  // namespace gs
