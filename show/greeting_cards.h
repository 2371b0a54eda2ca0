// The greeting composition: four cards in the quarters of the screen and a centre picture between
// them.
#pragma once

#include <cstdint>

namespace gs {

void ShowGreetingCards();

}  // namespace gs
