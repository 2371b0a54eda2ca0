// Position arithmetic of the show: every position computed from the screen
// size is evaluated in double precision and cut toward zero (886.5 gives
// 886, -0.5 gives 0); nothing is ever rounded to the nearest integer.
#pragma once

#include <cstdint>

namespace gs {

inline int32_t Truncate(double value) {
  return static_cast<int32_t>(value);
}

}  // namespace gs
