// A short recording written in each format and read back: what ffprobe
// says about it, the MP4's index ahead of the media data, the colours of
// the decoded pictures and the moments the tone starts and stops in the
// decoded sound, measured from the first picture.
#include "media/video_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <numbers>

#include "media/audio_mix.h"
#include "tests/music/sound_fixtures.h"
#include "tests/recorder/media_probe.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrames = 90;  // 3 s
constexpr int kStill = 30;   // the first second does not move

struct Rgb {
  int r, g, b;
  uint32_t word() const { return static_cast<uint32_t>(r << 16 | g << 8 | b); }
};

// Four blocks of colour; after the first second a white square crosses the
// top-left block, 8 pixels a frame.
constexpr Rgb kBlocks[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {230, 180, 40}};
constexpr Rgb kWhite = {255, 255, 255};
constexpr int kSquare = 40;

int SquareLeft(int frame) {
  return 20 + (frame - kStill) * 8;
}

std::vector<uint32_t> MakeFrame(int frame, int stride_words) {
  std::vector<uint32_t> pixels(static_cast<size_t>(stride_words) * kHeight, 0xDEADBEEF);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int block = (y >= kHeight / 2 ? 2 : 0) + (x >= kWidth / 2 ? 1 : 0);
      Rgb colour = kBlocks[block];
      if (frame >= kStill && x >= SquareLeft(frame) && x < SquareLeft(frame) + kSquare && y >= 20 &&
          y < 20 + kSquare) {
        colour = kWhite;
      }
      pixels[static_cast<size_t>(y) * stride_words + x] = colour.word();
    }
  }
  return pixels;
}

// Limited-range BT.709, worked out from the definition.
struct Yuv {
  double y, u, v;
};
Yuv Bt709(const Rgb& c) {
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return {16 + 219 * luma, 128 + 224 * (b - luma) / 1.8556, 128 + 224 * (r - luma) / 1.5748};
}

// A 440 Hz tone at half scale, 16-bit stereo at 44.1 kHz, three seconds.
test::Bytes ToneWave() {
  test::Bytes data;
  for (int i = 0; i < 3 * 44100; ++i) {
    const auto v = static_cast<int16_t>(
        std::lround(16384 * std::sin(2 * std::numbers::pi * 440 * i / 44100.0)));
    for (int channel = 0; channel < 2; ++channel) {
      data.push_back(static_cast<uint8_t>(v));
      data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
  return test::RiffWave({{"fmt ", test::FormatBody(1, 2, 44100, 16)}, {"data", data}});
}

// The formats, by the name's extension, and what players must find in them.
struct Format {
  const char* extension;
  const char* format_name;  // ffprobe's, in part
  const char* video_codec;
  const char* audio_codec;
  int sample_rate;
};
constexpr Format kFormats[] = {
    {".mp4", "mp4", "h264", "aac", 44100},
    {".webm", "webm", "vp9", "opus", 48000},
    {".mkv", "matroska", "h264", "aac", 44100},
};

struct Written {
  std::string path;
  test::DecodedFile decoded;
};

class VideoWriterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char folder[] = "/tmp/gs_recorder_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    for (const Format& format : kFormats) {
      // A name with a quote and a space.
      Written& written = written_[format.extension];
      written.path = folder_ + "/show's video" + format.extension;
      Write(written.path);
      written.decoded = test::DecodeFile(written.path);
    }
  }

  // Written with a stride wider than the picture, the still part fed as
  // the same pixels again and as repeats.
  static void Write(const std::string& path) {
    const int stride_words = kWidth + 16;
    const test::Bytes tone = ToneWave();
    AudioMix mix;
    ASSERT_TRUE(mix.Start(tone.data(), tone.size(), false, 500'000));
    mix.StopAll(1'500'000);
    VideoWriter writer;
    ASSERT_TRUE(writer.Open(path, kWidth, kHeight)) << writer.error();
    std::vector<float> sound;
    for (int frame = 0; frame < kFrames; ++frame) {
      if (frame > 0 && frame < kStill && frame % 2 == 0) {
        ASSERT_TRUE(writer.RepeatFrame()) << writer.error();
      } else {
        const std::vector<uint32_t> pixels = MakeFrame(frame, stride_words);
        ASSERT_TRUE(writer.AddFrame(pixels.data(), kWidth, kHeight, stride_words * 4u))
            << writer.error();
      }
      sound.clear();
      mix.Render((frame + 1) * 1'000'000LL / 30, sound);
      ASSERT_TRUE(writer.AddAudio(sound.data(), sound.size() / 2)) << writer.error();
    }
    ASSERT_TRUE(writer.Finish()) << writer.error();
  }

  static void TearDownTestSuite() { fs::remove_all(folder_); }

  static std::string folder_;
  static std::map<std::string, Written> written_;  // by extension
};

std::string VideoWriterTest::folder_;
std::map<std::string, Written> VideoWriterTest::written_;

TEST_F(VideoWriterTest, OnlyTheFinishedFilesAreLeft) {
  std::set<std::string> names, expected;
  for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().string());
  for (const auto& [extension, written] : written_) expected.insert(written.path);
  EXPECT_EQ(names, expected);
  for (const std::string& path : expected) {
    const fs::perms permissions = fs::status(path).permissions();
    EXPECT_NE(permissions & fs::perms::others_read, fs::perms::none) << path << ": made with the umask";
  }
}

