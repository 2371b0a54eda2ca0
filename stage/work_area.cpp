// The work area of one monitor. A desktop's one _NET_WORKAREA rectangle is
// too coarse with a panel on only one of several monitors (cut to another
// monitor it takes the panel's height off that one too), so the per-monitor
// list and the docks' own struts come first.
#include "stage/work_area.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stage/x_connection.h"

namespace gs {
namespace {

int64_t Overlap(const Rect& a, const Rect& b) {
  int64_t w =
      std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width) - std::max(a.x, b.x);
  int64_t h =
      std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

Rect Intersect(const Rect& a, const Rect& b) {
  int32_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  int32_t right = std::min(a.x + a.width, b.x + b.width);
  int32_t bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

// The rectangle of the list that lies most on the monitor, cut to it.
bool FromList(const Rect& monitor, const std::vector<long>& list, Rect* area) {
  int64_t best = 0;
  for (size_t i = 0; i + 4 <= list.size(); i += 4) {
    Rect r{static_cast<int32_t>(list[i]), static_cast<int32_t>(list[i + 1]),
           static_cast<int32_t>(list[i + 2]), static_cast<int32_t>(list[i + 3])};
    int64_t overlap = Overlap(r, monitor);
    if (overlap > best) {
      best = overlap;
      *area = Intersect(r, monitor);
    }
  }
  return best > 0;
}

// Takes each dock's reserved edges off the monitor where they lie on it.
Rect FromStruts(const Rect& monitor, const Rect& root,
                const std::vector<std::vector<long>>& struts) {
  int64_t left = monitor.x, top = monitor.y;
  int64_t right = int64_t{monitor.x} + monitor.width, bottom = int64_t{monitor.y} + monitor.height;
  const int64_t root_right = int64_t{root.x} + root.width;
  const int64_t root_bottom = int64_t{root.y} + root.height;
  for (const std::vector<long>& s : struts) {
    if (s.size() < 4) continue;
    // Without the partial form each edge spans the whole screen.
    auto span = [&](size_t index, int64_t whole_end) -> std::pair<int64_t, int64_t> {
      if (s.size() >= 12) return {s[index], s[index + 1]};
      return {0, whole_end - 1};
    };
    auto [ly0, ly1] = span(4, root_bottom);
    auto [ry0, ry1] = span(6, root_bottom);
    auto [tx0, tx1] = span(8, root_right);
    auto [bx0, bx1] = span(10, root_right);
    auto meets = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) { return a0 <= b1 && b0 < a1; };
    if (s[0] > 0 && meets(ly0, ly1, monitor.y, bottom) && s[0] > monitor.x)
      left = std::max<int64_t>(left, s[0]);
    if (s[1] > 0 && meets(ry0, ry1, monitor.y, bottom) && root_right - s[1] < right)
      right = std::min<int64_t>(right, root_right - s[1]);
    if (s[2] > 0 && meets(tx0, tx1, monitor.x, right) && s[2] > monitor.y)
      top = std::max<int64_t>(top, s[2]);
    if (s[3] > 0 && meets(bx0, bx1, monitor.x, right) && root_bottom - s[3] < bottom)
      bottom = std::min<int64_t>(bottom, root_bottom - s[3]);
  }
  if (right <= left || bottom <= top) return monitor;  // a strut over all of it: ignore
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
          static_cast<int32_t>(bottom - top)};
}

std::vector<long> StrutOf(Window window) {
  std::vector<long> strut = x::ReadCardinals(window, "_NET_WM_STRUT_PARTIAL");
  if (strut.size() < 12) strut = x::ReadCardinals(window, "_NET_WM_STRUT");
  if (strut.size() < 4 || (strut[0] | strut[1] | strut[2] | strut[3]) == 0) return {};
  return strut;
}

// Some window managers (i3) list no docks among their clients and publish no
// work area: their docks are found as children of the root or of a frame there.
void DockStrutsInTree(Window root, std::vector<std::vector<long>>* struts) {
  const Atom dock = x::GetAtom("_NET_WM_WINDOW_TYPE_DOCK");
  auto children_of = [](Window window) {
    std::vector<Window> list;
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x::Dpy(), window, &root_return, &parent, &children, &count) && children) {
      list.assign(children, children + count);
      XFree(children);
    }
    return list;
  };
  auto take_if_dock = [&](Window window) {
    for (long type : x::ReadCardinals(window, "_NET_WM_WINDOW_TYPE")) {
      if (static_cast<Atom>(type) != dock) continue;
      std::vector<long> strut = StrutOf(window);
      if (!strut.empty()) struts->push_back(std::move(strut));
      return;
    }
  };
  for (Window top : children_of(root)) {
    take_if_dock(top);
    for (Window child : children_of(top)) take_if_dock(child);
  }
}

}  // namespace

