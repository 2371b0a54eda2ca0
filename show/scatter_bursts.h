// The burst timer's ticks: on the thirtieth, ten bursts of 99 scattered flowers.
#pragma once

#include <cstdint>

#include "media/picture_registry.h"

namespace gs {

void OnBurstTimerTick();
void RunScatterBursts();
// Mode 1: eleven rows of nine stamps with a pause after each row; mode 0: one
// stamp and a short pause; any other mode does nothing.
void ScatterPicture(int32_t mode, PictureHandle picture);

}  // namespace gs
