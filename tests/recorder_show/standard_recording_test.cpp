// The standard show recorded at 640x360 by the shipped program, once for all
// the checks: the file's streams and length, the pace of its frames, the
// cards and the cake at their moment and places, the same frames as the live
// show on a desktop of that size, the closing frame, the tune at its start
// and the silence after the tune change, and the line that reports the time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "media/assets.h"
#include "media/image_scale.h"
#include "media/picture.h"
#include "media/picture_render.h"
#include "media/wave_format.h"
#include "stage/root_background.h"
#include "stage/x_connection.h"
#include "tests/recorder_show/recording_run.h"
#include "tests/show/show_process.h"
#include "tests/support/virtual_desktop.h"
#include "tests/support/x_probe.h"

namespace gs::test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;

// A frame shows everything done up to its time: the cards and the centre
// picture each appear in the frame of their own moment, and the show's end
// is its last frame, the closing frame.
const int64_t kFourCards = FrameAt(timeline::kCardFour + 0.25);
const int64_t kWithCentre = FrameAt(timeline::kCardsDone);
const int64_t kClosing = FrameAt(timeline::kEnd);

bool LookedAt(int64_t pts) {
  return (pts >= FrameAt(timeline::kCards) - 1 && pts <= kWithCentre) || pts >= kClosing - 2;
}

// A desktop picture with smooth colour changes and a few hard edges, so a
// shifted or rescaled background shows.
Image MakeBackground() {
  Image image{kWidth, kHeight, std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight)};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t r = static_cast<uint32_t>(40 + x * 150 / kWidth);
      uint32_t g = static_cast<uint32_t>(60 + y * 120 / kHeight);
      uint32_t b = static_cast<uint32_t>(110 + 50 * std::sin(x / 40.0) * std::cos(y / 30.0));
      if ((x / 80 + y / 60) % 5 == 0) r = 200, g = 190, b = 60;
      image.pixels[static_cast<size_t>(y) * kWidth + x] = r << 16 | g << 8 | b;
    }
  return image;
}

struct Shared {
  std::string dir;
  std::string video;
  Image background;
  RecordRun run;
  Probe probe;
  DecodedFile decoded;
  std::map<int64_t, std::vector<uint32_t>> frames;  // RGB of the frames looked at
};
Shared* g_shared = nullptr;

class StandardRecording : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_shared = new Shared;
    Shared& s = *g_shared;
    char dir[] = "/tmp/gs-recording-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    s.dir = dir;
    s.video = s.dir + "/show.mp4";
    s.background = MakeBackground();
    const std::string picture = s.dir + "/desktop.png";
    ASSERT_TRUE(WritePng(picture, s.background.pixels, kWidth, kHeight));
    s.run = Record(s.video, {"--size", "640x360", "--background", picture});
    std::printf("[ record   ] 640x360: %.1f s of wall time, exit %d\n%s", s.run.wall_seconds,
                s.run.status, s.run.output.c_str());
    s.probe = RunProbe(s.video);
    s.decoded = DecodeFile(s.video, LookedAt);
    for (const Picture420& picture : s.decoded.pictures) {
      if (picture.y.empty()) continue;
      s.frames[picture.pts] = ToRgb(picture);
      if (picture.pts == kFourCards || picture.pts == kWithCentre || picture.pts == kClosing)
        WritePng(ArtifactPath("recording-frame-" + std::to_string(picture.pts) + ".png"),
                 s.frames[picture.pts], picture.width, picture.height);
    }
  }
  static void TearDownTestSuite() {
    if (!g_shared) return;
    std::remove(g_shared->video.c_str());
    std::remove((g_shared->dir + "/desktop.png").c_str());
    rmdir(g_shared->dir.c_str());
    delete g_shared;
    g_shared = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(g_shared->run.status, 0) << g_shared->run.output;
    ASSERT_EQ(g_shared->decoded.error, "");
  }
  const std::vector<uint32_t>& Frame(int64_t pts) {
    static const std::vector<uint32_t> none;
    auto it = g_shared->frames.find(pts);
    EXPECT_NE(it, g_shared->frames.end()) << "no frame at " << pts;
    return it == g_shared->frames.end() ? none : it->second;
  }
};

