#include "stage/fatal_stop.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "core/exit_hooks.h"
#include "core/threads.h"
#include "stage/error_box.h"
#include "stage/event_loop.h"
#include "stage/program_end.h"

namespace gs {
namespace {

// Windows belong to the main thread: it shows the box when it next serves
// this worker, and the worker waits here for the end.
[[noreturn]] void StopFromWorker(const std::string& text) {
  MarkThreadAsStopped();
  RunOnMainThread([text] {
    StopEventDelivery();
    ShowErrorBox("错误", text);
    DiscardExitHooks();
    EndProgram(-1);
  });
  for (;;) pause();
}

}  // namespace

std::string BuildErrorText(int32_t code, const std::string& message,
                           const std::vector<std::string>& where) {
  const std::string kBreak = "\r\n";
  std::string text = "运行时出错!" + kBreak;
  if (code != 0) text += kBreak + "错误代码：" + std::to_string(code) + kBreak;
  if (!message.empty()) text += kBreak + "错误信息：" + message + kBreak;
  for (const std::string& line : where) text += kBreak + line;
  text += kBreak;
  return text;
}

void RuntimeErrorStop(int32_t code, const std::string& message,
                      const std::vector<std::string>& where) {
  if (!IsMainThread()) StopFromWorker(BuildErrorText(code, message, where));
  // Only one fatal stop is ever shown.
  static std::once_flag once;
  std::call_once(once, [&] {
    std::string text = BuildErrorText(code, message, where);
    StopEventDelivery();
    ShowErrorBox("错误", text);
    DiscardExitHooks();
    EndProgram(-1);
  });
  for (;;) pause();
}

}  // namespace gs
