// The exit hooks: routines that run once, in registration order, when the
// program ends normally. The fatal stop discards them instead.
#pragma once

#include <cstddef>

namespace gs {

using ExitHook = void (*)();

// Appends a hook unless it is already registered.
void RegisterExitHook(ExitHook hook);

// Runs the registered hooks once, in registration order, and empties the list.
void RunExitHooks();
// Empties the list without running anything.
void DiscardExitHooks();
size_t ExitHookCount();

}  // namespace gs
