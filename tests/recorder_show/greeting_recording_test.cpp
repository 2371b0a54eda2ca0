// A personal greeting recorded by the shipped program: its message is in the
// closing frame and its song in the sound track from the tune change on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

#include "tests/music/sound_fixtures.h"
#include "tests/recorder_show/recording_run.h"
#include "tests/show/show_process.h"
#include "tests/support/x_probe.h"

namespace gs::test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr double kToneHz = 1000;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Pixels of the greeting's own text colour (magenta) in the rectangle.
int Magenta(const std::vector<uint32_t>& frame, int x0, int y0, int w, int h) {
  int count = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const uint32_t p = frame[static_cast<size_t>(y) * kWidth + x];
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      count += r > 170 && b > 170 && g < 100;
    }
  return count;
}

TEST(GreetingRecording, MessageAndSongAreInTheVideo) {
  char dir[] = "/tmp/gs-greeting-recording-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  // A steady 1 kHz tone of eight seconds as the song.
  const Bytes song = RiffWave({{"fmt ", U8MonoFormat()}, {"data", Tone(kToneHz, 8000, 100)}});
  std::ofstream(folder + "/song.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
  WriteFile(folder + "/greeting.toml",
            "message = \"Made for you\"\ntext_colour = \"#FF00FF\"\nsong = \"song.wav\"\n");
  const std::string video = folder + "/greeting.mp4";
  // On a terminal, so the progress line shows too.
  RecordRun run = Record(video, {folder + "/greeting.toml", "--size", "640x360"}, {}, 600000, true);
  const size_t last_line = run.output.rfind('\r');
  std::printf("[ record   ] greeting at 640x360: %.1f s, exit %d\n%s\n", run.wall_seconds,
              run.status,
              run.output.substr(last_line == std::string::npos ? 0 : last_line + 1).c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  double show = 0, wall = 0;
  EXPECT_TRUE(ReadRecordedLine(run.output, &show, &wall)) << run.output;
  // The progress line: per cent, time spent and time left, rewritten in place.
  int percent = -1, elapsed = -1, left = -1;
  const size_t progress = run.output.rfind("recording: ");
  ASSERT_NE(progress, std::string::npos) << run.output;
  EXPECT_EQ(
      std::sscanf(run.output.c_str() + progress, "recording: %d%%, %d s elapsed, about %d s left",
                  &percent, &elapsed, &left),
      3)
      << run.output.substr(progress, 80);
  EXPECT_GE(percent, 90);
  EXPECT_LE(percent, 100);
  EXPECT_LE(left, 5);

  const int64_t last = FrameAt(timeline::kEnd);
  const std::set<int64_t> wanted = {last - 1, last};
  DecodedFile d = DecodeFile(video, [&](int64_t pts) { return wanted.count(pts) > 0; });
  std::remove(video.c_str());
  std::remove((folder + "/song.wav").c_str());
  std::remove((folder + "/greeting.toml").c_str());
  rmdir(folder.c_str());
  ASSERT_EQ(d.error, "");
  std::map<int64_t, std::vector<uint32_t>> frames;
  for (const Picture420& picture : d.pictures)
    if (!picture.y.empty()) frames[picture.pts] = ToRgb(picture);
  ASSERT_EQ(frames.size(), 2u) << "the closing frame at " << last;
  WritePng(ArtifactPath("greeting-closing-frame.png"), frames[last], kWidth, kHeight);

  // The message, in the greeting's colour, where the closing text goes.
  const int text = Magenta(frames[last], 10, 100, 320, 40);
  const int before = Magenta(frames[last - 1], 10, 100, 320, 40);
  std::printf("[ message  ] %d pixels of the text colour at (10, 100), %d a frame earlier\n", text,
              before);
  EXPECT_GT(text, 150);
  EXPECT_LT(before, 10);

  // The song from the tune change on, and not before it.
  ASSERT_EQ(d.sample_rate, 44100);
  std::vector<float> mono(d.left.size());
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = (d.left[i] + d.right[i]) / 2;
  const size_t change = static_cast<size_t>(timeline::kTuneChange * 44100);
  const size_t window = 441;  // 10 ms: whole periods of the tone
  const double steady = ToneAmplitude(mono, 44100, change + 44100, 44100 * 5, kToneHz);
  const double just_after = ToneAmplitude(mono, 44100, change + 1, window, kToneHz);
  const double just_before = ToneAmplitude(mono, 44100, change - 1 - window, window, kToneHz);
  std::printf(
      "[ song     ] 1 kHz amplitude %.3f after the tune change (%.3f in its first 10 ms, "
      "%.3f in the 10 ms before)\n",
      steady, just_after, just_before);
  EXPECT_GT(steady, 0.2);
  EXPECT_GT(just_after, 0.8 * steady);
  EXPECT_LT(just_before, 0.1 * steady);
  // Sample-exact: the tone starts at phase 0 on the sample where the tune
  // change's program time falls. The start that fits a sine best, within
  // half a period either way.
  long best_offset = 0;
  double best_fit = -1e9;
  for (long offset = -22; offset <= 22; ++offset) {
    double fit = 0;
    for (size_t j = 0; j < 4410; ++j)
      fit += mono[change + offset + j] * std::sin(2 * M_PI * kToneHz * j / 44100);
    if (fit > best_fit) best_fit = fit, best_offset = offset;
  }
  std::printf("[ onset    ] the song starts %+ld samples from the tune change\n", best_offset);
  EXPECT_LE(std::abs(best_offset), 1);
  // Nothing but the tone: its amplitude accounts for the whole peak.
  EXPECT_NEAR(Peak(mono, change + 44100, 44100 * 5), steady, 0.1 * steady);
}

}  // namespace
}  // namespace gs::test
