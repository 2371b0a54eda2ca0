/*
 * Starts a hidden Xvfb server that only holders of a fresh random cookie may reach, and stops it
 * again. Start makes a private folder under TMPDIR (or /tmp) and writes one wildcard
 * MIT-MAGIC-COOKIE-1 entry into an authority file there. It registers both for removal on a fatal
 * signal, launches Xvfb with that file, and reads the display number Xvfb writes to descriptor 3.
 * Every failure inside Start goes through Stop, which first calls ForgetAuthority and then ends
 * the server with SIGTERM, moving to SIGKILL after about a second.
 */
#include "stage/private_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/child_process.h"
#include "core/fatal_cleanup.h"
#include "core/clock.h"

namespace gs {
namespace {

// Writes a field the way an authority entry stores it: a two-byte big-endian length, then the
// bytes. A 300-byte field gets the prefix 0x01 0x2C. Only the low 16 bits of the size are written.
void PutField(std::string& out, const std::string& field) {
  out += static_cast<char>(field.size() >> 8);
  out += static_cast<char>(field.size() & 0xFF);
  out += field;
}

// One entry for any address and any display: the server takes every cookie
// in the file, and the client's lookup matches the wildcard family.
std::string AuthorityEntry(const std::string& cookie) {
  std::string entry = "\xFF\xFF";  // FamilyWild
  PutField(entry, "");
  PutField(entry, "");
  PutField(entry, "MIT-MAGIC-COOKIE-1");
  PutField(entry, cookie);
  return entry;
}

// Asks getrandom for 16 bytes, looping because one call may return fewer bytes than asked. EINTR
// retries; any other error, or a zero return, gives false and leaves the cookie partly filled.
bool FreshCookie(std::string* cookie) {
  cookie->assign(16, '\0');
  size_t got = 0;
  while (got < cookie->size()) {
    const ssize_t n = getrandom(cookie->data() + got, cookie->size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// TMPDIR counts only when it is an absolute path. An unset, empty or relative value falls back to
// /tmp.
std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir == '/' ? dir : "/tmp";
}

}  // namespace

std::string FindXvfb() {
  return FindProgram("Xvfb");
}

PrivateScreen::~PrivateScreen() {
  Stop();
}

// Can be repeated: after the first call both paths are empty, so unlink and rmdir are skipped. The
// file goes before the folder because rmdir removes only an empty directory. std::exchange hands
// the old registration ids over and leaves -1 behind.
void PrivateScreen::ForgetAuthority() {
  if (!authority_.empty()) unlink(authority_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
  authority_.clear();
  folder_.clear();
  ForgetOnFatalSignal(std::exchange(authority_cleanup_, -1));
  ForgetOnFatalSignal(std::exchange(folder_cleanup_, -1));
}

Result<void> PrivateScreen::Start(int width, int height) {
  const std::string xvfb = FindXvfb();
  if (xvfb.empty())
    return Fail("recording needs Xvfb, which is not installed (Debian: apt install xvfb)");
  // From here on every failure runs Stop, which removes whatever of the folder, the file and the
  // child already exists.
  auto fail = [&](const std::string& what) -> Result<void> {
    Stop();
    return Fail("cannot start Xvfb: " + what);
  };

  // The cookie, in a file only we can read, in a folder only we can enter.
  std::string folder = TemporaryFolder() + "/gs-screen-XXXXXX";
  // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700.
  if (!mkdtemp(folder.data())) return fail(std::strerror(errno));
  folder_ = folder;
  authority_ = folder_ + "/authority";
  // A signal or a lost connection meanwhile takes the cookie with it.
  folder_cleanup_ = RemoveFolderOnFatalSignal(folder_);
  authority_cleanup_ = RemoveFileOnFatalSignal(authority_);
  std::string cookie;
  if (!FreshCookie(&cookie)) return fail("no random numbers for its cookie");
  // O_EXCL refuses a file that already exists. fchmod below sets exactly 0600, whatever the umask
  // removed.
  const int auth_fd = open(authority_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (auth_fd < 0) return fail(std::strerror(errno));
  const std::string entry = AuthorityEntry(cookie);
  const bool written = fchmod(auth_fd, 0600) == 0 &&
                       write(auth_fd, entry.data(), entry.size()) ==
                           static_cast<ssize_t>(entry.size());
  // close is checked as well, so an error reported only at close still fails the start.
  if (close(auth_fd) != 0 || !written) return fail("cannot write its authority file");

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  ChildStart start;
  start.program = xvfb;
  // Xvfb writes its display number to descriptor 3; its own chatter goes nowhere.
  start.argv = {"Xvfb",        "-screen", "0",      std::to_string(width) + "x" +
                                                       std::to_string(height) + "x24",
                "-nolisten",   "tcp",     "-auth",  authority_,
                "-displayfd",  "3",       "-noreset", "-nocursor"};
  start.descriptors = {{pipe_fds[1], 3}};
  // SIGTERM, not SIGKILL: Xvfb then removes its socket and lock file.
  start.death_signal = SIGTERM;
  start.own_session = true;
  const Result<pid_t> child = StartChild(start);
  // The parent drops its write end at once, so when Xvfb exits or closes descriptor 3 the read
  // below sees end of file instead of waiting.
  close(pipe_fds[1]);
  if (!child) {
    close(pipe_fds[0]);
    return fail(child.reason());
  }
  pid_ = *child;
  std::string number;
  // Polls in 50 ms steps for at most 10 s until a newline arrives. Each round also reaps the child
  // with WNOHANG, so a server that dies early ends the wait with pid_ set to -1.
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
    Stop();
    return Fail("Xvfb did not start");
  }
  display_ = ":" + number;
  return {};
}

void PrivateScreen::Stop() {
  ForgetAuthority();
  if (pid_ <= 0) return;
  // Gives the server 100 rounds of 10 ms, one second in all, to exit after SIGTERM, then sends
  // SIGKILL and waits for it without a limit.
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
