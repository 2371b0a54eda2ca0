/*
 * Defines the show's shared variables. The four flower lists are created at start and freed by the
 * exit hook, and each release is counted in a record that tests read.
 */
#include "show/globals.h"

#include <new>
#include <string>

#include "stage/fatal_stop.h"

namespace gs {

int32_t countdown = 0;
int32_t burst_tick_count = 0;
OwnedByteBlock kept_screenshot;
std::array<std::unique_ptr<ControlRefList>, 4> flower_lists;

namespace {
ReleaseRecord g_released;

// Allocates without throwing. If allocation fails, RuntimeErrorStop is called with a text giving
// the list's size in bytes.
std::unique_ptr<ControlRefList> NewList() {
  auto* list = new (std::nothrow) ControlRefList();
  if (!list)
    RuntimeErrorStop(0, "分配 " + std::to_string(sizeof(ControlRefList)) + " 字节内存失败!");
  return std::unique_ptr<ControlRefList>(list);
}
}  // namespace

void InitGlobals() {
  for (auto& list : flower_lists) list = NewList();
}

void ReleaseGlobals() {
  if (kept_screenshot) {
    kept_screenshot.reset();
    ++g_released.screenshots;
  }
  for (auto& list : flower_lists) {
    if (list) {
      list.reset();
      ++g_released.lists;
    }
  }
}

const ReleaseRecord& GlobalsReleased() {
  return g_released;
}

}  // namespace gs
