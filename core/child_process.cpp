#include "core/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace gs {
namespace {

// Only async-signal-safe calls from here on: the parent may have threads.
[[noreturn]] void BecomeChild(const ChildStart& start, pid_t parent, char* const* argv,
                              int highest_target) {
  if (start.death_signal != 0) {
    prctl(PR_SET_PDEATHSIG, start.death_signal);
    if (getppid() != parent) _exit(127);
  }
  // Lift every wanted descriptor above the targets first, so that moving one
  // into place never overwrites another still to be moved.
  int lifted[16];
  const size_t count = std::min<size_t>(start.descriptors.size(), 16);
  for (size_t i = 0; i < count; ++i) {
    lifted[i] = fcntl(start.descriptors[i].first, F_DUPFD_CLOEXEC, highest_target + 1);
    if (lifted[i] < 0) _exit(127);
  }
  bool placed[3] = {false, false, false};
  for (size_t i = 0; i < count; ++i) {
    const int target = start.descriptors[i].second;
    if (dup2(lifted[i], target) < 0) _exit(127);
    // dup2 onto a different number clears close-on-exec; say so explicitly
    // all the same, it is the whole point.
    const int flags = fcntl(target, F_GETFD);
    if (flags < 0 || fcntl(target, F_SETFD, flags & ~FD_CLOEXEC) < 0) _exit(127);
    if (target < 3) placed[target] = true;
  }
  for (int standard = 0; standard < 3; ++standard) {
    if (placed[standard]) continue;
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(127);
    if (null != standard) {
      if (dup2(null, standard) < 0) _exit(127);
      close(null);
    }
  }
  // Everything else goes: the lifted copies and whatever the caller left open.
  bool wanted[64] = {};
  for (size_t i = 0; i < count; ++i) {
    if (start.descriptors[i].second < 64) wanted[start.descriptors[i].second] = true;
  }
  for (int fd = 3; fd <= highest_target; ++fd) {
    if (!wanted[fd]) close(fd);
  }
  if (close_range(static_cast<unsigned>(highest_target) + 1, ~0u, 0) != 0) {
    rlimit limit{};
    rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    last = std::min<rlim_t>(last, 1 << 20);
    for (rlim_t fd = static_cast<rlim_t>(highest_target) + 1; fd < last; ++fd)
      close(static_cast<int>(fd));
  }
  if (start.own_session) setsid();
  // Signals as a freshly started program expects them.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) signal(signal_number, SIG_DFL);
  execv(start.program.c_str(), argv);
  _exit(127);
}

}  // namespace

Result<pid_t> StartChild(const ChildStart& start) {
  std::vector<char*> argv;
  for (const std::string& word : start.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int highest_target = 2;
  for (const auto& [from, to] : start.descriptors) highest_target = std::max(highest_target, to);
  if (start.descriptors.size() > 16 || highest_target >= 64)
    return Fail("too many descriptors for a child");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return Fail(std::strerror(errno));
  if (pid == 0) BecomeChild(start, parent, argv.data(), highest_target);
  return pid;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t begin = 0;
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
    if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return {};
}

}  // namespace gs
