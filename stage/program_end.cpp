#include "stage/program_end.h"

#include <unistd.h>

#include <cstdio>

#include "core/exit_hooks.h"
#include "core/threads.h"
#include "stage/event_loop.h"
#include "stage/window_loader.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define GS_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define GS_LEAK_CHECK 1
#endif
#endif

namespace gs {
namespace {
EndObserver g_end_observer = nullptr;
}  // namespace

void SetEndObserver(EndObserver observer) {
  g_end_observer = observer;
}

void StopWorkers() {
  StopAndJoinWorkers(CloseMainThreadChannel);
}

void ReleaseStage(void (*after_windows)()) {
  ReleaseWindows();
  if (after_windows) after_windows();
  ReleaseFramework();
}

void EndProgram(int32_t exit_code) {
  // No further event reaches a handler.
  StopEventDelivery();
  // The workers read the flower lists and move controls: stop them before
  // anything they touch is released.
  StopWorkers();
  if (EndObserver observer = g_end_observer) {
    g_end_observer = nullptr;  // once, even if it ends the program itself
    exit_code = observer(exit_code);
  }
  // The windows, the exit hooks once each, then the rest of the stage.
  ReleaseStage(RunExitHooks);
  // End the process. Music threads may still sit in a sound-server call;
  // they are not waited for.
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef GS_LEAK_CHECK
  __lsan_do_leak_check();
#endif
  _exit(exit_code & 0xFF);
}

}  // namespace gs
