#include "stage/private_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/clock.h"

namespace gs {

std::string FindXvfb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

PrivateScreen::~PrivateScreen() {
  Stop();
}

bool PrivateScreen::Start(int width, int height, std::string* error) {
  std::string xvfb = FindXvfb();
  if (xvfb.empty()) {
    *error = "recording needs Xvfb, which is not installed (Debian: apt install xvfb)";
    return false;
  }
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot start Xvfb: ") + std::strerror(errno);
    return false;
  }
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    *error = std::string("cannot start Xvfb: ") + std::strerror(errno);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return false;
  }
  if (pid_ == 0) {
    // SIGTERM, not SIGKILL: Xvfb then removes its socket and lock file.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    // Xvfb writes its display number to descriptor 3; its own chatter goes nowhere.
    dup2(pipe_fds[1], 3);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    setsid();
    execl(xvfb.c_str(), "Xvfb", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-displayfd",
          "3", "-noreset", "-nocursor", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string number;
  const int64_t give_up = MonotonicMs() + 10000;
  while (MonotonicMs() < give_up) {
    pollfd fd{pipe_fds[0], POLLIN, 0};
    int ready = poll(&fd, 1, 50);
    if (ready > 0) {
      char buffer[32];
      ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, static_cast<size_t>(got));
      if (number.find('\n') != std::string::npos) break;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
  }
  close(pipe_fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty() || pid_ < 0) {
    *error = "Xvfb did not start";
    Stop();
    return false;
  }
  display_ = ":" + number;
  return true;
}

void PrivateScreen::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace gs
