/*
 * Gives one-based, checked element access to a ControlRefList: each At passes the index and the
 * list's count to CheckIndex, which raises runtime error stop 4 for an index below 1 or stop 1 for
 * one above the count, then reads element index-1.
 */
#include "stage/control_ref.h"

#include <string>
#include <vector>

#include "stage/fatal_stop.h"

namespace gs {
namespace {
// The line under the message names the index and the list's count.
void CheckIndex(int32_t index, int32_t count) {
  std::vector<std::string> where = {std::to_string(index) + ", " + std::to_string(count)};
  if (index < 1) RuntimeErrorStop(4, "数组成员引用下标必须大于等于1", where);
  if (index > count) RuntimeErrorStop(1, "数组成员引用下标超出定义范围", where);
}
}  // namespace

ControlRef& ControlRefList::At(int32_t index) {
  CheckIndex(index, Count());
  // Index 1 is element 0, so a count of 3 accepts 1 to 3.
  return elements_[static_cast<size_t>(index - 1)];
}

const ControlRef& ControlRefList::At(int32_t index) const {
  CheckIndex(index, Count());
  return elements_[static_cast<size_t>(index - 1)];
}

void AppendToList(ControlRefList& list, ControlRef element) {
  list.Append(element);
}

}  // namespace gs