Rect WorkAreaFrom(const Rect& monitor, const Rect& root, const std::vector<long>& per_monitor,
                  const std::vector<std::vector<long>>& struts,
                  const std::vector<long>& desktop_area) {
  Rect area = monitor;
  if (FromList(monitor, per_monitor, &area)) return area;
  if (!struts.empty()) {
    // The struts must explain all the window manager reserves: one with a
    // panel of its own (or margins) publishes a smaller desktop area than
    // the docks' struts leave, and then only its own area is safe.
    bool explained = true;
    if (desktop_area.size() >= 4) {
      const Rect published{
          static_cast<int32_t>(desktop_area[0]), static_cast<int32_t>(desktop_area[1]),
          static_cast<int32_t>(desktop_area[2]), static_cast<int32_t>(desktop_area[3])};
      const Rect left = FromStruts(root, root, struts);
      explained = published.x <= left.x && published.y <= left.y &&
                  published.x + published.width >= left.x + left.width &&
                  published.y + published.height >= left.y + left.height;
    }
    if (explained) return FromStruts(monitor, root, struts);
  }
  if (desktop_area.size() >= 4 && FromList(monitor, desktop_area, &area)) return area;
  return monitor;
}

Rect WorkAreaOf(const Rect& monitor) {
  if (!x::WindowManagerRunning()) return monitor;
  Window root_window = x::Root();
  XWindowAttributes root_attributes{};
  XGetWindowAttributes(x::Dpy(), root_window, &root_attributes);
  const Rect root{0, 0, root_attributes.width, root_attributes.height};
  std::vector<long> current = x::ReadCardinals(root_window, "_NET_CURRENT_DESKTOP");
  const long desktop = current.empty() ? 0 : current[0];
  const std::string per_monitor_name = "_GTK_WORKAREAS_D" + std::to_string(desktop);
  std::vector<long> per_monitor = x::ReadCardinals(root_window, per_monitor_name.c_str());
  std::vector<std::vector<long>> struts;
  if (per_monitor.empty()) {
    // Windows may go while we read them: an error is no reason to stop.
    x::ErrorTrap trap("a listed window that has gone");
    for (long client : x::ReadCardinals(root_window, "_NET_CLIENT_LIST")) {
      std::vector<long> strut = StrutOf(static_cast<Window>(client));
      if (!strut.empty()) struts.push_back(std::move(strut));
    }
    if (struts.empty() && x::ReadCardinals(root_window, "_NET_WORKAREA").empty())
      DockStrutsInTree(root_window, &struts);
    trap.failed();
  }
  // One rectangle per desktop; this desktop's.
  std::vector<long> desktop_area;
  std::vector<long> all = x::ReadCardinals(root_window, "_NET_WORKAREA");
  const size_t index = static_cast<size_t>(std::max(0L, desktop)) * 4;
  if (all.size() >= index + 4) desktop_area.assign(all.begin() + index, all.begin() + index + 4);
  return WorkAreaFrom(monitor, root, per_monitor, struts, desktop_area);
}

}  // namespace gs
