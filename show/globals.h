// The program-wide variables the show's routines share.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/byte_block.h"
#include "stage/control_ref.h"

namespace gs {

extern int32_t countdown;
extern int32_t burst_tick_count;
extern OwnedByteBlock kept_screenshot;
// The falling flowers' four lists, one per flower button: flower_lists[0]
// holds the copies of the first button, and so on.
extern std::array<std::unique_ptr<ControlRefList>, 4> flower_lists;

// List m (1 to 4) of the falling flowers.
inline ControlRefList& FlowerList(int m) {
  return *flower_lists[static_cast<size_t>(m - 1)];
}

// Creates the four empty flower lists.
void InitGlobals();
// The exit hook: releases kept_screenshot (if any) and the four lists.
void ReleaseGlobals();

// Counts of what ReleaseGlobals released (for tests).
struct ReleaseRecord {
  int screenshots = 0;
  int lists = 0;
};
const ReleaseRecord& GlobalsReleased();

}  // namespace gs
