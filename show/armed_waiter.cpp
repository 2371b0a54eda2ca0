// How an armed greeting wakes. The login entry starts this waiter at every
// login, so a moment that passed while nobody was logged in plays at the
// next login; inside a running session (started at login, or by --arm) the
// waiter sleeps until the next moment. Its sleep ends at that moment on the
// real-time clock (a timer that also ends when the clock is set, and that a
// machine waking from sleep past the moment has already run out), when the
// armed folder changes, when the session ends, and at the latest after a
// minute, so that a change of time zone is seen within a minute. Moments are
// worked out again from their wall-clock times after every wake-up.
//
// Not a systemd user timer: only some sessions hand their display to the
// user manager, its transient timers go when it stops at logout, and the
// login entry is needed anyway; one waiter in the session works on every
// desktop, and runs only while something is armed.
#include "show/armed_waiter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

#include "greeting/armed_store.h"
#include "greeting/load.h"
#include "show/active_greeting.h"
#include "show/autostart_entry.h"
#include "show/program.h"
#include "stage/session_link.h"

namespace gs {
namespace {

constexpr int kLongestSleepMs = 60'000;
// At login the desktop is given a moment to draw itself before the show
// photographs it.
constexpr int kLoginSettleMs = 2'000;

void Say(const std::string& line) {
  std::fprintf(stderr, "greeting-show: %s\n", line.c_str());
}

// Plays the entry in a child process (the show ends its process) and waits
// for it to end. The entry was claimed, so it plays once whatever happens.
void Play(const ArmedStore& store, const ArmedEntry& entry, int fds_to_close[2]) {
  const pid_t child = fork();
  if (child == 0) {
    for (int i = 0; i < 2; ++i) close(fds_to_close[i]);
    if (!entry.standard) {
      Result<Payload> payload = store.ReadGreeting(entry.id);
      if (!payload) {
        Say("armed greeting " + std::to_string(entry.id) +
            " cannot be played: " + payload.reason());
        _exit(2);
      }
      GreetingLoad load = LoadGreetingFromPayload(*payload, "armed " + QuotedName(entry.from));
      for (const std::string& line : load.problems) std::fprintf(stderr, "%s\n", line.c_str());
      if (!load.greeting) _exit(2);
      UseGreeting(std::move(*load.greeting));
    }
    _exit(RunProgram());
  }
  if (child < 0) {
    Say("cannot start the show: fork failed");
    return;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

void Drain(int fd) {
  char buffer[4096];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

ArmedFolderState OpenArmedFolder(ArmedStore& store) {
  const Result<bool> opened = store.Open(false);
  if (!opened) {
    Say(opened.reason());
    return ArmedFolderState::kFailed;
  }
  return *opened ? ArmedFolderState::kOpen : ArmedFolderState::kNothingArmed;
}

int WakeArmed() {
  ArmedStore store;
  switch (OpenArmedFolder(store)) {
    case ArmedFolderState::kFailed:
      return 1;
    case ArmedFolderState::kNothingArmed:
      RemoveAutostartEntry();  // nothing was ever armed, or all is gone
      return 0;
    case ArmedFolderState::kOpen:
      break;
  }
  // One waiter per user; a second one (a login while --arm's waiter runs)
  // leaves it to the first.
  const int waiter = openat(store.descriptor(), ".waiter",
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (waiter < 0 || flock(waiter, LOCK_EX | LOCK_NB) != 0) return 0;
  SessionLink session;
  if (!session.ok()) {
    Say("--wake: no desktop to play on; armed greetings wait for the next login");
    return 1;
  }
  {
    ArmedStore::Lock lock(store);
    store.RemoveLeftovers();
  }
  int wakers[2] = {inotify_init1(IN_NONBLOCK | IN_CLOEXEC),
                   timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)};
  if (wakers[0] >= 0)
    inotify_add_watch(wakers[0], store.folder().c_str(),
                      IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE |
                          IN_ONLYDIR | IN_DONT_FOLLOW);
  bool first = true, reported = false;
  for (;;) {
    const ArmedListing listing = store.List();
    if (!reported) {
      for (const std::string& line : listing.problems) Say(line);
      reported = true;
    }
    const time_t now = std::time(nullptr);
    const ArmedEntry* due = nullptr;
    time_t next = 0;
    for (const ArmedEntry& entry : listing.entries) {
      const time_t moment = MomentOf(entry.at);
      if (moment <= now && !due) due = &entry;
      if (moment > now && (next == 0 || moment < next)) next = moment;
    }
    if (due) {
      // A session that ended (during the last show, say) plays nothing more:
      // what is due waits for the next login.
      pollfd link = {session.descriptor(), POLLIN, 0};
      if (poll(&link, 1, 0) > 0 && !session.StillThere()) return 0;
      const time_t latest = MomentOf(due->at) + static_cast<time_t>(due->within_days) * 86400;
      {
        ArmedStore::Lock lock(store);
        if (now > latest) {
          store.Remove(due->id);  // too late: dropped without a word
          continue;
        }
        if (!store.Claim(due->id)) continue;
      }
      if (first) usleep(kLoginSettleMs * 1000);
      first = false;
      Play(store, *due, wakers);
      ArmedStore::Lock lock(store);
      store.Finish(due->id);
      continue;
    }
    first = false;
    if (listing.entries.empty()) {
      ArmedStore::Lock lock(store);
      if (!store.List().entries.empty()) continue;
      RemoveAutostartEntry();
      return 0;
    }
    if (wakers[1] >= 0) {
      itimerspec at{};
      at.it_value.tv_sec = next;
      timerfd_settime(wakers[1], TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr);
    }
    // Until just past the moment, by the same clock that says when it is due.
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    const long long wait_ms = std::clamp<long long>(
        static_cast<long long>(next - clock.tv_sec) * 1000 - clock.tv_nsec / 1'000'000 + 1, 1,
        kLongestSleepMs);
    pollfd fds[3] = {{wakers[0], POLLIN, 0}, {wakers[1], POLLIN, 0},
                     {session.descriptor(), POLLIN, 0}};
    if (poll(fds, 3, static_cast<int>(wait_ms)) > 0) {
      if (fds[2].revents != 0 && !session.StillThere()) return 0;  // the session ended
      for (int i = 0; i < 2; ++i)
        if (fds[i].revents != 0) Drain(wakers[i]);
    }
  }
}

void StartWaiter(const std::string& program) {
  const pid_t child = fork();
  if (child == 0) {
    // Detached twice over, so it belongs to no terminal and no waiting parent.
    setsid();
    if (fork() != 0) _exit(0);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    // Nothing of the arming command's other files (a pipe someone waits on
    // to close, say) stays open for as long as the waiter runs.
    close_range(3, ~0U, 0);
    execl(program.c_str(), "greeting-show", "--wake", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace gs
