/*
 * Keeps a process-wide table from control id to live Control, so any thread can find a control by
 * id. Ids from 100 map to slots 0 to 8191. Registration stores with release and lookup loads with
 * acquire, so a found pointer sees the control's construction. Run-time copies take ids from a
 * separate counter that starts at 1000 and only counts up.
 */
#include "stage/controls.h"

#include <array>
#include <atomic>
#include <mutex>

#include "stage/canvas.h"
#include "stage/label.h"
#include "stage/picture_button.h"

namespace gs {
namespace {
constexpr int32_t kFirstId = 100;
constexpr int32_t kMaxControls = 8192;
std::array<std::atomic<Control*>, kMaxControls> g_controls{};
std::atomic<int32_t> g_next_copy_id{1000};
}  // namespace

Control::Control(const ControlDesign& d)
    : design(d),
      id(d.id),
      kind(d.kind),
      d_left(d.left),
      d_top(d.top),
      d_width(d.width),
      d_height(d.height),
      d_visible(d.visible) {}

Control::~Control() = default;

Control* FindControl(int32_t control_id) {
  // Id 100 is slot 0; an id below 100 or from 8292 up finds nothing.
  int32_t index = control_id - kFirstId;
  if (index < 0 || index >= kMaxControls) return nullptr;
  return g_controls[static_cast<size_t>(index)].load(std::memory_order_acquire);
}

bool RegisterControl(Control* control) {
  int32_t index = control->id - kFirstId;
  if (index < 0 || index >= kMaxControls) return false;
  g_controls[static_cast<size_t>(index)].store(control, std::memory_order_release);
  return true;
}

void UnregisterAllControls() {
  // Only clears the slots; the controls themselves are owned elsewhere.
  for (auto& slot : g_controls) slot.store(nullptr, std::memory_order_release);
}

int32_t NextCopyId() {
  return g_next_copy_id.fetch_add(1);
}

}  // namespace gs
