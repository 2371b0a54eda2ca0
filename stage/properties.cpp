/*
 * Reads and writes single settings of controls, moves them and copies them, handing each change to
 * a live X window to the main thread through RunOnMainThread. A control has two sets of values.
 * The design values (d_left, d_visible and so on) are kept whether or not it is live. The live
 * values (x, y, w, h) belong to it while it is on screen. Geometry and visibility are written to
 * the design values at once and reach the window only when the control is live. Captions, colours,
 * timer periods and pictures need a live control. Lookups go through Resolve, which calls
 * RuntimeErrorStop when the window is not loaded.
 */
#include "stage/properties.h"

#include <X11/Xlib.h>

#include <algorithm>

#include "stage/canvas.h"
#include "stage/event_loop.h"
#include "stage/fatal_stop.h"
#include "stage/label.h"
#include "stage/live_controls.h"
#include "stage/picture_button.h"
#include "stage/window_loader.h"
#include "stage/x_connection.h"

namespace gs {
namespace {

// Why a control is looked up. This decides how strict the lookup is and which message an error
// gives.
enum class Access { kRead, kWrite, kMove };

// The window must be loaded for any access. A missing control is an error only for kMove;
// otherwise null comes back and the caller does nothing.
Control* Resolve(ControlRef ref, Access access) {
  if (!LoadedWindow(ref.window_id)) RuntimeErrorStop(0, "未载入欲访问窗口组件所在的窗口");
  Control* control = FindControl(ref.control_id);
  if (!control) {
    if (access == Access::kMove) RuntimeErrorStop(0, "指定窗口或窗口组件不存在或尚未载入");
    return nullptr;  // a reference that names nothing: ignored
  }
  return control;
}

// Like Resolve, but a control that is found and not live is also an error, and the message says
// whether it was being read or written.
Control* ResolveLive(ControlRef ref, Access access) {
  Control* control = Resolve(ref, access);
  if (control && !control->live.load()) {
    RuntimeErrorStop(0, access == Access::kRead ? "读取组件属性时发现指定窗口尚未载入"
                                                : "修改组件属性时发现指定窗口尚未载入");
  }
  return control;
}

bool IsGeometry(Setting s) {
  return s == Setting::kLeft || s == Setting::kTop || s == Setting::kWidth || s == Setting::kHeight;
}

// Applies a geometry change on the main thread (workers wait for it).
void ApplyGeometry(Control* control, Setting setting, int32_t value) {
  // Rechecks live on the main thread, since the control may have been taken down after the caller
  // checked. A change that leaves all four values as they were is dropped. A picture button is
  // told only when its size changed, not when only its place did.
  RunOnMainThread([control, setting, value] {
    if (!control->live.load()) return;
    int32_t x = control->x.load(), y = control->y.load(), w = control->w.load(),
            h = control->h.load();
    if (setting == Setting::kLeft) x = value;
    if (setting == Setting::kTop) y = value;
    if (setting == Setting::kWidth) w = value;
    if (setting == Setting::kHeight) h = value;
    if (x == control->x.load() && y == control->y.load() && w == control->w.load() &&
        h == control->h.load())
      return;
    bool resized = w != control->w.load() || h != control->h.load();
    SetLiveGeometry(control, x, y, w, h);
    if (resized && control->kind == ControlKind::kPictureButton) PictureButtonResized(control);
  });
}

}  // namespace

// Geometry comes from the live values while the control is on screen and from the design values
// otherwise, so it can be read before the control is shown. Visibility is always the design value.
// A control without the matching part reads 0, as does any setting not listed, e.g. kCaption.
int32_t ReadProperty(ControlRef ref, Setting setting) {
  Control* control = Resolve(ref, Access::kRead);
  if (!control) return 0;
  bool live = control->live.load();
  switch (setting) {
    case Setting::kLeft:
      return live ? control->x.load() : control->d_left.load();
    case Setting::kTop:
      return live ? control->y.load() : control->d_top.load();
    case Setting::kWidth:
      return live ? control->w.load() : control->d_width.load();
    case Setting::kHeight:
      return live ? control->h.load() : control->d_height.load();
    case Setting::kVisible:
      return control->d_visible.load() ? 1 : 0;
    default:
      break;
  }
  // Called only for its check: a control that is not live goes to RuntimeErrorStop here.
  ResolveLive(ref, Access::kRead);
  switch (setting) {
    case Setting::kBackColour:
      return control->label ? static_cast<int32_t>(control->label->back_colour) : 0;
    case Setting::kTimerPeriod:
      return control->timer ? control->timer->period : 0;
    case Setting::kTextColour:
      return control->canvas ? static_cast<int32_t>(control->canvas->text_colour) : 0;
    default:
      return 0;
  }
}

void WriteProperty(ControlRef ref, Setting setting, int32_t value) {
  // An integer visibility goes to the bool overload with every non-zero value as true, so 2 shows
  // the control just as 1 does.
  if (setting == Setting::kVisible) {
    WriteProperty(ref, setting, value != 0);
    return;
  }
  Control* control = Resolve(ref, Access::kWrite);
  if (!control) return;
  if (IsGeometry(setting)) {
    // Positions are clamped to [kMinPosition, kMaxPosition] and sizes to [0, kMaxPosition], so a
    // width of -5 becomes 0.
    if (setting == Setting::kLeft || setting == Setting::kTop)
      value = std::clamp(value, kMinPosition, kMaxPosition);
    else
      value = std::clamp(value, 0, kMaxPosition);
    if (setting == Setting::kLeft) control->d_left = value;
    if (setting == Setting::kTop) control->d_top = value;
    if (setting == Setting::kWidth) control->d_width = value;
    if (setting == Setting::kHeight) control->d_height = value;
    // The design value is kept even when the control is not live; only a live control also gets
    // the window change.
    if (control->live.load()) ApplyGeometry(control, setting, value);
    return;
  }
  // The write runs on the main thread. A control lacking the part the setting belongs to (timer,
  // label or canvas) ignores it, and so does a setting not handled here.
  ResolveLive(ref, Access::kWrite);
  RunOnMainThread([control, setting, value] {
    switch (setting) {
      case Setting::kTimerPeriod:
        // The timer is addressed by kMainWindowId together with the control's own id, not by the
        // window in ref.
        if (control->timer) WriteTimerPeriod({kMainWindowId, control->id}, value);
        break;
      case Setting::kBackColour:
        if (control->label) {
          control->label->back_colour = static_cast<uint32_t>(value);
          LabelChanged(control);
        }
        break;
      case Setting::kTextColour:
        if (control->canvas) CanvasSetTextColour(control, static_cast<uint32_t>(value));
        break;
      default:
        break;
    }
  });
}

// Any setting other than kVisible is ignored. For a timer only the design value changes; other
// controls are shown or hidden on the main thread, and only when live.
void WriteProperty(ControlRef ref, Setting setting, bool value) {
  Control* control = Resolve(ref, Access::kWrite);
  if (!control || setting != Setting::kVisible) return;
  control->d_visible = value;
  if (control->design.kind == ControlKind::kTimer) return;
  if (!control->live.load()) return;
  RunOnMainThread([control, value] { SetLiveVisible(control, value); });
}

// Only a label's caption is written. The lambda holds its own copy of the string.
void WriteProperty(ControlRef ref, Setting setting, const std::string& value) {
  Control* control = ResolveLive(ref, Access::kWrite);
  if (!control || setting != Setting::kCaption || !control->label) return;
  RunOnMainThread([control, value] {
    control->label->caption = value;
    LabelChanged(control);
  });
}

// Only a canvas takes a background picture. The pointer, not the bytes, is what goes to the main
// thread.
void WriteProperty(ControlRef ref, Setting setting, const ByteBlock* value) {
  Control* control = ResolveLive(ref, Access::kWrite);
  if (!control || setting != Setting::kBackgroundPicture || !control->canvas) return;
  RunOnMainThread([control, value] { CanvasSetBackgroundBytes(control, value); });
}

// Unlike the property writes, this needs a live control, and it copies all four resulting values
// into the design values too. A missing argument keeps the current value, and a width or height of
// -1 does the same. MoveControl(ref, 10) only moves the left edge, to 10.
void MoveControl(ControlRef ref, std::optional<int32_t> left, std::optional<int32_t> top,
                 std::optional<int32_t> width, std::optional<int32_t> height) {
  Control* control = Resolve(ref, Access::kMove);
  if (!control->live.load()) RuntimeErrorStop(0, "指定窗口或窗口组件不存在或尚未载入");
  RunOnMainThread([=] {
    int32_t x = control->x.load(), y = control->y.load(), w = control->w.load(),
            h = control->h.load();
    if (left) x = *left;
    if (top) y = *top;
    if (width && *width != -1) w = *width;
    if (height && *height != -1) h = *height;
    if (x == control->x.load() && y == control->y.load() && w == control->w.load() &&
        h == control->h.load())
      return;
    bool resized = w != control->w.load() || h != control->h.load();
    control->d_left = x;
    control->d_top = y;
    control->d_width = w;
    control->d_height = h;
    SetLiveGeometry(control, x, y, w, h);
    if (resized && control->kind == ControlKind::kPictureButton) PictureButtonResized(control);
  });
}

// The copy is built from the window's design snapshot, not from the live control, so it starts
// with the designed settings. Window id 0, control id 0, the window itself and ids absent from the
// snapshot all give false. The copy gets a fresh id from NextCopyId and kNoHandler in place of the
// source's handler.
bool CopyControl(ControlRef source, ControlRef& target) {
  WindowRecord* window = LoadedWindow(source.window_id);
  if (source.window_id == 0 || !window || source.control_id == 0) return false;
  if (source.control_id == window->self->id) return false;
  const ControlDesign* design = nullptr;
  for (const ControlDesign& d : window->snapshot)
    if (d.id == source.control_id) design = &d;
  if (!design) return false;
  // The target variable must hold a reference of the same kind (or nothing yet).
  if (target.control_id != 0) {
    Control* existing = FindControl(target.control_id);
    if (existing && existing->kind != design->kind) return false;
  }
  Control* live_source = FindControl(source.control_id);
  ControlDesign copy = *design;
  copy.id = NextCopyId();
  copy.handler = kNoHandler;
  auto control = std::make_unique<Control>(copy);
  // On a failed create or register, the half-made control is destroyed and the unique_ptr frees
  // it, so target stays as it was.
  if (!CreateLiveControl(control.get(), window->self->xwin)) {
    DestroyLiveControl(control.get());
    return false;
  }
  if (!RegisterControl(control.get())) {
    DestroyLiveControl(control.get());
    return false;
  }
  // Directly below the source, hidden.
  if (live_source && live_source->xwin && control->xwin) {
    XWindowChanges changes{};
    changes.sibling = live_source->xwin;
    changes.stack_mode = Below;
    XConfigureWindow(x::Dpy(), control->xwin, CWSibling | CWStackMode, &changes);
  }
  // The copy goes just before the source in the controls list. When the source has no live
  // control, find returns end and the copy goes last.
  auto it = std::find(window->controls.begin(), window->controls.end(), live_source);
  window->controls.insert(it, control.get());
  // The raw pointer is stored in controls before the unique_ptr moves into owned. The object
  // itself does not move, so that pointer stays valid.
  target = {source.window_id, copy.id};
  window->owned.push_back(std::move(control));
  return true;
}

}  // namespace gs
