// The whole program for tests: the same code as the shipped binary, with the
// test clock seam and phase marks written to a trace file.
//   GS_TEST_TIME_SCALE  program time to real time (default 1)
//   GS_TEST_TRACE       file that receives "<microseconds> <mark>" lines, each
//                       followed by "<microseconds> asleep at <mark>": the main
//                       thread's time asleep in delays until then
//   GS_TEST_REAL_TIME_FROM  a mark from which on the clock runs at real speed
//   GS_TEST_HOLD_AT     a mark at which the program stops (after writing it)
//                       until the file GS_TEST_HOLD_FILE exists, for a test to
//                       look at the screen at that moment; from then on the
//                       clock runs at GS_TEST_SCALE_AFTER_HOLD, when given
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/clock.h"
#include "core/threads.h"
#include "show/entry.h"
#include "show/show_marks.h"
#include "tests/support/time_seam.h"

namespace {
int g_trace_fd = -1;
int64_t g_start_us = 0;
const char* g_real_time_from = nullptr;
const char* g_hold_at = nullptr;

// Waits (handling nothing) until the test lets the program go on.
void Hold() {
  const char* file = std::getenv("GS_TEST_HOLD_FILE");
  struct stat st {};
  while (file && stat(file, &st) != 0) {
    struct timespec pause_ts {
      0, 10000000
    };
    nanosleep(&pause_ts, nullptr);
  }
  if (const char* scale = std::getenv("GS_TEST_SCALE_AFTER_HOLD"))
    gs::test::SetTimeScale(std::atof(scale));
}

void WriteMark(const char* mark) {
  if (g_real_time_from && std::strcmp(mark, g_real_time_from) == 0) gs::test::SetTimeScale(1.0);
  if (g_trace_fd < 0) return;
  // Each mark, then the main thread's time asleep in delays so far.
  char line[320];
  int n = std::snprintf(line, sizeof line, "%lld %s\n%lld asleep at %s\n",
                        static_cast<long long>(gs::MonotonicUs() - g_start_us), mark,
                        static_cast<long long>(gs::MainThreadAsleepUs()), mark);
  if (n > 0) {
    ssize_t ignored = write(g_trace_fd, line, static_cast<size_t>(n));
    (void)ignored;
  }
  if (g_hold_at && std::strcmp(mark, g_hold_at) == 0) Hold();
}
}  // namespace

int main(int argc, char** argv) {
  g_start_us = gs::MonotonicUs();
  if (const char* scale = std::getenv("GS_TEST_TIME_SCALE"))
    gs::test::SetTimeScale(std::atof(scale));
  g_real_time_from = std::getenv("GS_TEST_REAL_TIME_FROM");
  g_hold_at = std::getenv("GS_TEST_HOLD_AT");
  if (g_real_time_from || g_hold_at) gs::SetShowMarkObserver(WriteMark);
  if (const char* trace = std::getenv("GS_TEST_TRACE")) {
    g_trace_fd = open(trace, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    gs::SetShowMarkObserver(WriteMark);
  }
  WriteMark("start");
  return gs::ProgramMain(argc, argv);
}