TEST_F(StandardRecording, TwoStreamsAsLongAsTheShow) {
  Probe probe = g_shared->probe;
  ASSERT_EQ(probe.error, "");
  ASSERT_EQ(probe.streams.size(), 2u);
  Fields video = probe.streams[0], audio = probe.streams[1];
  if (video["codec_type"] != "video") std::swap(video, audio);
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["width"], "640");
  EXPECT_EQ(video["height"], "360");
  EXPECT_EQ(video["pix_fmt"], "yuv420p");
  EXPECT_EQ(video["r_frame_rate"], "30/1");
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "44100");
  EXPECT_EQ(audio["channels"], "2");
  const double duration = std::atof(probe.format["duration"].c_str());
  std::printf("[ length   ] file %.3f s, show %.1f s\n", duration, timeline::kEnd);
  EXPECT_NEAR(duration, timeline::kEnd, 0.2);
}

TEST_F(StandardRecording, OneFrameEveryThirtiethOfASecondAndSoundFromZero) {
  const DecodedFile& d = g_shared->decoded;
  ASSERT_FALSE(d.pictures.empty());
  std::vector<int64_t> times;
  for (const Picture420& picture : d.pictures) times.push_back(picture.pts);
  std::sort(times.begin(), times.end());
  int64_t out_of_step = 0;
  for (size_t i = 0; i < times.size(); ++i) out_of_step += times[i] != static_cast<int64_t>(i);
  EXPECT_EQ(out_of_step, 0) << "a frame time is doubled or missing";
  // The closing frame is the frame of the show's last moment.
  EXPECT_EQ(times.back(), kClosing);
  EXPECT_EQ(d.sound_start_seconds, 0.0);
  EXPECT_NEAR(static_cast<double>(d.left.size()) / d.sample_rate,
              static_cast<double>(times.size()) / kFps, 0.03);
}

TEST_F(StandardRecording, PrintsTheWallTimeNextToTheShowsLength) {
  double show = 0, wall = 0;
  ASSERT_TRUE(ReadRecordedLine(g_shared->run.output, &show, &wall)) << g_shared->run.output;
  std::printf("[ speed    ] %.1f s of show in %.1f s (%.1f s measured outside), ratio %.2f\n", show,
              wall, g_shared->run.wall_seconds, wall / show);
  EXPECT_NEAR(show, timeline::kEnd, 0.05);
  EXPECT_GT(wall, 0.0);
  EXPECT_LE(wall, g_shared->run.wall_seconds + 0.1);
  EXPECT_GT(wall, g_shared->run.wall_seconds - 3.0) << "the time covers the whole recording";
  // Not on a terminal: that one line and no progress line.
  EXPECT_EQ(g_shared->run.output.find("recording:"), std::string::npos) << g_shared->run.output;
  EXPECT_EQ(std::count(g_shared->run.output.begin(), g_shared->run.output.end(), '\n'), 1);
}

// The stored picture drawn with white as the see-through colour, scaled to
// the card's box: mean difference of the frame against its opaque pixels in
// [top, bottom), and the number of pixels compared.
double AgainstPicture(const std::vector<uint32_t>& frame, const ByteBlock& stored, int left,
                      int top_of_box, int size, int top, int bottom, size_t* compared) {
  std::unique_ptr<Picture> picture = DecodePictureBytes(stored.bytes(), stored.length);
  if (!picture) return 1e9;
  Image image = RenderPicture(*picture, 0x00FFFFFF);
  std::vector<uint32_t> argb = ScaleKeyedPremultiplied(image, 0xFFFFFF, size, size, true);
  double sum = 0;
  *compared = 0;
  for (int y = std::max(top, top_of_box); y < std::min({bottom, top_of_box + size, kHeight}); ++y)
    for (int x = std::max(0, left); x < std::min(left + size, kWidth); ++x) {
      const uint32_t p = argb[static_cast<size_t>(y - top_of_box) * size + (x - left)];
      if ((p >> 24) != 0xFF) continue;
      const uint32_t q = frame[static_cast<size_t>(y) * kWidth + x];
      for (int shift : {16, 8, 0})
        sum +=
            std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF));
      ++*compared;
    }
  return *compared ? sum / (3.0 * static_cast<double>(*compared)) : 1e9;
}

