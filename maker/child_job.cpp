/*
 * Runs one child process at a time, with its standard output and error on a new pseudo-terminal
 * and its standard input from /dev/null, and reports back through two callbacks. Start opens the
 * terminal pair, spawns the child and registers two GLib main-loop watches. OnOutput drains the
 * terminal, keeps the output and passes the last percentage of each chunk to Progress. OnExit
 * drains what is left, releases the terminal and the pid, and calls Done once with the exit status
 * and the output stripped of terminal controls. pid_ > 0 is what running() means, and OnExit is
 * where pid_ and terminal_ go back to -1.
 */
#include "maker/child_job.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace gs {
namespace {

// Once output_ reaches this size, OnOutput stops appending to it but still reads, so the child
// never blocks on a full terminal.
constexpr size_t kMaxOutputBytes = 64 * 1024;  // kept for the error message

// Terminal control sequences and carriage returns out; lines kept.
std::string PlainText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if (c == '\033') {
      ++i;
      // When the escape is a CSI sequence, stop just before its letter; the ++i that follows steps
      // over that letter.
      if (i < text.size() && text[i] == '[')
        while (i + 1 < text.size() && !std::isalpha(static_cast<unsigned char>(text[i + 1]))) ++i;
      ++i;
      continue;
    }
    if (c == '\r') {
      const size_t line = out.rfind('\n');
      out.erase(line == std::string::npos ? 0 : line + 1);
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

// Walks back from the last '%' over digits and dots. For example, "copy 12.5% done" yields "12.5",
// which gives 0.125. Values above 100 come back as 1. A '%' with no number before it, or no '%' at
// all, gives -1.
double ChildJob::LastPercent(const std::string& text) {
  const size_t percent = text.rfind('%');
  if (percent == std::string::npos) return -1;
  size_t start = percent;
  while (start > 0 && (std::isdigit(static_cast<unsigned char>(text[start - 1])) ||
                       text[start - 1] == '.'))
    --start;
  if (start == percent) return -1;
  const double value = std::strtod(text.substr(start, percent - start).c_str(), nullptr);
  return value < 0 ? 0 : value > 100 ? 1 : value / 100;
}

// Both watches are disconnected first, so no callback reaches a half-destroyed object. A child
// still running gets SIGTERM and is waited for, so it is reaped and not left behind.
ChildJob::~ChildJob() {
  output_watch_.disconnect();
  exit_watch_.disconnect();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (terminal_ >= 0) close(terminal_);
}

Result<void> ChildJob::Start(const std::vector<std::string>& argv, Progress progress, Done done,
                             const std::string& folder) {
  if (running()) return Fail("another job is still running");
  // The controlling end stays with the parent. O_CLOEXEC keeps it out of the child, so when the
  // child exits its side fully closes and reads end.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    const Failure failure = Fail(std::string("no terminal for the child: ") + std::strerror(errno));
    if (master >= 0) close(master);
    return failure;
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    const Failure failure = Fail(std::string("no terminal for the child: ") + std::strerror(errno));
    close(master);
    return failure;
  }
  struct termios settings {};
  if (tcgetattr(slave, &settings) == 0) {
    // Without OPOST the terminal would turn each "\n" the child writes into "\r\n". PlainText
    // would then treat every line as redrawn and empty it.
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // bytes as written
    tcsetattr(slave, TCSANOW, &settings);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a child that asks for input gets end of file instead of
  // waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int result = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the child's end is closed, so that the child's exit alone ends the
  // terminal's output.
  close(slave);
  if (result != 0) {
    close(master);
    return Fail("cannot start " + argv[0] + ": " + std::strerror(result));
  }
  pid_ = pid;
  terminal_ = master;
  output_.clear();
  progress_ = std::move(progress);
  done_ = std::move(done);
  // Non-blocking, so that OnOutput's read loop ends at EAGAIN instead of stalling the main loop.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  output_watch_ = Glib::signal_io().connect(sigc::mem_fun(*this, &ChildJob::OnOutput), master,
                                            Glib::IOCondition::IO_IN | Glib::IOCondition::IO_HUP |
                                                Glib::IOCondition::IO_ERR);
  exit_watch_ = Glib::signal_child_watch().connect(sigc::mem_fun(*this, &ChildJob::OnExit), pid);
  // -1 tells the caller the job has started but no percentage has been seen yet.
  if (progress_) progress_(-1);
  return {};
}

void ChildJob::Cancel() {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

// Reads until the terminal is empty (EAGAIN keeps the watch) or closed (0 bytes, or an error such
// as EIO, removes it). Only the percentage within each chunk read is looked at.
bool ChildJob::OnOutput(Glib::IOCondition) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal_, buffer, sizeof buffer);
    if (got > 0) {
      if (output_.size() < kMaxOutputBytes) output_.append(buffer, static_cast<size_t>(got));
      const double fraction = LastPercent(std::string(buffer, static_cast<size_t>(got)));
      if (fraction >= 0 && progress_) progress_(fraction);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    return false;  // the child's side is closed
  }
}

void ChildJob::OnExit(GPid pid, int status) {
  // Output written just before the exit may still sit in the terminal, so it is read before the
  // terminal is closed.
  OnOutput(Glib::IOCondition::IO_IN);  // what is left
  output_watch_.disconnect();
  if (terminal_ >= 0) close(terminal_);
  terminal_ = -1;
  pid_ = -1;
  Glib::spawn_close_pid(pid);
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // done_ is moved out and pid_ is already -1 before Done runs, so Done can Start the next job on
  // this same object.
  Done done = std::move(done_);
  progress_ = nullptr;
  if (done) done(exit_status, PlainText(output_));
}

}  // namespace gs
