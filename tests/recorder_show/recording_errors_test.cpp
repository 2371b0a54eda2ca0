// What the recorder refuses before it renders anything, and a disk that
// fills up half way: the exit status, the message, and no file left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/recorder_show/recording_run.h"
#include "tests/show/show_process.h"
#include "tests/support/child_process.h"
#include "tests/support/virtual_desktop.h"

namespace gs::test {
namespace {

class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/gs-recording-errors-XXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "";
  }
  ~Folder() { RunCommand({"rm", "-rf", path_}, 10000); }
  const std::string& path() const { return path_; }
  // Names in the folder, sorted, so a left-over file shows.
  std::string Listing() const {
    std::string out;
    RunCommand({"ls", "-A", path_}, 5000, &out);
    return out;
  }

 private:
  std::string path_;
};

struct Refusal {
  const char* what;
  std::string output;  // under the folder
  std::vector<std::string> arguments;
  // The programs on PATH: all (nullptr), or only these (a folder of links).
  const std::vector<std::string>* programs;
  int status;
  const char* message;  // a piece of the message
};

TEST(RecordingErrors, RefusedBeforeRendering) {
  Folder folder;
  ASSERT_FALSE(folder.path().empty());
  std::ofstream(folder.path() + "/a-file") << "x";
  // A PNG header claiming 5000 x 5000 pixels, with nothing after it.
  std::ofstream(folder.path() + "/huge.png", std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x13\x88\0\0\x13\x88\x08\x06\0\0\0", 29);
  const std::vector<std::string> nothing, only_xvfb = {"Xvfb"}, only_ffmpeg = {"ffmpeg"};
  const Refusal cases[] = {
      {"a missing folder", "/missing/show.mp4", {"--size", "640x360"}, nullptr, 1, "missing"},
      {"a file where the folder should be",
       "/a-file/show.mp4",
       {"--size", "640x360"},
       nullptr,
       1,
       "a-file"},
      {"no Xvfb", "/show.mp4", {"--size", "640x360"}, &only_ffmpeg, 1,
       "recording needs Xvfb, which is not installed (Debian: apt install xvfb)"},
      {"no Xvfb and no ffmpeg", "/show.mp4", {}, &nothing, 1, "xvfb"},
      {"no ffmpeg", "/show.webm", {"--size", "640x360"}, &only_xvfb, 1,
       "greeting-show: recording needs ffmpeg, which is not installed (Debian: apt install "
       "ffmpeg)\n"},
      {"an odd size", "/show.mp4", {"--size", "641x360"}, nullptr, 2, "--size"},
      {"too small", "/show.mp4", {"--size", "318x240"}, nullptr, 2, "--size"},
      {"too large", "/show.mp4", {"--size", "3842x2160"}, nullptr, 2, "--size"},
      {"not a size", "/show.mp4", {"--size", "wide"}, nullptr, 2, "--size"},
      {"not a video name", "/show.avi", {}, nullptr, 2, ".mp4, .webm or .mkv file, not '"},
      {"no extension", "/show", {}, nullptr, 2, ".mp4, .webm or .mkv"},
      {"an unreadable background",
       "/show.mp4",
       {"--background", "/nonexistent.png"},
       nullptr,
       2,
       "/nonexistent.png"},
      {"an endless background", "/show.mp4", {"--background", "/dev/zero"}, nullptr, 2,
       "/dev/zero is not a regular file"},
      {"a background of too many pixels",
       "/show.mp4",
       {"--background", folder.path() + "/huge.png"},
       nullptr,
       2,
       "is 5000x5000 pixels"},
  };
  int bins = 0;
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    if (c.programs) {
      // A PATH with only these programs.
      const std::string bin = folder.path() + "/bin" + std::to_string(bins++);
      ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
      for (const std::string& program : *c.programs) {
        std::string found;
        ASSERT_EQ(RunCommand({"sh", "-c", "command -v " + program}, 5000, &found), 0);
        while (!found.empty() && found.back() == '\n') found.pop_back();
        ASSERT_EQ(symlink(found.c_str(), (bin + "/" + program).c_str()), 0);
      }
      env.push_back({"PATH", bin});
    }
    const std::string before = folder.Listing();
    RecordRun run = Record(folder.path() + c.output, c.arguments, env, 30000);
    EXPECT_EQ(run.status, c.status) << run.output;
    std::string lower = run.output;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string wanted = c.message;
    for (char& ch : wanted) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(lower.find(wanted), std::string::npos) << run.output;
    // A message given whole, to its line's end, is all that is said.
    if (wanted.back() == '\n') {
      EXPECT_EQ(run.output, c.message);
    }
    EXPECT_EQ(folder.Listing(), before) << "nothing is left behind";
    EXPECT_LT(run.wall_seconds, 5.0) << "refused before rendering";
  }
}

