// Builds the main window from its design, delivers its created event, shows it
// at its start position, and handles the window's own events.
#include "stage/window_loader.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>

#include "core/threads.h"
#include "stage/canvas.h"
#include "stage/content_anchor.h"
#include "stage/event_loop.h"
#include "stage/fatal_stop.h"
#include "stage/label.h"
#include "stage/live_controls.h"
#include "stage/top_level.h"
#include "stage/x_connection.h"

namespace gs {
namespace {
std::unique_ptr<WindowRecord> g_window;
HandlerTable g_handlers;

void ShowAtStartPosition(Control* control, const WindowDesign& design) {
  if (!design.start_maximised) {
    SetLiveVisible(control, true);
    return;
  }
  bool was_mapped = control->mapped;
  PlaceOverWorkArea(control);
  if (!was_mapped) SetLiveVisible(control, true);
  Activate(control);
}

void CloseOnEsc(const XKeyEvent& key) {
  KeySym sym = XLookupKeysym(const_cast<XKeyEvent*>(&key), 0);
  unsigned modifiers = key.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
  if (sym == XK_Escape && modifiers == 0) CloseMainWindow();
}

}  // namespace

const HandlerTable& WindowHandlers() {
  return g_handlers;
}

WindowRecord* LoadedWindow(int32_t window_id) {
  if (window_id != kMainWindowId) return nullptr;
  return g_window.get();
}

void LoadWindow(const WindowDesign& design, const HandlerTable& handlers) {
  const std::vector<std::string> where = {"窗口: " + design.window.name};
  if (!FrameworkReady() && !FrameworkInit()) {
    RuntimeErrorStop(0, "载入启动窗口失败", where);
  }
  g_handlers = handlers;
  auto record = std::make_unique<WindowRecord>();
  record->snapshot = design.controls;
  auto self = std::make_unique<Control>(design.window);
  record->self = self.get();
  Display* display = x::Dpy();

  // 1. The window, hidden, at its design place and size.
  XSetWindowAttributes attributes{};
  attributes.background_pixel = x::PixelForColourValue(design.window.back_colour);
  attributes.event_mask =
      KeyPressMask | StructureNotifyMask | FocusChangeMask | ExposureMask | PropertyChangeMask;
  attributes.bit_gravity = NorthWestGravity;
  attributes.backing_store = NotUseful;
  unsigned long mask = CWBackPixel | CWEventMask | CWBitGravity | CWBackingStore;
  // Transparent windows have a visual of their own; their controls take it over.
  if (x::TransparentWindows()) {
    attributes.colormap = x::DefaultColormapId();
    attributes.border_pixel = 0;
    mask |= CWColormap | CWBorderPixel;
  }
  Window top = XCreateWindow(display, x::Root(), design.window.left, design.window.top,
                             static_cast<unsigned>(std::max(1, design.window.width)),
                             static_cast<unsigned>(std::max(1, design.window.height)), 0,
                             x::Depth(), InputOutput, x::DefaultVisualPtr(), mask, &attributes);
  if (!top) RuntimeErrorStop(0, "载入启动窗口失败", where);
  self->xwin = top;
  self->x = design.window.left;
  self->y = design.window.top;
  self->w = design.window.width;
  self->h = design.window.height;
  SetTopLevelHints(top, design);
  SetPositionHints(self.get());
  self->live = true;
  RegisterControl(self.get());

  // 2. The controls, from the last to the first, hidden.
  std::vector<Control*> ordered(design.controls.size(), nullptr);
  for (size_t i = design.controls.size(); i-- > 0;) {
    auto control = std::make_unique<Control>(design.controls[i]);
    if (!CreateLiveControl(control.get(), top)) RuntimeErrorStop(0, "载入启动窗口失败", where);
    RegisterControl(control.get());
    ordered[i] = control.get();
    record->owned.push_back(std::move(control));
  }
  record->controls = ordered;
  record->owned.push_back(std::move(self));

  // 3. Stacking: the first in the description on top, each next one directly below.
  std::vector<Window> stack;
  for (Control* control : ordered)
    if (control->xwin) stack.push_back(control->xwin);
  if (!stack.empty()) XRestackWindows(display, stack.data(), static_cast<int>(stack.size()));

  // 4. Show the controls that are visible by design.
  for (Control* control : ordered)
    if (control->design.visible) SetLiveVisible(control, true);
  XFlush(display);
  g_window = std::move(record);

  // 5. The created event runs the whole opening show.
  EventHandler created = g_handlers.Get(design.window.handler);
  if (created && !EventDeliveryStopped()) {
    ForgetLateWakes();
    created();
  }

  // 6. The two further notifications have no handler. Then the start position.
  WindowRecord* window = g_window.get();
  if (window && window->self->design.visible && !EventDeliveryStopped())
    ShowAtStartPosition(window->self, design);
}

void HandleWindowEvent(XEvent& event) {
  WindowRecord* window = g_window.get();
  if (!window) return;
  Control* self = window->self;
  if (event.xany.window == self->xwin) {
    switch (event.type) {
      case KeyPress:
        CloseOnEsc(event.xkey);
        return;
      case ClientMessage:
        if (static_cast<Atom>(event.xclient.data.l[0]) == x::GetAtom("WM_DELETE_WINDOW"))
          CloseMainWindow();
        return;
      case MapNotify:
        Activate(self);
        return;
      case ConfigureNotify:
        // Moved or resized by the window manager: the contents stay put.
        KeepContentAnchored(self);
        return;
      default:
        return;
    }
  }
  if (event.type == KeyPress) {  // from a child that has the focus
    CloseOnEsc(event.xkey);
    return;
  }
  if (event.type == Expose) {
    for (Control* control : window->controls) {
      if (control->xwin != event.xexpose.window) continue;
      if (control->kind == ControlKind::kCanvas) {
        CanvasOnExpose(control, event.xexpose.x, event.xexpose.y, event.xexpose.width,
                       event.xexpose.height);
      } else if (control->kind == ControlKind::kLabel && event.xexpose.count == 0) {
        LabelPaint(control);
      }
      return;
    }
  }
}

void ReleaseWindows() {
  if (!g_window) return;
  if (x::IsOpen()) {
    for (Control* control : g_window->controls) DestroyLiveControl(control);
    DestroyLiveControl(g_window->self);
    XSync(x::Dpy(), False);
  }
  UnregisterAllControls();
  DropContentAnchor();
  g_window.reset();
}

void CloseMainWindow() {
  if (!g_window) return;
  // The workers move controls of this window: they stop before it goes.
  StopAndJoinWorkers(CloseMainThreadChannel);
  ReleaseWindows();
  // No window is left: the loop ends with a quit request.
  RequestQuit();
}

}  // namespace gs
