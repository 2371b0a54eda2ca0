// The main thread's event loop: X events, repaints the canvas and labels owe,
// requests from other threads, and timer ticks, in that order of rank.
#include "stage/event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/driven_clock.h"
#include "core/threads.h"
#include "stage/canvas.h"
#include "stage/controls.h"
#include "stage/label.h"
#include "stage/screen_metrics.h"
#include "stage/session.h"
#include "stage/window_loader.h"
#include "stage/x_connection.h"

namespace gs {
namespace {

std::atomic<bool> g_ready{false};
std::atomic<bool> g_delivery_stopped{false};
std::atomic<bool> g_loop_running{false};
bool g_quit = false;
int g_wake_fd = -1;

struct Request {
  std::function<void()> fn;
  bool done = false;
  bool refused = false;
};
std::mutex g_channel_mutex;
std::condition_variable g_channel_done;
std::deque<Request*> g_requests;
bool g_channel_closed = false;

std::vector<int32_t> g_repaints;  // control ids owing a repaint, main thread only

void Wake() {
  if (g_wake_fd < 0) return;
  uint64_t one = 1;
  ssize_t ignored = write(g_wake_fd, &one, sizeof one);
  (void)ignored;
}

void DrainWake() {
  uint64_t value = 0;
  ssize_t ignored = read(g_wake_fd, &value, sizeof value);
  (void)ignored;
}

// Serves every queued request; returns whether any was served.
bool ServeRequests() {
  bool served = false;
  for (;;) {
    Request* request = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_channel_mutex);
      if (g_requests.empty()) break;
      request = g_requests.front();
      g_requests.pop_front();
    }
    if (!g_delivery_stopped.load()) request->fn();
    {
      std::lock_guard<std::mutex> lock(g_channel_mutex);
      request->done = true;
      if (g_delivery_stopped.load()) request->refused = true;
      if (ClockIsDriven()) ThreadServedByMain();
    }
    g_channel_done.notify_all();
    served = true;
  }
  return served;
}

void CarryOutRepaints() {
  while (!g_repaints.empty() && !g_delivery_stopped.load()) {
    int32_t id = g_repaints.front();
    g_repaints.erase(g_repaints.begin());
    Control* control = FindControl(id);
    if (!control || !control->live.load()) continue;
    if (control->kind == ControlKind::kCanvas) CanvasRepaintAll(control);
    if (control->kind == ControlKind::kLabel) LabelPaint(control);
  }
}

void Dispatch(XEvent& event) {
  if (HandleScreenEvent(event)) return;
  if (g_delivery_stopped.load()) return;
  HandleWindowEvent(event);
}

// Delivers at most one due tick; returns whether one was delivered.
bool DeliverOneTick() {
  WindowRecord* window = LoadedWindow(kMainWindowId);
  if (!window) return false;
  int64_t now = ProgramTimeUs();
  for (Control* control : window->controls) {
    if (control->kind != ControlKind::kTimer || !control->timer) continue;
    TimerState& timer = *control->timer;
    if (!timer.armed || now < timer.next_due_us) continue;
    // One tick for however many periods have passed; the rhythm continues from the due time.
    int64_t period_us = std::max<int64_t>(ScaledUs(timer.period), 1);
    int64_t missed = (now - timer.next_due_us) / period_us + 1;
    timer.next_due_us += missed * period_us;
    EventHandler handler = WindowHandlers().Get(control->design.handler);
    if (handler && !g_delivery_stopped.load()) {
      ForgetLateWakes();
      handler();
    }
    return true;
  }
  return false;
}

int64_t NextTickDueUs() {
  WindowRecord* window = LoadedWindow(kMainWindowId);
  int64_t next = INT64_MAX;
  if (!window) return next;
  for (Control* control : window->controls) {
    if (control->kind == ControlKind::kTimer && control->timer && control->timer->armed)
      next = std::min(next, control->timer->next_due_us);
  }
  return next;
}

void WaitForActivity(int64_t timeout_us) {
  Display* display = x::Dpy();
  XFlush(display);
  if (XPending(display)) return;
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {g_wake_fd, POLLIN, 0}};
  int timeout_ms = -1;
  if (timeout_us != INT64_MAX) {
    int64_t ms = (std::max<int64_t>(timeout_us, 0) + 999) / 1000;
    timeout_ms = static_cast<int>(std::min<int64_t>(ms, 60000));
  }
  int ready = poll(fds, 2, timeout_ms);
  if (ready > 0 && (fds[1].revents & POLLIN)) DrainWake();
}

