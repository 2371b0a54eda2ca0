/*
 * Keeps a mutex-guarded list of exit hooks that refuses duplicates; running them takes the whole
 * list out under the lock.
 */
#include "core/exit_hooks.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace gs {
namespace {
std::mutex g_hooks_mutex;
std::vector<ExitHook> g_hooks;
}  // namespace

void RegisterExitHook(ExitHook hook) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  if (std::find(g_hooks.begin(), g_hooks.end(), hook) == g_hooks.end()) g_hooks.push_back(hook);
}

void RunExitHooks() {
  std::vector<ExitHook> hooks;
  {
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    // Hooks then run unlocked, so one may register another, which lands in the emptied list and
    // waits for a later run.
    hooks.swap(g_hooks);
  }
  for (ExitHook hook : hooks) hook();
}

void DiscardExitHooks() {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_hooks.clear();
}

size_t ExitHookCount() {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  return g_hooks.size();
}

}  // namespace gs