// The output folder is a 1 MB memory file system in a mount namespace of its
// own; the recording fills it some twenty seconds into the show. The test
// build of the program marks the show's phases, so the trace tells how far
// the show went on after the failure.
TEST(RecordingErrors, DiskFullEndsTheRecordingAndRemovesThePartialFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (RunCommand({"unshare", "-m", "true"}, 5000) != 0) GTEST_SKIP() << "no mount namespaces here";
  Folder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string small = folder.path() + "/small";
  const std::string trace = folder.path() + "/show.trace";
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  // The shell reports the folder's contents after the program ended, inside
  // the namespace (the memory file system ends with it).
  const std::string script =
      "mount -t tmpfs -o size=1m none \"$1\" || exit 90; shift; "
      "\"$@\"; status=$?; echo \"left: [$(ls -A \"$0\")]\"; exit $status";
  ChildSpec spec;
  spec.argv = {"unshare", "-m",     "--propagation", "private",    "sh",       "-c",
               script,    small,    small,           RunnerPath(), "--record", small + "/show.mp4",
               "--size",  "640x360"};
  spec.env = {{"DISPLAY", std::nullopt}, {"GS_TEST_TRACE", trace}};
  std::string output;
  const int status = RunChild(spec, 120000, &output);
  std::printf("%s", output.c_str());
  ASSERT_NE(status, 90) << "could not mount: " << output;
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("No space left on device; nothing was written"), std::string::npos)
      << output;
  EXPECT_NE(output.find("left: []"), std::string::npos) << "the partial file is gone";
  EXPECT_EQ(output.find("recorded"), std::string::npos);
  // The show had started, and ended with the failure: it did not play on,
  // unrecorded, to its end.
  std::string marks;
  RunCommand({"cat", trace}, 5000, &marks);
  EXPECT_NE(marks.find("first heart"), std::string::npos) << marks;
  EXPECT_EQ(marks.find("cards"), std::string::npos) << marks;
}

// Stopped from outside half way (Ctrl-C in its terminal, or a plain kill):
// the hidden file it was writing goes with it.
TEST(RecordingErrors, InterruptedRecordingLeavesNothing) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    ChildSpec spec;
    spec.argv = {ShippedPath(), "--record", folder.path() + "/show.mp4", "--size", "640x360"};
    spec.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    std::string error;
    pid_t pid = SpawnChild(spec, &error);
    ASSERT_GT(pid, 0) << error;
    // Until the recording is under way: its temporary file holds frames.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string listing;
    while (std::chrono::steady_clock::now() < until) {
      listing = folder.Listing();
      struct stat info {};
      const std::string part = folder.path() + "/" + listing.substr(0, listing.find('\n'));
      if (!listing.empty() && stat(part.c_str(), &info) == 0 && info.st_size > 100000) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(listing.find(".part"), std::string::npos) << listing;
    kill(pid, signal_number);
    int status = 0;
    for (int i = 0; i < 500 && ChildAlive(pid, &status); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (pid > 0) StopChild(pid, 200);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << DescribeExit(status);
    EXPECT_EQ(folder.Listing(), "") << "the partial file is gone";
  }
}

// The recorder's child named `name` (as the kernel knows it), or -1.
pid_t ChildNamed(pid_t parent, const std::string& name) {
  std::string listing;
  RunCommand({"sh", "-c", "cat /proc/[0-9]*/stat 2>/dev/null"}, 5000, &listing);
  size_t at = 0;
  while (at < listing.size()) {
    const size_t end = std::min(listing.find('\n', at), listing.size());
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    const size_t open = line.find(" ("), close = line.rfind(") ");
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && line.substr(open + 2, close - open - 2) == name)
      return static_cast<pid_t>(std::atoi(line.c_str()));
  }
  return -1;
}

bool Gone(pid_t pid) {
  for (int i = 0; i < 250; ++i) {
    if (kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A helper program ending half way: ffmpeg killed (as by a crash or the
// out-of-memory killer), or the private X server gone (its connection
// lost). The show ends at once with status 1 and a message, and neither the
// partial file nor the other helper is left behind.
TEST(RecordingErrors, HelperEndingHalfWayLeavesNothing) {
  struct Case {
    const char* killed;
    const char* other;
    const char* message;
  };
  for (const Case& c :
       {Case{"ffmpeg", "Xvfb", ": ffmpeg stopped unexpectedly (Killed); nothing was written\n"},
        Case{"Xvfb", "ffmpeg", ": the private screen was lost; nothing was written\n"}}) {
    SCOPED_TRACE(c.killed);
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string log = folder.path() + ".log";
    ChildSpec spec;
    spec.argv = {ShippedPath(), "--record", folder.path() + "/show.mp4", "--size", "640x360"};
    spec.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    spec.log_path = log;
    std::string error;
    pid_t pid = SpawnChild(spec, &error);
    ASSERT_GT(pid, 0) << error;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string listing;
    while (std::chrono::steady_clock::now() < until) {
      listing = folder.Listing();
      struct stat info {};
      const std::string part = folder.path() + "/" + listing.substr(0, listing.find('\n'));
      if (!listing.empty() && stat(part.c_str(), &info) == 0 && info.st_size > 100000) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(listing.find(".part"), std::string::npos) << listing;
    const pid_t killed = ChildNamed(pid, c.killed), other = ChildNamed(pid, c.other);
    ASSERT_GT(killed, 0);
    ASSERT_GT(other, 0);
    kill(killed, SIGKILL);
    int status = 0;
    const auto killed_at = std::chrono::steady_clock::now();
    for (int i = 0; i < 500 && ChildAlive(pid, &status); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - killed_at).count();
    if (pid > 0) StopChild(pid, 200);
    std::string output;
    RunCommand({"cat", log}, 5000, &output);
    unlink(log.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << DescribeExit(status) << output;
    EXPECT_LT(took, 5.0) << "the show ends at once";
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    EXPECT_EQ(output.find("recorded"), std::string::npos) << output;
    EXPECT_EQ(folder.Listing(), "") << "the partial file is gone";
    EXPECT_TRUE(Gone(other)) << c.other << " outlived the recording";
  }
}

}  // namespace
}  // namespace gs::test
