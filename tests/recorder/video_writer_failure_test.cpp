// When a recording cannot be written: refused before the first frame when
// the folder or the size will not do, and a disk that fills up (or a file
// size limit) part-way through leaves neither a partial file nor a changed
// older recording behind. The message names the file and the reason.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "media/video_writer.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A private copy of the mount table for this process, so test file
// systems mounted below are seen by nobody else. Needs root.
bool PrivateMounts() {
  static const bool entered = [] {
    if (unshare(CLONE_NEWNS) != 0) return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return entered;
}

class VideoWriterFailureTest : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/gs_recorder_fail_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    fs::remove_all(folder_);
  }

  // A small memory file system over the test's folder.
  bool MountSmallDisk(const char* options) {
    if (!PrivateMounts()) return false;
    mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, options) == 0;
    return mounted_;
  }

  std::string folder_;
  bool mounted_ = false;
};

TEST_F(VideoWriterFailureTest, RefusedBeforeTheFirstFrame) {
  WriteAll(folder_ + "/plain file", "x");
  fs::create_directory(folder_ + "/a folder");
  struct Case {
    const char* name;
    std::string path;
    int width, height;
    const char* reason;
  };
  const Case cases[] = {
      {"a missing folder", folder_ + "/missing/out.mp4", 640, 360, "No such file or directory"},
      {"a file for a folder", folder_ + "/plain file/out.mp4", 640, 360, "Not a directory"},
      {"a folder for the file", folder_ + "/a folder", 640, 360, "Is a directory"},
      {"an odd width", folder_ + "/out.mp4", 641, 360, "not an even size"},
      {"no size", folder_ + "/out.mp4", 0, 0, "not an even size"},
      {"a size beyond the encoder", folder_ + "/out.mp4", 16384, 360, "not an even size"},
      {"no video extension", folder_ + "/out.avi", 640, 360, "must end in .mp4, .webm or .mkv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoWriter writer;
    EXPECT_FALSE(writer.Open(c.path, c.width, c.height));
    EXPECT_EQ(writer.error().rfind("writing " + c.path + ": ", 0), 0u) << writer.error();
    EXPECT_NE(writer.error().find(c.reason), std::string::npos) << writer.error();
    const uint32_t pixel = 0;
    EXPECT_FALSE(writer.AddFrame(&pixel, 1, 1, 4)) << "nothing to add to";
    EXPECT_FALSE(writer.Finish());
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"a folder", "plain file"}));
  }
}

TEST_F(VideoWriterFailureTest, ReadOnlyFolderIsRefusedAtOnce) {
  const char* reason = "Permission denied";
  if (geteuid() == 0) {
    // Permission bits do not stop root; a read-only file system does.
    if (!MountSmallDisk("size=1m,ro")) GTEST_SKIP() << "cannot mount a test file system";
    reason = "Read-only file system";
  } else {
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const std::string path = folder_ + "/out.mp4";
  VideoWriter writer;
  EXPECT_FALSE(writer.Open(path, 640, 360));
  EXPECT_EQ(writer.error(), "writing " + path + ": " + reason);
  EXPECT_TRUE(Entries(folder_).empty());
  if (!mounted_) fs::permissions(folder_, fs::perms::owner_all);
}

// Pictures of noise, which no encoder can make small, fill a small disk
// quickly.
struct Filler {
  const char* name;
  const char* reason;
};

class VideoWriterFullTest : public VideoWriterFailureTest,
                            public testing::WithParamInterface<Filler> {};

TEST_P(VideoWriterFullTest, FailureMidWayLeavesNothingHalfWritten) {
  const std::string path = folder_ + "/show.mp4";
  const std::string reason = GetParam().reason;
  struct rlimit old_limit {};
  const bool limit_size = reason == "File too large";
  if (limit_size) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  } else if (!MountSmallDisk("size=2m")) {
    GTEST_SKIP() << "cannot mount a test file system (needs root)";
  }
  // An older recording under the same name stays as it was.
  WriteAll(path, "an older recording");

  constexpr int kWidth = 640, kHeight = 360;
  VideoWriter writer;
  ASSERT_TRUE(writer.Open(path, kWidth, kHeight)) << writer.error();
  std::mt19937 random(7);
  std::vector<uint32_t> pixels(kWidth * kHeight);
  const std::vector<float> silence(1470 * 2, 0.0f);
  bool failed = false;
  int frames = 0;
  for (; frames < 300 && !failed; ++frames) {
    for (uint32_t& p : pixels) p = random() & 0xFFFFFF;
    failed = !writer.AddFrame(pixels.data(), kWidth, kHeight, kWidth * 4) ||
             !writer.AddAudio(silence.data(), 1470);
  }
  if (!failed) failed = !writer.Finish();
  if (limit_size) setrlimit(RLIMIT_FSIZE, &old_limit);

  ASSERT_TRUE(failed) << "300 frames of noise fitted";
  EXPECT_LT(frames, 300);
  EXPECT_EQ(writer.error(), "writing " + path + ": " + reason);
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{"show.mp4"});
  EXPECT_EQ(ReadAll(path), "an older recording");
  // Once failed, it stays failed.
  EXPECT_FALSE(writer.AddFrame(pixels.data(), kWidth, kHeight, kWidth * 4));
  EXPECT_FALSE(writer.Finish());
}

INSTANTIATE_TEST_SUITE_P(Fillers, VideoWriterFullTest,
                         testing::Values(Filler{"FullDisk", "No space left on device"},
                                         Filler{"FileSizeLimit", "File too large"}),
                         [](const testing::TestParamInfo<Filler>& info) {
                           return info.param.name;
                         });

TEST_F(VideoWriterFailureTest, AbandonedRecordingLeavesNothing) {
  const uint32_t grey[4] = {0x808080, 0x808080, 0x808080, 0x808080};
  for (bool explicit_abort : {true, false}) {
    SCOPED_TRACE(explicit_abort ? "aborted" : "dropped");
    {
      VideoWriter writer;
      ASSERT_TRUE(writer.Open(folder_ + "/out.mp4", 2, 2)) << writer.error();
      EXPECT_EQ(Entries(folder_).size(), 1u) << "the temporary file";
      ASSERT_TRUE(writer.AddFrame(grey, 2, 2, 8));
      ASSERT_TRUE(writer.RepeatFrame());
      if (explicit_abort) {
        writer.Abort();
        EXPECT_TRUE(Entries(folder_).empty());
        EXPECT_FALSE(writer.RepeatFrame());
      }
    }
    EXPECT_TRUE(Entries(folder_).empty());
  }
}

TEST_F(VideoWriterFailureTest, FrameOfTheWrongSizeIsRefused) {
  const std::string path = folder_ + "/out.mp4";
  VideoWriter writer;
  ASSERT_TRUE(writer.Open(path, 4, 2)) << writer.error();
  const uint32_t pixels[8] = {};
  EXPECT_FALSE(writer.AddFrame(pixels, 2, 4, 8));
  EXPECT_EQ(writer.error(), "writing " + path + ": a frame of 2x4 does not fit the video's 4x2");
  EXPECT_TRUE(Entries(folder_).empty());
}

}  // namespace
}  // namespace gs
