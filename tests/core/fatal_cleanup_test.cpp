// What a signal or a sudden end must not leave behind: the registered files
// and folders go, the registered child is killed, and the signal then does
// what it did before (ends the process, or a handler of the program's own
// runs); a signal the process ignores stays ignored.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/fatal_cleanup.h"

namespace gs {
namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// The status the child's own SIGSEGV handler ends it with.
constexpr int kOwnHandlerStatus = 42;

void OwnHandler(int) {
  _exit(kOwnHandlerStatus);
}

enum class Ending { kRaise, kDirectCall };

struct Case {
  const char* name;
  int signal_number;
  Ending ending;
  bool ignored_before;   // the process ignores the signal (nohup)
  bool handler_before;   // the process has a handler of its own for it
  bool forget_second;    // the second file's registration is ended first
};

class FatalCleanup : public ::testing::TestWithParam<Case> {};

TEST_P(FatalCleanup, RemovesWhatIsRegisteredAndGoesOn) {
  const Case& c = GetParam();
  char pattern[] = "/tmp/gs-fatal-cleanup-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string top = pattern;
  const std::string folder = top + "/private";
  const std::string first = top + "/first.part", second = top + "/second.part";
  const std::string inner = folder + "/cookie";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {first, second, inner}) std::ofstream(path) << "x";

  int child_pipe[2];
  ASSERT_EQ(pipe(child_pipe), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(child_pipe[0]);
    // A child that lives until it is killed; the pipe's end it holds tells
    // the test when it has gone.
    const pid_t helper = fork();
    if (helper == 0) {
      for (;;) pause();
    }
    const int32_t helper_pid = helper;
    if (write(child_pipe[1], &helper_pid, sizeof helper_pid) != sizeof helper_pid) _exit(90);
    close(child_pipe[1]);
    if (c.ignored_before) signal(c.signal_number, SIG_IGN);
    if (c.handler_before) signal(c.signal_number, OwnHandler);
    // The folder is registered before the file in it: files go first all
    // the same.
    if (RemoveFolderOnFatalSignal(folder) < 0) _exit(91);
    if (RemoveFileOnFatalSignal(first) < 0 || RemoveFileOnFatalSignal(inner) < 0) _exit(92);
    const int second_registration = RemoveFileOnFatalSignal(second);
    if (second_registration < 0) _exit(93);
    if (c.forget_second) ForgetOnFatalSignal(second_registration);
    KillOnFatalSignal(helper);
    if (c.ending == Ending::kDirectCall) {
      CleanUpForFatalEndNow();
      CleanUpForFatalEndNow();  // once is enough; again does nothing
      _exit(0);
    }
    raise(c.signal_number);
    _exit(0);  // the signal was ignored
  }
  close(child_pipe[1]);
  int32_t helper = 0;
  ASSERT_EQ(read(child_pipe[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);

  const bool cleaned = !c.ignored_before;
  if (c.ignored_before || c.ending == Ending::kDirectCall) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else if (c.handler_before) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kOwnHandlerStatus) << status;
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
  }
  EXPECT_EQ(Exists(first), !cleaned);
  EXPECT_EQ(Exists(inner), !cleaned);
  EXPECT_EQ(Exists(folder), !cleaned);
  EXPECT_EQ(Exists(second), !cleaned || c.forget_second);

  // The helper's end of the pipe closes when it is killed.
  pollfd gone{child_pipe[0], POLLIN, 0};
  const bool helper_ended = poll(&gone, 1, cleaned ? 10000 : 500) == 1;
  EXPECT_EQ(helper_ended, cleaned);
  if (!helper_ended) kill(helper, SIGKILL);
  close(child_pipe[0]);
  std::error_code ignored;
  std::filesystem::remove_all(top, ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FatalCleanup,
    ::testing::Values(Case{"interrupt", SIGINT, Ending::kRaise, false, false, false},
                      Case{"termination", SIGTERM, Ending::kRaise, false, false, true},
                      Case{"hang_up", SIGHUP, Ending::kRaise, false, false, false},
                      Case{"quit", SIGQUIT, Ending::kRaise, false, false, false},
                      Case{"abort", SIGABRT, Ending::kRaise, false, false, false},
                      Case{"ignored_hang_up", SIGHUP, Ending::kRaise, true, false, false},
                      Case{"crash_with_own_handler", SIGSEGV, Ending::kRaise, false, true, false},
                      Case{"lost_connection", 0, Ending::kDirectCall, false, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gs