TEST_F(VideoWriterTest, StreamsAreWhatPlayersExpect) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.extension);
    const test::Probe probe = test::RunProbe(written_[format.extension].path);
    ASSERT_EQ(probe.error, "");
    ASSERT_EQ(probe.streams.size(), 2u);
    test::Fields video = probe.streams[0], audio = probe.streams[1];
    if (video["codec_type"] != "video") std::swap(video, audio);
    const std::pair<const char*, const char*> video_fields[] = {
        {"codec_name", format.video_codec}, {"pix_fmt", "yuv420p"},       {"width", "640"},
        {"height", "360"},                  {"r_frame_rate", "30/1"},     {"color_range", "tv"},
        {"color_space", "bt709"},           {"color_transfer", "bt709"},  {"color_primaries", "bt709"},
        {"sample_aspect_ratio", "1:1"}};
    for (const auto& [key, value] : video_fields) EXPECT_EQ(video[key], value) << key;
    const std::pair<const char*, std::string> audio_fields[] = {
        {"codec_name", format.audio_codec},
        {"sample_rate", std::to_string(format.sample_rate)},
        {"channels", "2"}};
    for (const auto& [key, value] : audio_fields) EXPECT_EQ(audio[key], value) << key;
    EXPECT_NEAR(std::stod(probe.format.at("duration")), 3.0, 0.1);
    EXPECT_NE(probe.format.at("format_name").find(format.format_name), std::string::npos);
    EXPECT_EQ(written_[format.extension].decoded.pictures.size(), static_cast<size_t>(kFrames));
  }
  // The MP4 states its frame count and rate in its index.
  const test::Probe mp4 = test::RunProbe(written_[".mp4"].path);
  ASSERT_FALSE(mp4.streams.empty());
  test::Fields video = mp4.streams[0].at("codec_type") == "video" ? mp4.streams[0] : mp4.streams[1];
  EXPECT_EQ(video["nb_frames"], "90");
  EXPECT_EQ(video["avg_frame_rate"], "30/1");
}

TEST_F(VideoWriterTest, IndexComesBeforeTheMediaData) {
  const std::vector<std::string> boxes = test::TopLevelBoxes(written_[".mp4"].path);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin());
  EXPECT_EQ(boxes.front(), "ftyp");
}

TEST_F(VideoWriterTest, PicturesDecodeToTheirColours) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.extension);
    const test::DecodedFile& decoded = written_[format.extension].decoded;
    ASSERT_EQ(decoded.error, "");
    ASSERT_EQ(decoded.pictures.size(), static_cast<size_t>(kFrames));
    const int centres[4][2] = {{160, 90}, {480, 90}, {160, 270}, {480, 270}};
    int64_t expected_pts = 0;
    for (const test::Picture420& picture : decoded.pictures) {
      SCOPED_TRACE(testing::Message() << "frame " << picture.pts);
      ASSERT_EQ(picture.pts, expected_pts++) << "one picture every 1/30 s";
      ASSERT_EQ(picture.width, kWidth);
      ASSERT_EQ(picture.height, kHeight);
      for (int block = 0; block < 4; ++block) {
        const int x = centres[block][0], y = centres[block][1];
        const Yuv expected = Bt709(kBlocks[block]);
        EXPECT_NEAR(picture.Y(x, y), expected.y, 3) << "block " << block;
        EXPECT_NEAR(picture.U(x, y), expected.u, 3) << "block " << block;
        EXPECT_NEAR(picture.V(x, y), expected.v, 3) << "block " << block;
      }
      // The white square where it was drawn, red where it was not yet.
      const int probe_x = 200, probe_y = 40;
      const int frame = static_cast<int>(picture.pts);
      const bool covered =
          frame >= kStill && probe_x >= SquareLeft(frame) && probe_x < SquareLeft(frame) + kSquare;
      EXPECT_NEAR(picture.Y(probe_x, probe_y), Bt709(covered ? kWhite : kBlocks[0]).y, 4);
    }
  }
}

