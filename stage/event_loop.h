// The main thread's event loop: set-up of the window system, X events,
// repaints that controls owe, timer ticks, and the channel through which
// other threads have the main thread act for them.
#pragma once

#include <cstdint>
#include <functional>

#include "stage/control_ref.h"

namespace gs {

// Sets the window system up on the calling thread, which becomes the main
// thread. False when no X display is reachable.
bool FrameworkInit();
bool FrameworkReady();
// Closes what FrameworkInit opened (the wake-up descriptor and the display).
void ReleaseFramework();

// Delivers events until no window is left.
void RunEventLoop();
bool EventLoopRunning();
// Ends the event loop after the current event (no window is left).
void RequestQuit();

// From now on no event reaches a handler.
void StopEventDelivery();
bool EventDeliveryStopped();

// Handles the events already waiting for the calling thread (never waits).
void ProcessEvents();
// Paints what the given window still owes to the screen.
void RefreshWindow(ControlRef control);

// Runs `fn` on the main thread. From the main thread it runs at once; from
// another thread it is queued, served when the main thread idles in its
// event loop, and the caller waits until it is done. False when the channel
// has been closed (the program is ending) and `fn` did not run.
bool RunOnMainThread(const std::function<void()>& fn);
// Closes the channel: queued and future requests are refused at once.
void CloseMainThreadChannel();

// Timers: write a period (rules of the timer period setting).
void WriteTimerPeriod(ControlRef timer, int32_t value);

// A repaint the canvas or a label owes, carried out by the event loop.
void RequestRepaint(int32_t control_id);

}  // namespace gs