TEST_F(StandardRecording, CardsAndCakeInTheirBoxes) {
  // The cards' places on a 640x360 screen, and the rows of each no later
  // card covers.
  const int left = 640 * 15 / 100, right = 640 * 8 / 12, upper = 640 / 22, lower = 360 * 6 / 9;
  struct Box {
    const ByteBlock* picture;
    int x, y, size, top, bottom;
    double moment;
  };
  const Box boxes[] = {
      {&assets::card_1, left, upper, 250, upper, lower, timeline::kCards},
      {&assets::card_2, right, upper, 250, upper, lower, timeline::kCards + 0.1},
      {&assets::card_3, left, lower, 250, lower, kHeight, timeline::kCards + 0.2},
      {&assets::card_4, right, lower, 250, lower, kHeight, timeline::kCardFour},
      {&assets::centrepiece, 640 / 3, 360 / 4, 400, 360 / 4, kHeight, timeline::kCardsDone},
  };
  for (const Box& box : boxes) {
    size_t compared = 0, compared_before = 0;
    const int64_t frame = FrameAt(box.moment);
    const double there = AgainstPicture(Frame(frame), *box.picture, box.x, box.y, box.size, box.top,
                                        box.bottom, &compared);
    const double before = AgainstPicture(Frame(frame - 1), *box.picture, box.x, box.y, box.size,
                                         box.top, box.bottom, &compared_before);
    std::printf(
        "[ box      ] (%d, %d) %dx%d: mean difference %.1f in the frame of its moment (%lld), "
        "%.1f a frame earlier, %zu pixels\n",
        box.x, box.y, box.size, box.size, there, static_cast<long long>(frame), before, compared);
    EXPECT_GT(compared, 2000u);
    EXPECT_LT(there, 12.0) << "the picture at (" << box.x << ", " << box.y << ")";
    EXPECT_GT(before, 3 * there) << "not there before its moment";
  }
}

TEST_F(StandardRecording, LastFrameIsTheClosingFrame) {
  const std::vector<uint32_t>& last = Frame(kClosing);
  const std::vector<uint32_t>& stop = Frame(kClosing - 1);
  const std::vector<uint32_t>& earlier = Frame(kClosing - 2);
  ASSERT_FALSE(last.empty() || stop.empty() || earlier.empty());
  // The closing tick writes the text at (10, 100) and a row of flowers at
  // the screen's height less 200; nothing of it shows a frame earlier.
  auto changed = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int x0, int y0,
                    int w, int h) {
    return Compare(a, b, kWidth, y0, y0 + h, 40).share_over * kWidth / w;
  };
  const double text = changed(stop, last, 10, 100, 200, 20);
  const double row = changed(stop, last, 0, kHeight - 200, kWidth, 60);
  std::printf("[ closing  ] changed: text rows %.3f, flower row %.3f, the frame before %.3f\n",
              text, row, changed(earlier, stop, 0, kHeight - 200, kWidth, 60));
  EXPECT_GT(text, 0.03);
  EXPECT_GT(row, 0.2);
  EXPECT_LT(changed(earlier, stop, 0, kHeight - 200, kWidth, 60), 0.1);
}

TEST_F(StandardRecording, IntroTuneFromTheStartThenSilence) {
  const DecodedFile& d = g_shared->decoded;
  ASSERT_EQ(d.sample_rate, 44100);
  std::vector<float> mono(d.left.size());
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = (d.left[i] + d.right[i]) / 2;
  // The stored tune (8-bit mono at 8000 per second), brought to the track's
  // rate by straight lines between its samples.
  const uint8_t* file = assets::intro_tune.bytes();
  const WaveLayout layout = ReadWaveLayout(file, static_cast<size_t>(assets::intro_tune.length));
  ASSERT_TRUE(layout.ok());
  ASSERT_EQ(layout.sample_rate, 8000u);
  ASSERT_EQ(layout.bits_per_sample, 8);
  ASSERT_EQ(layout.channels, 1);
  const uint8_t* tune = file + layout.data_offset;
  const size_t tune_samples = layout.data_length;
  const size_t span = 44100 * 10;
  std::vector<float> expected(span);
  for (size_t i = 0; i < span; ++i) {
    const double at = static_cast<double>(i) * 8000 / 44100;
    const size_t j = static_cast<size_t>(at);
    const double f = at - static_cast<double>(j);
    const double a = (tune[std::min(j, tune_samples - 1)] - 128) / 128.0;
    const double b = (tune[std::min(j + 1, tune_samples - 1)] - 128) / 128.0;
    expected[i] = static_cast<float>(a + (b - a) * f);
  }
  ASSERT_GT(mono.size(), span + 500);
  double best = -1;
  int best_lag = 0;
  for (int lag = -441; lag <= 441; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 500; i < span - 500; ++i) {
      const double x = expected[i], y = mono[static_cast<size_t>(static_cast<int>(i) + lag)];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    const double c = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
    if (c > best) best = c, best_lag = lag;
  }
  std::printf("[ tune     ] correlation %.3f over the first 10 s, at %d samples\n", best, best_lag);
  EXPECT_GT(best, 0.9);
  EXPECT_LE(std::abs(best_lag), 2) << "the tune starts with the track";
  // The tune runs until the tune change and stops there; nothing follows.
  const size_t change = static_cast<size_t>(timeline::kTuneChange * 44100);
  EXPECT_GT(Peak(mono, change - 44100, 44100 - 441), 0.05) << "the tune plays up to the change";
  const size_t quiet_from = change + 441 * 3;
  const float after = Peak(mono, quiet_from, mono.size() - quiet_from);
  std::printf("[ silence  ] peak after the tune change: %g\n", after);
  EXPECT_LT(after, 1e-3);
}