// Idle with a driven clock: nothing waits for the wall clock. While another
// thread is still taking its step, wait for it (it either asks the main
// thread for something or goes to sleep); then move program time on to the
// next moment anything is due: a timer's tick or a sleeping worker.
void MoveDrivenTime(int64_t next_tick_us) {
  Display* display = x::Dpy();
  // Events our last requests caused are queued before time moves on.
  XSync(display, False);
  if (XPending(display)) return;
  // Busy first, then the queue: a thread queues its request before it stops
  // being busy, so one seen idle has its request in the queue by now, to be
  // served at this moment rather than after time has moved on.
  bool waiting = AnyThreadBusy();
  if (!waiting) {
    std::lock_guard<std::mutex> lock(g_channel_mutex);
    waiting = !g_requests.empty();
  }
  if (waiting) {
    pollfd fds[1] = {{g_wake_fd, POLLIN, 0}};
    if (poll(fds, 1, 5) > 0) DrainWake();
    return;
  }
  int64_t target = std::min(next_tick_us, NextSleeperWakeUs());
  // Nothing will ever be due (no timer, no sleeper): move on to the driver's
  // next stop, so the driver can see it and end.
  if (target == INT64_MAX) target = NextDriverStopUs();
  AdvanceProgramTime(target);
}

}  // namespace

bool FrameworkInit() {
  if (g_ready.load()) return true;
  if (!x::Open()) return false;
  MarkMainThread();
  // On a Wayland session the desktop may not be capturable: windows with an
  // alpha channel let the compositor show it where nothing is drawn.
  if (WaylandSession()) x::UseTransparentWindows();
  g_wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  SetBusyEndNotifier(Wake);
  StartScreenWatch();
  g_ready.store(true);
  return true;
}

bool FrameworkReady() {
  return g_ready.load();
}

void StopEventDelivery() {
  g_delivery_stopped.store(true);
  Wake();
}

bool EventDeliveryStopped() {
  return g_delivery_stopped.load();
}

bool EventLoopRunning() {
  return g_loop_running.load();
}

void RequestQuit() {
  g_quit = true;
}

void RequestRepaint(int32_t control_id) {
  if (std::find(g_repaints.begin(), g_repaints.end(), control_id) == g_repaints.end())
    g_repaints.push_back(control_id);
}

void RunEventLoop() {
  g_loop_running.store(true);
  if (!LoadedWindow(kMainWindowId) || !x::IsOpen()) return;
  Display* display = x::Dpy();
  g_quit = false;
  while (!g_quit && !g_delivery_stopped.load()) {
    CarryOutRepaints();
    bool busy = false;
    while (XPending(display) && !g_quit && !g_delivery_stopped.load()) {
      XEvent event;
      XNextEvent(display, &event);
      Dispatch(event);
      busy = true;
      CarryOutRepaints();
    }
    if (g_quit || g_delivery_stopped.load()) break;
    if (ServeRequests()) busy = true;
    if (busy) continue;
    if (!g_repaints.empty()) continue;
    if (DeliverOneTick()) continue;
    int64_t due = NextTickDueUs();
    if (ClockIsDriven())
      MoveDrivenTime(due);
    else
      WaitForActivity(due == INT64_MAX ? INT64_MAX : due - ProgramTimeUs());
  }
  g_loop_running.store(false);
}

void ProcessEvents() {
  if (!IsMainThread() || !x::IsOpen()) return;  // a worker owns no window
  Display* display = x::Dpy();
  CarryOutRepaints();
  while (XPending(display) && !g_delivery_stopped.load() && !g_quit) {
    XEvent event;
    XNextEvent(display, &event);
    Dispatch(event);
    CarryOutRepaints();
  }
}

void RefreshWindow(ControlRef control) {
  RunOnMainThread([control] {
    // The window itself is covered by its canvas; only its own pending
    // exposures would need paint, and the server paints its background.
    Control* c = FindControl(control.control_id);
    if (c && c->xwin && x::IsOpen()) {
      XEvent event;
      while (XCheckTypedWindowEvent(x::Dpy(), c->xwin, Expose, &event)) {
      }
    }
  });
}

bool RunOnMainThread(const std::function<void()>& fn) {
  if (IsMainThread()) {
    if (g_delivery_stopped.load()) return false;
    fn();
    return true;
  }
  Request request;
  request.fn = fn;
  std::unique_lock<std::mutex> lock(g_channel_mutex);
  if (g_channel_closed) return false;
  g_requests.push_back(&request);
  if (ClockIsDriven()) ThreadWaitsForMain();
  lock.unlock();
  Wake();
  lock.lock();
  g_channel_done.wait(lock, [&] { return request.done; });
  return !request.refused;
}

void CloseMainThreadChannel() {
  std::lock_guard<std::mutex> lock(g_channel_mutex);
  g_channel_closed = true;
  for (Request* request : g_requests) {
    request->done = true;
    request->refused = true;
    if (ClockIsDriven()) ThreadServedByMain();
  }
  g_requests.clear();
  g_channel_done.notify_all();
}

void WriteTimerPeriod(ControlRef ref, int32_t value) {
  Control* control = FindControl(ref.control_id);
  if (!control || !control->timer) return;
  TimerState& timer = *control->timer;
  int32_t v = std::max(value, 0);
  control->design.timer_period = v;
  if (v == timer.period) return;
  timer.period = v;
  timer.armed = false;
  if (v > 0) {
    timer.armed = true;
    timer.next_due_us = ProgramTimeUs() + ScaledUs(v);
  }
  Wake();
}

void ReleaseFramework() {
  if (g_wake_fd >= 0) close(g_wake_fd);
  g_wake_fd = -1;
  x::Close();
  ForgetMainThread();
  g_ready.store(false);
}

}  // namespace gs
