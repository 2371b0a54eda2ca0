// The intro show: a slow heart, five ever faster passes of fifteen hearts, the change of tune and
// the greeting composition.
#pragma once

#include <cstdint>

namespace gs {

void RunIntroShow();

}  // namespace gs
