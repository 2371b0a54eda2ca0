#include "core/fatal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace gs {
namespace {

// The interrupt and termination signals, then the crashes.
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// A place's state: the handler reads a path only once it is armed, and a
// path is only written while its place is not.
enum : int { kFree = 0, kWriting = 1, kArmed = 2, kDone = 3 };

struct Place {
  std::atomic<int> state{kFree};
  bool folder = false;
  char path[4096];
};

Place g_places[kFatalCleanupPaths];
std::atomic<int> g_child{0};
std::mutex g_registering;  // among threads registering; never in the handler
struct sigaction g_previous[NSIG];

void RemovePlaces(bool folders) {
  for (Place& place : g_places) {
    if (place.folder != folders) continue;
    int armed = kArmed;
    if (!place.state.compare_exchange_strong(armed, kDone)) continue;
    if (folders)
      rmdir(place.path);
    else
      unlink(place.path);
  }
}

void CleanUpAndGoOn(int signal_number) {
  const int saved = errno;
  CleanUpForFatalEndNow();
  // What the signal did before takes over once this handler returns (the
  // signal waits until then).
  sigaction(signal_number, &g_previous[signal_number], nullptr);
  raise(signal_number);
  errno = saved;
}

// Once, under g_registering.
void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = CleanUpAndGoOn;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kFatalSignals) {
    struct sigaction before {};
    sigaction(signal_number, nullptr, &before);
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) continue;
    g_previous[signal_number] = before;
    sigaction(signal_number, &action, nullptr);
  }
}

int Register(const std::string& path, bool folder) {
  std::lock_guard<std::mutex> lock(g_registering);
  InstallHandlers();
  if (path.empty() || path.size() >= sizeof g_places[0].path) return -1;
  for (int i = 0; i < kFatalCleanupPaths; ++i) {
    int free = kFree;
    if (!g_places[i].state.compare_exchange_strong(free, kWriting)) continue;
    g_places[i].folder = folder;
    std::memcpy(g_places[i].path, path.c_str(), path.size() + 1);
    g_places[i].state.store(kArmed);
    return i;
  }
  return -1;
}

}  // namespace

int RemoveFileOnFatalSignal(const std::string& path) {
  return Register(path, false);
}

int RemoveFolderOnFatalSignal(const std::string& path) {
  return Register(path, true);
}

void ForgetOnFatalSignal(int registration) {
  if (registration < 0 || registration >= kFatalCleanupPaths) return;
  std::lock_guard<std::mutex> lock(g_registering);
  g_places[registration].state.store(kFree);
}

void KillOnFatalSignal(int pid) {
  {
    std::lock_guard<std::mutex> lock(g_registering);
    if (pid > 0) InstallHandlers();
  }
  g_child.store(pid > 0 ? pid : 0);
}

void CleanUpForFatalEndNow() {
  const int child = g_child.exchange(0);
  if (child > 0) kill(static_cast<pid_t>(child), SIGKILL);
  RemovePlaces(false);
  RemovePlaces(true);
}

}  // namespace gs
