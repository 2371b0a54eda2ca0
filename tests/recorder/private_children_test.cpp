// The recorder's two helper programs, the private X server and ffmpeg, get
// only what they need: the server lets in only the holder of its cookie
// (not another user, not even ours without it), the cookie's file is ours
// alone and goes once used, a descriptor the caller left open reaches
// neither child, and both start when the caller has closed its standard
// input or output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/video_writer.h"
#include "stage/private_screen.h"
#include "tests/support/child_process.h"

// Last: its macros (None, Bool) clash with the test framework's names.
#include <X11/Xlib.h>

namespace gs {
namespace {

namespace fs = std::filesystem;

// Where each descriptor of a process leads.
std::vector<std::string> DescriptorTargets(pid_t pid) {
  std::vector<std::string> targets;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    targets.push_back(fs::read_symlink(entry.path(), error).string());
  }
  return targets;
}

// xdpyinfo on `display` as `uid` (through setpriv when not ours), with
// `authority` as its XAUTHORITY; its exit status.
int Connect(const std::string& display, uid_t uid, const std::string& authority) {
  test::ChildSpec spec;
  if (uid != geteuid()) {
    const std::string id = std::to_string(uid);
    spec.argv = {"setpriv", "--reuid", id, "--regid", id, "--clear-groups", "xdpyinfo",
                 "-display", display};
  } else {
    spec.argv = {"xdpyinfo", "-display", display};
  }
  spec.env = {{"XAUTHORITY", authority}, {"HOME", "/nonexistent"}};
  std::string output;
  return test::RunChild(spec, 20000, &output);
}

TEST(PrivateScreenTest, OnlyTheCookieHolderGetsIn) {
  PrivateScreen screen;
  const Result<void> started = screen.Start(320, 240);
  ASSERT_TRUE(started) << started.reason();
  const std::string authority = screen.authority();
  ASSERT_FALSE(authority.empty());
  struct stat file {}, folder {};
  ASSERT_EQ(stat(authority.c_str(), &file), 0);
  ASSERT_EQ(stat(fs::path(authority).parent_path().c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(file.st_uid, geteuid());

  struct Case {
    const char* who;
    uid_t uid;
    std::string authority;
    bool admitted;
  };
  const Case cases[] = {
      {"we, with the cookie", geteuid(), authority, true},
      {"we, without it", geteuid(), "/dev/null", false},
      {"another user (65534)", 65534, "/dev/null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    if (c.uid != geteuid() && geteuid() != 0) {
      std::printf("skipped: changing user needs root\n");
      continue;
    }
    EXPECT_EQ(Connect(screen.display(), c.uid, c.authority) == 0, c.admitted);
  }

  // Once connected the file goes; the server keeps the cookie.
  screen.ForgetAuthority();
  EXPECT_FALSE(fs::exists(authority));
  EXPECT_FALSE(fs::exists(fs::path(authority).parent_path()));
  EXPECT_NE(Connect(screen.display(), geteuid(), "/dev/null"), 0);
}

TEST(PrivateScreenTest, EachScreenHasItsOwnCookie) {
  PrivateScreen first, second;
  for (PrivateScreen* screen : {&first, &second}) {
    const Result<void> started = screen->Start(320, 240);
    ASSERT_TRUE(started) << started.reason();
  }
  EXPECT_NE(first.display(), second.display());
  EXPECT_EQ(Connect(first.display(), geteuid(), first.authority()), 0);
  EXPECT_NE(Connect(first.display(), geteuid(), second.authority()), 0);
  const std::string authority = first.authority();
  first.Stop();
  EXPECT_FALSE(fs::exists(authority)) << "stopping removes it too";
}

// A child program, started from this process with the marker file open
// without close-on-exec.
struct Child {
  const char* name;
  // Starts it; its pid, or -1 with a message.
  std::function<pid_t(std::string* error)> start;
};

class ChildDescriptorsTest : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/gs_children_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::vector<Child> Children() {
    return {
        {"Xvfb",
         [this](std::string* error) {
           const Result<void> started = screen_.Start(320, 240);
           if (started) return screen_.pid();
           *error = started.reason();
           return pid_t{-1};
         }},
        {"ffmpeg",
         [this](std::string* error) {
           if (writer_.Open(folder_ + "/out.mp4", 320, 240)) return writer_.encoder_pid();
           *error = writer_.error();
           return -1;
         }},
    };
  }

  std::string folder_;
  PrivateScreen screen_;
  VideoWriter writer_;
};

TEST_F(ChildDescriptorsTest, InheritedDescriptorsStayOut) {
  const std::string marker = folder_ + "/inherited";
  // Above the numbers the children are given, as a caller's would be.
  const int opened = open(marker.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(opened, 0);
  const int fd = fcntl(opened, F_DUPFD, 20);  // without close-on-exec
  close(opened);
  ASSERT_GE(fd, 20);
  for (const Child& child : Children()) {
    SCOPED_TRACE(child.name);
    std::string error;
    const pid_t pid = child.start(&error);
    ASSERT_GT(pid, 0) << error;
    // Once it runs the program (until then it is a copy of this process).
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    for (int i = 0; i < 500 && fs::read_symlink(exe).filename() != child.name; ++i) usleep(10000);
    ASSERT_EQ(fs::read_symlink(exe).filename(), child.name);
    const std::vector<std::string> targets = DescriptorTargets(pid);
    for (const std::string& target : targets) EXPECT_NE(target, marker);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0"), "/dev/null");
  }
  close(fd);
}

// In a child process of the test with standard input (and output) closed,
// so that the pipes land on the low numbers: both helpers start and answer.
TEST_F(ChildDescriptorsTest, StartWithStandardDescriptorsClosed) {
  for (const std::vector<int>& closed : {std::vector<int>{0}, std::vector<int>{0, 1}}) {
    for (const Child& child : Children()) {
      SCOPED_TRACE(testing::Message() << child.name << " with " << closed.size()
                                      << " standard descriptor(s) closed");
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        for (int fd : closed) close(fd);
        std::string error;
        const pid_t started = child.start(&error);
        bool ok = started > 0;
        if (!ok) std::fprintf(stderr, "%s did not start: %s\n", child.name, error.c_str());
        if (ok && std::string(child.name) == "Xvfb") {
          setenv("XAUTHORITY", screen_.authority().c_str(), 1);
          Display* display = XOpenDisplay(screen_.display().c_str());
          ok = display != nullptr;
          if (display) XCloseDisplay(display);
          if (!ok) std::fprintf(stderr, "no connection to %s\n", screen_.display().c_str());
        } else if (ok) {
          const std::vector<uint32_t> pixels(320 * 240, 0x336699);
          ok = writer_.AddFrame(pixels.data(), 320, 240, 320 * 4) && writer_.Finish();
        }
        screen_.Stop();
        _exit(ok ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::DescribeExit(status);
      fs::remove(folder_ + "/out.mp4");
    }
  }
}

}  // namespace
}  // namespace gs