TEST_F(VideoWriterTest, KeyFramesEveryTwoSeconds) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.extension);
    std::vector<int64_t> keys;
    for (const auto& picture : written_[format.extension].decoded.pictures) {
      if (picture.key) keys.push_back(picture.pts);
    }
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys.front(), 0);
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i] - keys[i - 1], 60);
  }
}

// The tone is heard from 0.5 s to 1.5 s of the pictures' time, to within a
// few samples in every format: the decoder's timestamps already leave out
// the encoder's priming, or the priming comes before the first picture.
TEST_F(VideoWriterTest, ToneSoundsBetweenItsMoments) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.extension);
    const test::DecodedFile& decoded = written_[format.extension].decoded;
    ASSERT_EQ(decoded.error, "");
    const int rate = format.sample_rate;
    EXPECT_EQ(decoded.sample_rate, rate);
    EXPECT_EQ(decoded.channels, 2);
    const std::vector<float>& left = decoded.left;
    ASSERT_NEAR(static_cast<double>(left.size()) / rate, 3.0, 0.05);
    // Seconds from the first picture.
    const double first = decoded.sound_start_seconds - decoded.picture_start_seconds;
    if (std::string(format.extension) == ".mp4") {
      EXPECT_NEAR(first, 0.0, 1e-6);
    }
    auto time_of = [&](size_t i) { return first + static_cast<double>(i) / rate; };
    size_t on = left.size(), off = 0;
    for (size_t i = 0; i < left.size(); ++i) {
      if (std::fabs(left[i]) > 0.1) {
        on = std::min(on, i);
        off = i + 1;
      }
    }
    EXPECT_NEAR(time_of(on), 0.5, 0.003);
    EXPECT_NEAR(time_of(off), 1.5, 0.003);
    auto rms = [&](const std::vector<float>& channel, double from, double to) {
      double sum = 0;
      const auto a = static_cast<size_t>((from - first) * rate);
      const auto b = static_cast<size_t>((to - first) * rate);
      for (size_t i = a; i < b; ++i) sum += channel[i] * channel[i];
      return std::sqrt(sum / static_cast<double>(b - a));
    };
    for (const std::vector<float>* channel : {&decoded.left, &decoded.right}) {
      EXPECT_NEAR(rms(*channel, 0.6, 1.4), 0.5 / std::sqrt(2.0), 0.02);
      EXPECT_LT(rms(*channel, 0.05, 0.45), 0.003);
      EXPECT_LT(rms(*channel, 1.55, 2.9), 0.003);
    }
  }
}

// The smallest and largest sizes a recording may have, and a tiny one: the
// encoder picks a level that fits and players see the size as written.
TEST(VideoWriterSizeTest, SmallAndLargeSizes) {
  char folder[] = "/tmp/gs_recorder_sizes_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (const auto& [width, height] :
       {std::pair{320, 240}, std::pair{3840, 2160}, std::pair{2, 2}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const std::string path = std::string(folder) + "/size.mp4";
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0x336699);
    VideoWriter writer;
    ASSERT_TRUE(writer.Open(path, width, height)) << writer.error();
    for (int frame = 0; frame < 3; ++frame) {
      pixels[frame] = 0xFFFFFF;
      ASSERT_TRUE(writer.AddFrame(pixels.data(), width, height, width * 4u)) << writer.error();
    }
    ASSERT_TRUE(writer.Finish()) << writer.error();
    test::Probe probe = test::RunProbe(path);
    ASSERT_EQ(probe.error, "");
    ASSERT_FALSE(probe.streams.empty());
    EXPECT_EQ(probe.streams[0]["width"], std::to_string(width));
    EXPECT_EQ(probe.streams[0]["height"], std::to_string(height));
    EXPECT_EQ(probe.streams[0]["nb_frames"], "3");
  }
  fs::remove_all(folder);
}

// The temporary file's name is longer than the file's own; the longest
// name a folder allows still works.
TEST(VideoWriterNameTest, LongestFileName) {
  char folder[] = "/tmp/gs_recorder_name_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/" + std::string(251, 'n') + ".mp4";
  const uint32_t pixels[4] = {};
  VideoWriter writer;
  ASSERT_TRUE(writer.Open(path, 2, 2)) << writer.error();
  ASSERT_TRUE(writer.AddFrame(pixels, 2, 2, 8)) << writer.error();
  ASSERT_TRUE(writer.Finish()) << writer.error();
  EXPECT_TRUE(fs::is_regular_file(path));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace gs
