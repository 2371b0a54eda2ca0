// The falling flowers: copies of the four flower buttons placed above the screen and moved down it
// by five workers, one column each.
#pragma once

#include <cstdint>

#include "stage/control_ref.h"

namespace gs {

void SetUpFallingFlowers();
// Sets the tops of one flower of each list: -h, -4h, -9h and -16h, where h is
// the height of the first flower button, read before each write.
void PlaceFlowersAboveScreen(ControlRef a, ControlRef b, ControlRef c, ControlRef d);
// Worker k moves column k of the four lists, k * 10 pixels a pass.
void FallingFlowerWorker(int32_t k);

}  // namespace gs
