// A recording started from inside a desktop session, here a Wayland
// session's environment, uses nothing of that session: not its session bus
// (so no screenshot portal), not its Wayland display, not its sound server.
// Each of them is a listening socket that would take a connection; none is
// taken, and the video shows the calm picture under the show, not a picture
// of anyone's desktop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/calm_picture.h"
#include "tests/recorder_show/recording_run.h"

namespace gs::test {
namespace {

namespace fs = std::filesystem;

// A socket listening at `path` that nobody answers for.
int Listen(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(RecordingSession, NothingOfTheSessionIsUsed) {
  char pattern[] = "/tmp/gs-recording-session-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string runtime = folder + "/runtime";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((runtime + "/pulse").c_str(), 0700), 0);

  struct Service {
    const char* what;
    std::string socket;
    int fd = -1;
  };
  std::vector<Service> services = {
      {"the session bus named by DBUS_SESSION_BUS_ADDRESS", folder + "/bus"},
      {"the session bus in the runtime folder", runtime + "/bus"},
      {"the Wayland display", runtime + "/wayland-1"},
      {"the sound server named by PULSE_SERVER", folder + "/pulse"},
      {"the sound server in the runtime folder", runtime + "/pulse/native"},
  };
  for (Service& service : services) {
    service.fd = Listen(service.socket);
    ASSERT_GE(service.fd, 0) << service.socket;
  }
  const std::string video = folder + "/show.mp4";
  RecordRun run = Record(video, {"--size", "320x240"},
                         {{"XDG_SESSION_TYPE", "wayland"},
                          {"XDG_CURRENT_DESKTOP", "GNOME"},
                          {"WAYLAND_DISPLAY", "wayland-1"},
                          {"XDG_RUNTIME_DIR", runtime},
                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder + "/bus"},
                          {"PULSE_SERVER", "unix:" + folder + "/pulse"}},
                         300000);
  EXPECT_EQ(run.status, 0) << run.output;
  for (Service& service : services) {
    SCOPED_TRACE(service.what);
    const int connection = accept(service.fd, nullptr, nullptr);
    EXPECT_LT(connection, 0) << "a connection was made";
    EXPECT_EQ(errno, EAGAIN);
    if (connection >= 0) close(connection);
    close(service.fd);
  }

  // The first frame: the calm picture, with the first flower of the first
  // heart across its middle (at this size it is large).
  const DecodedFile decoded = DecodeFile(video, [](int64_t pts) { return pts < 3; });
  ASSERT_EQ(decoded.error, "");
  ASSERT_FALSE(decoded.pictures.empty());
  const Image calm = CalmPicture(320, 240);
  const std::vector<uint32_t> first = ToRgb(decoded.pictures[0]);
  for (const auto& [top, bottom] : {std::pair{0, 70}, std::pair{180, 240}}) {
    SCOPED_TRACE(testing::Message() << "rows " << top << " to " << bottom);
    const Difference difference = Compare(first, calm.pixels, 320, top, bottom, 16);
    EXPECT_LT(difference.mean, 3.0);
    EXPECT_LT(difference.share_over, 0.01);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace gs::test
