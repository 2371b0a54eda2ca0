// The program's own music calls while it records: tunes land in the sound
// track at the program time of PlayMusic and StopMusic, and none of them is
// sent to the sound output.
#include "media/recorded_music.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "media/assets.h"
#include "media/music.h"
#include "media/wave_format.h"
#include "tests/music/sound_fixtures.h"

namespace gs {
namespace {

test::Bytes Ramp16Stereo(int frames) {
  test::Bytes data;
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<uint16_t>(1000 + i);
    for (int channel = 0; channel < 2; ++channel) {
      data.push_back(static_cast<uint8_t>(v));
      data.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return test::RiffWave({{"fmt ", test::FormatBody(1, 2, 44100, 16)}, {"data", data}});
}

size_t FirstSound(const std::vector<float>& track) {
  for (size_t i = 0; i < track.size(); ++i) {
    if (track[i] != 0) return i / 2;
  }
  return track.size() / 2;
}

size_t EndOfSound(const std::vector<float>& track) {
  for (size_t i = track.size(); i > 0; --i) {
    if (track[i - 1] != 0) return (i + 1) / 2;
  }
  return 0;
}

TEST(RecordedMusicTest, MusicCallsLandAtTheirProgramTime) {
  int64_t now = 0;
  RecordedMusic music([&] { return now; });
  const test::Bytes ramp = Ramp16Stereo(500);
  const OwnedByteBlock block = test::ToBlock(ramp);
  now = 250'000;
  EXPECT_TRUE(PlayMusic(block.get(), true));
  now = 750'000;
  StopMusic();
  EXPECT_EQ(ActiveWavePlayerCount(), 0) << "nothing went to the sound output";
  std::vector<float> track;
  music.Render(1'000'000, track);
  EXPECT_EQ(FirstSound(track), 11025u);
  EXPECT_EQ(EndOfSound(track), 33075u);
  EXPECT_EQ(track[2 * 11025], 1000 / 32768.0f);
}

TEST(RecordedMusicTest, TunesFromFilesToo) {
  char name[] = "/tmp/gs_recorded_music_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  const test::Bytes ramp = Ramp16Stereo(300);
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(ramp.data()), static_cast<std::streamsize>(ramp.size()));
  int64_t now = 100'000;
  RecordedMusic music([&] { return now; });
  EXPECT_TRUE(PlayMusic(name, false));
  std::vector<float> track;
  music.Render(200'000, track);
  EXPECT_EQ(FirstSound(track), 4410u);
  EXPECT_EQ(EndOfSound(track), 4410u + 300u);
  unlink(name);
}

// The stored tunes as the show plays them: the intro tune (8-bit mono at
// 8000 per second) is heard for its whole length; the main song is in a
// format the program does not play, so the track stays silent for it too.
TEST(RecordedMusicTest, StoredTunes) {
  int64_t now = 0;
  RecordedMusic music([&] { return now; });
  EXPECT_TRUE(PlayMusic(&assets::intro_tune, false));
  std::vector<float> track;
  music.Render(80'000'000, track);
  // A copy of the stored bytes: the asset symbol is declared as its header
  // only, so the sanitizers would take reads past it for overflows.
  std::vector<uint8_t> tune(static_cast<size_t>(assets::intro_tune.length));
  std::memcpy(tune.data(), assets::intro_tune.bytes(), tune.size());
  const WaveLayout layout = ReadWaveLayout(tune.data(), tune.size());
  ASSERT_TRUE(layout.ok());
  ASSERT_EQ(layout.bits_per_sample, 8);
  // The tune ends in a stretch of silence (the 8-bit middle value).
  const uint8_t* samples = tune.data() + layout.data_offset;
  size_t heard = layout.data_length;
  while (heard > 0 && samples[heard - 1] == 128) --heard;
  size_t first = 0;
  while (first < heard && samples[first] == 128) ++first;
  // The resampling filter reaches 16 source samples (2 ms) either way.
  const double rate = layout.sample_rate, reach = 17 / rate * 44100;
  EXPECT_NEAR(static_cast<double>(FirstSound(track)), first / rate * 44100, reach);
  EXPECT_NEAR(static_cast<double>(EndOfSound(track)), heard / rate * 44100, reach);
  EXPECT_GT(heard / rate, 60.0);

  now = 80'000'000;
  StopMusic();
  EXPECT_FALSE(PlayMusic(&assets::main_song, false));
  track.clear();
  music.Render(81'000'000, track);
  EXPECT_EQ(EndOfSound(track), 0u);
}

}  // namespace
}  // namespace gs