// Sets the private desktop's root background with the recorder's own routine.
bool PaintRootBackground(const Image& picture) {
  if (!x::Open()) return false;
  const bool painted = SetRootBackground(picture);
  x::Close();
  return painted;
}

std::vector<uint32_t> GrabScreen() {
  XConnection x(nullptr);
  return ReadRootPixels(x.get(), 0, 0, kWidth, kHeight);
}

TEST_F(StandardRecording, FramesEqualTheLiveShow) {
  // The recorder's private screen: this size, no window manager, no strip.
  VirtualDesktop desktop(BareScreen(kWidth, kHeight));
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(PaintRootBackground(g_shared->background));
  // The opening at twenty times its speed, the cards in real time: the fourth
  // card stays alone on the screen for half a second.
  setenv("GS_TEST_REAL_TIME_FROM", "cards", 1);
  ShowProcess show(RunnerPath(), 0.05, "live");
  unsetenv("GS_TEST_REAL_TIME_FROM");
  ASSERT_TRUE(show.started());
  ASSERT_TRUE(show.WaitForMark("cards", 60000)) << show.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  // The last screen read wholly before the centre picture's mark.
  std::vector<uint32_t> four_cards;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < until && show.Running();) {
    std::vector<uint32_t> grab = GrabScreen();
    if (show.MarkTime("cards done") >= 0) break;
    four_cards = std::move(grab);
  }
  // Once the composition has become the canvas's background (between the
  // two marks the canvas shows its old background for a moment): the centre
  // picture, and the falling flowers' first steps in the top rows.
  // The event loop's first repaint brings the composition back a moment
  // after the mark: read again until it has (the flowers' first steps stay
  // above row 100 for longer than this).
  EXPECT_TRUE(show.WaitForMark("opening done", 5000));
  std::vector<uint32_t> with_centre = GrabScreen();
  for (int tries = 0;
       tries < 12 && with_centre.size() == static_cast<size_t>(kWidth) * kHeight &&
       Compare(with_centre, Frame(kWithCentre), kWidth, 100, kHeight, 48).mean >= 5.0;
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    with_centre = GrabScreen();
  }
  ASSERT_EQ(four_cards.size(), static_cast<size_t>(kWidth) * kHeight)
      << "no screen before the mark";
  ASSERT_EQ(with_centre.size(), four_cards.size());
  WritePng(ArtifactPath("live-four-cards.png"), four_cards, kWidth, kHeight);
  WritePng(ArtifactPath("live-with-centre.png"), with_centre, kWidth, kHeight);
  show.Wait(1000);

  const Difference cards = Compare(four_cards, Frame(kFourCards), kWidth, 0, kHeight, 48);
  const int flower_rows = 100;
  const Difference centre =
      Compare(with_centre, Frame(kWithCentre), kWidth, flower_rows, kHeight, 48);
  const Difference unlike =
      Compare(four_cards, Frame(kWithCentre), kWidth, flower_rows, kHeight, 48);
  std::printf(
      "[ live     ] four cards: mean %.2f, max %d, %.4f over 48; with the centre (below "
      "row %d): mean %.2f, max %d, %.4f over 48; a different moment: mean %.2f\n",
      cards.mean, cards.max, cards.share_over, flower_rows, centre.mean, centre.max,
      centre.share_over, unlike.mean);
  // What is left is the encoder's loss: a few levels on average, more on
  // the finest detail of the cake.
  EXPECT_LT(cards.mean, 5.0);
  EXPECT_LT(cards.share_over, 0.005);
  EXPECT_LT(centre.mean, 5.0);
  EXPECT_LT(centre.share_over, 0.005);
  EXPECT_GT(unlike.mean, 4 * centre.mean) << "the comparison tells moments apart";
}

}  // namespace
}  // namespace gs::test
