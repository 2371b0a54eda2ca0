// The recording's sound track: tunes placed on the sample their program
// time falls on, cut on the sample the music stops, converted from every
// sample format, rate and channel count, looped without a gap, summed
// without wrapping, and the same whether rendered at once or in pieces.
#include "media/audio_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "media/audio_format.h"
#include "media/midi_synth.h"
#include "tests/music/sound_fixtures.h"

namespace gs {
namespace {

using test::Bytes;

constexpr int kRate = AudioMix::kRate;

enum class Encoding { kU8, kS16, kS24, kF32, kF64, kALaw, kMuLaw };

struct Format {
  const char* name;
  Encoding encoding;
  unsigned rate;
  unsigned channels;
};

uint16_t Bits(Encoding e) {
  switch (e) {
    case Encoding::kU8:
      return 8;
    case Encoding::kS16:
      return 16;
    case Encoding::kS24:
      return 24;
    case Encoding::kF32:
      return 32;
    case Encoding::kF64:
      return 64;
    case Encoding::kALaw:
    case Encoding::kMuLaw:
      return 8;
  }
  return 0;
}

uint16_t Tag(Encoding e) {
  switch (e) {
    case Encoding::kF32:
    case Encoding::kF64:
      return 3;
    case Encoding::kALaw:
      return 6;
    case Encoding::kMuLaw:
      return 7;
    default:
      return 1;
  }
}

// The logarithmic code whose value comes nearest to `v`.
uint8_t NearestCode(audio::SampleEncoding encoding, double v) {
  uint8_t best = 0;
  double best_distance = 1e9;
  for (int code = 0; code < 256; ++code) {
    const uint8_t byte = static_cast<uint8_t>(code);
    int16_t decoded;
    audio::ConvertToS16(encoding, &byte, 1, &decoded);
    const double distance = std::fabs(decoded - v * 32767);
    if (distance < best_distance) {
      best_distance = distance;
      best = byte;
    }
  }
  return best;
}

void PutLe(Bytes& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One sample in [-1, 1] in the file's encoding.
void PutSample(Bytes& out, Encoding e, double v) {
  switch (e) {
    case Encoding::kU8:
      out.push_back(static_cast<uint8_t>(std::lround(128 + v * 127)));
      break;
    case Encoding::kS16:
      PutLe(out, static_cast<uint16_t>(std::lround(v * 32767)), 2);
      break;
    case Encoding::kS24:
      PutLe(out, static_cast<uint32_t>(std::lround(v * 8388607)), 3);
      break;
    case Encoding::kF32: {
      const float f = static_cast<float>(v);
      uint32_t word;
      std::memcpy(&word, &f, 4);
      PutLe(out, word, 4);
      break;
    }
    case Encoding::kF64: {
      uint64_t word;
      std::memcpy(&word, &v, 8);
      PutLe(out, word, 8);
      break;
    }
    case Encoding::kALaw:
      out.push_back(NearestCode(audio::SampleEncoding::kALaw, v));
      break;
    case Encoding::kMuLaw:
      out.push_back(NearestCode(audio::SampleEncoding::kMuLaw, v));
      break;
  }
}

// A WAV of the given frames (one value per frame, the same on every channel).
Bytes Wave(const Format& f, const std::vector<double>& frames) {
  Bytes data;
  for (double v : frames) {
    for (unsigned c = 0; c < f.channels; ++c) PutSample(data, f.encoding, v);
  }
  return test::RiffWave(
      {{"fmt ", test::FormatBody(Tag(f.encoding), static_cast<uint16_t>(f.channels), f.rate,
                                 Bits(f.encoding))},
       {"data", data}});
}

// A 16-bit stereo WAV at 44.1 kHz with different left and right samples.
Bytes StereoWave(const std::vector<int16_t>& left, const std::vector<int16_t>& right) {
  Bytes data;
  for (size_t i = 0; i < left.size(); ++i) {
    PutLe(data, static_cast<uint16_t>(left[i]), 2);
    PutLe(data, static_cast<uint16_t>(right[i]), 2);
  }
  return test::RiffWave({{"fmt ", test::FormatBody(1, 2, kRate, 16)}, {"data", data}});
}

std::vector<double> Cosine(double hertz, double amplitude, unsigned rate, double seconds) {
  std::vector<double> out(static_cast<size_t>(std::lround(seconds * rate)));
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = amplitude * std::cos(2 * std::numbers::pi * hertz * static_cast<double>(i) / rate);
  }
  return out;
}

// A sequence of distinct non-zero 16-bit values.
std::vector<int16_t> Ramp(size_t count, int first, int step) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<int16_t>(first + step * static_cast<int>(i));
  return out;
}

struct Track {
  std::vector<float> samples;  // interleaved
  size_t frames() const { return samples.size() / 2; }
  float left(size_t i) const { return samples[2 * i]; }
  float right(size_t i) const { return samples[2 * i + 1]; }
  bool silent(size_t i) const { return left(i) == 0 && right(i) == 0; }
  size_t FirstSound(size_t from = 0) const {
    for (size_t i = from; i < frames(); ++i) {
      if (!silent(i)) return i;
    }
    return frames();
  }
  size_t EndOfSound() const {
    for (size_t i = frames(); i > 0; --i) {
      if (!silent(i - 1)) return i;
    }
    return 0;
  }
  double MeanSquare(size_t begin, size_t end) const {
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += left(i) * left(i);
    return sum / static_cast<double>(end - begin);
  }
  // Power of one frequency on the left, normalised like MeanSquare.
  double TonePower(size_t begin, size_t end, double hertz) const {
    const double w = 2 * std::numbers::pi * hertz / kRate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = begin; i < end; ++i) {
      const double s0 = left(i) + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double n = static_cast<double>(end - begin);
    return 2 * (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (n * n);
  }
};

Track RenderTo(AudioMix& mix, int64_t until_us) {
  Track track;
  mix.Render(until_us, track.samples);
  return track;
}

TEST(AudioMixTest, SampleOfAMomentRoundsToTheNearest) {
  struct Case {
    int64_t us;
    int64_t sample;
  };
  // 1 s is 44100 samples; one sample is 22.675... us.
  for (const Case& c :
       {Case{0, 0}, Case{11, 0}, Case{12, 1}, Case{1'000'000, 44100}, Case{11'337, 500},
        Case{11'349, 500}, Case{11'350, 501}, Case{147'000'000, 6'482'700}}) {
    EXPECT_EQ(AudioMix::SampleAt(c.us), c.sample) << c.us << " us";
  }
}

// A 44.1 kHz 16-bit tune comes out unchanged, from exactly its start sample,
// left and right kept apart.
TEST(AudioMixTest, TuneStartsOnTheSampleOfItsMoment) {
  const std::vector<int16_t> left = Ramp(300, 1000, 7);
  const std::vector<int16_t> right = Ramp(300, -2000, -3);
  const Bytes wave = StereoWave(left, right);
  for (int64_t start_us : {int64_t{0}, int64_t{11'349}, int64_t{11'350}, int64_t{250'001}}) {
    SCOPED_TRACE(start_us);
    AudioMix mix;
    ASSERT_TRUE(mix.Start(wave.data(), wave.size(), false, start_us));
    const Track track = RenderTo(mix, 400'000);
    const size_t start = static_cast<size_t>(AudioMix::SampleAt(start_us));
    ASSERT_EQ(track.frames(), static_cast<size_t>(AudioMix::SampleAt(400'000)));
    EXPECT_EQ(track.FirstSound(), start);
    EXPECT_EQ(track.EndOfSound(), start + left.size());
    for (size_t i = 0; i < left.size(); ++i) {
      ASSERT_EQ(track.left(start + i), left[i] / 32768.0f) << i;
      ASSERT_EQ(track.right(start + i), right[i] / 32768.0f) << i;
    }
  }
}

TEST(AudioMixTest, StoppingCutsEveryTuneOnTheSample) {
  const Bytes first = StereoWave(Ramp(1000, 100, 1), Ramp(1000, 100, 1));
  const Bytes second = StereoWave(Ramp(1000, -100, -1), Ramp(1000, -300, -1));
  AudioMix mix;
  ASSERT_TRUE(mix.Start(first.data(), first.size(), true, 0));
  ASSERT_TRUE(mix.Start(second.data(), second.size(), true, 5'000));
  mix.StopAll(123'457);  // sample 5444.4 -> 5444
  const Track track = RenderTo(mix, 300'000);
  EXPECT_EQ(track.EndOfSound(), 5444u);
  // Both were playing up to the last sample before the stop.
  const size_t last = 5443;
  EXPECT_EQ(track.left(last), (100 + static_cast<int>(last % 1000)) / 32768.0f +
                                  (-100 - static_cast<int>((last - 221) % 1000)) / 32768.0f);
  // A tune started after the stop plays.
  AudioMix later;
  ASSERT_TRUE(later.Start(first.data(), first.size(), false, 0));
  later.StopAll(10'000);
  ASSERT_TRUE(later.Start(second.data(), second.size(), false, 20'000));
  const Track after = RenderTo(later, 100'000);
  EXPECT_EQ(after.FirstSound(AudioMix::SampleAt(10'000)), 882u);
  EXPECT_EQ(after.EndOfSound(), 882u + 1000u);
}

TEST(AudioMixTest, LoopingRepeatsTheTuneWithoutAGap) {
  const std::vector<int16_t> samples = Ramp(97, 500, 11);
  const Bytes wave = StereoWave(samples, samples);
  AudioMix mix;
  ASSERT_TRUE(mix.Start(wave.data(), wave.size(), true, 1'000));
  const Track track = RenderTo(mix, 1'000'000);
  const size_t start = 44;
  ASSERT_EQ(track.FirstSound(), start);
  for (size_t i = start; i < track.frames(); ++i) {
    ASSERT_EQ(track.left(i), samples[(i - start) % samples.size()] / 32768.0f) << i;
  }
}

// The same 440 Hz tone in many formats: it starts on its sample, lasts as
// long, keeps its level and pitch, and is the same on both sides.
class AudioMixFormatTest : public testing::TestWithParam<Format> {};

TEST_P(AudioMixFormatTest, ToneComesOutRight) {
  const Format& f = GetParam();
  const double amplitude = 0.5;
  const double seconds = 0.4;
  const Bytes wave = Wave(f, Cosine(440, amplitude, f.rate, seconds));
  AudioMix mix;
  ASSERT_TRUE(mix.Start(wave.data(), wave.size(), false, 100'000));
  const Track track = RenderTo(mix, 700'000);
  const size_t start = 4410;
  const size_t length = static_cast<size_t>(seconds * kRate);
  EXPECT_EQ(track.FirstSound(), start);
  // A resampled tone ends with the resampling filter's short tail.
  const size_t tail = f.rate == kRate ? 0 : 32;
  EXPECT_GE(track.EndOfSound(), start + length - 1);
  EXPECT_LE(track.EndOfSound(), start + length + tail);
  const size_t begin = start + 1000, end = start + length - 1000;
  const double mean_square = track.MeanSquare(begin, end);
  EXPECT_NEAR(std::sqrt(2 * mean_square), amplitude, amplitude * 0.02);
  EXPECT_GT(track.TonePower(begin, end, 440) / mean_square, 0.98);
  for (size_t i = start; i < start + length; ++i) ASSERT_EQ(track.left(i), track.right(i)) << i;
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioMixFormatTest,
                         testing::Values(Format{"U8Mono8000", Encoding::kU8, 8000, 1},
                                         Format{"S16Stereo44100", Encoding::kS16, 44100, 2},
                                         Format{"S24Stereo48000", Encoding::kS24, 48000, 2},
                                         Format{"Float32Mono22050", Encoding::kF32, 22050, 1},
                                         Format{"Float64Stereo96000", Encoding::kF64, 96000, 2},
                                         Format{"S16Mono11025", Encoding::kS16, 11025, 1},
                                         Format{"ALawMono8000", Encoding::kALaw, 8000, 1},
                                         Format{"MuLawStereo44100", Encoding::kMuLaw, 44100, 2}),
                         [](const testing::TestParamInfo<Format>& info) {
                           return info.param.name;
                         });

// Rendering a frame's worth at a time gives the same track as rendering it
// at once, resampling included.
TEST(AudioMixTest, PiecesMakeTheSameTrack) {
  const Format u8{"", Encoding::kU8, 8000, 1};
  const Bytes tone = Wave(u8, Cosine(440, 0.7, 8000, 0.3));
  const Bytes ramp = StereoWave(Ramp(2000, 10, 3), Ramp(2000, -10, -3));
  auto play = [&](AudioMix& mix) {
    ASSERT_TRUE(mix.Start(tone.data(), tone.size(), true, 33'333));
    ASSERT_TRUE(mix.Start(ramp.data(), ramp.size(), false, 66'667));
    mix.StopAll(1'900'000);
  };
  AudioMix whole, pieces;
  play(whole);
  play(pieces);
  const Track at_once = RenderTo(whole, 2'000'000);
  Track in_pieces;
  for (int frame = 1; frame <= 60; ++frame) {
    pieces.Render(frame * 1'000'000LL / 30, in_pieces.samples);
  }
  ASSERT_EQ(in_pieces.frames(), at_once.frames());
  EXPECT_EQ(in_pieces.samples, at_once.samples);
}

TEST(AudioMixTest, SumsBendBeforeFullScale) {
  auto constant = [](int16_t v) {
    return StereoWave(std::vector<int16_t>(100, v), std::vector<int16_t>(100, v));
  };
  struct Case {
    int16_t a, b;
    float low, high;
  };
  const float knee = AudioMix::kKnee;
  const float untouched = 2 * 13107 / 32768.0f;
  for (const Case& c :
       {Case{13107, 13107, untouched, untouched},  // 0.4 + 0.4
        Case{19661, 19661, knee, 1.0f},            // 0.6 + 0.6: bent
        Case{32767, 32767, 0.999f, 1.0f},          // two full-scale tunes
        Case{-32768, -32768, -1.0f, -0.999f}, Case{32767, -32768, -0.001f, 0.001f}}) {
    SCOPED_TRACE(testing::Message() << c.a << " + " << c.b);
    const Bytes a = constant(c.a), b = constant(c.b);
    AudioMix mix;
    ASSERT_TRUE(mix.Start(a.data(), a.size(), false, 0));
    ASSERT_TRUE(mix.Start(b.data(), b.size(), false, 0));
    const Track track = RenderTo(mix, 2'000);
    EXPECT_GE(track.left(50), c.low);
    EXPECT_LE(track.left(50), c.high);
  }
  // The bend is gradual: louder sums come out louder, up to where a float
  // cannot tell them from full scale.
  float previous = 0;
  for (int v = 14000; v <= 24000; v += 2000) {
    const Bytes a = constant(static_cast<int16_t>(v));
    AudioMix mix;
    ASSERT_TRUE(mix.Start(a.data(), a.size(), false, 0));
    ASSERT_TRUE(mix.Start(a.data(), a.size(), false, 0));
    const float out = RenderTo(mix, 2'000).left(50);
    EXPECT_GT(out, previous) << v;
    EXPECT_LE(out, 1.0f);
    previous = out;
  }
}

// More than two channels (up to the eight any player takes) are folded to
// two: a sound on one channel is heard on its side only, never louder than
// it is.
TEST(AudioMixTest, ManyChannelsFoldToTwo) {
  struct Case {
    unsigned channels;
    unsigned sounding;  // the one channel that is not silent
    bool left;
  };
  for (const Case& c : {Case{6, 0, true}, Case{6, 1, false}, Case{3, 0, true}, Case{8, 5, false},
                        Case{8, 4, true}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, sound on " << c.sounding);
    Bytes data;
    for (int i = 0; i < 1000; ++i) {
      for (unsigned channel = 0; channel < c.channels; ++channel) {
        PutLe(data, channel == c.sounding ? 16384 : 0, 2);
      }
    }
    const Bytes wave =
        test::RiffWave({{"fmt ", test::FormatBody(1, static_cast<uint16_t>(c.channels), kRate, 16)},
                        {"data", data}});
    AudioMix mix;
    ASSERT_TRUE(mix.Start(wave.data(), wave.size(), false, 0));
    const Track track = RenderTo(mix, 20'000);
    const float heard = c.left ? track.left(500) : track.right(500);
    const float other = c.left ? track.right(500) : track.left(500);
    EXPECT_GT(heard, 0.05f);
    EXPECT_LE(heard, 0.5f);
    EXPECT_EQ(other, 0.0f);
  }
  // Past eight channels a sound stays silent, as --check says of it.
  Bytes data;
  for (int i = 0; i < 1000; ++i) {
    for (unsigned channel = 0; channel < 10; ++channel) PutLe(data, 16384, 2);
  }
  const Bytes ten = test::RiffWave({{"fmt ", test::FormatBody(1, 10, kRate, 16)}, {"data", data}});
  AudioMix mix;
  mix.Start(ten.data(), ten.size(), false, 0);
  const Track track = RenderTo(mix, 20'000);
  EXPECT_EQ(track.left(500), 0.0f);
  EXPECT_EQ(track.right(500), 0.0f);
}

// A resampled tune loops as smoothly as it plays: no dip at the seams.
TEST(AudioMixTest, ResampledLoopHasNoSeam) {
  const Format u8{"", Encoding::kU8, 8000, 1};
  // 0.05 s of 440 Hz is 22 whole periods, so the loop is one steady tone.
  const Bytes wave = Wave(u8, Cosine(440, 0.5, 8000, 0.05));
  AudioMix mix;
  ASSERT_TRUE(mix.Start(wave.data(), wave.size(), true, 0));
  const Track track = RenderTo(mix, 1'000'000);
  for (size_t begin = 441; begin + 441 <= track.frames(); begin += 441) {
    ASSERT_NEAR(std::sqrt(2 * track.MeanSquare(begin, begin + 441)), 0.5, 0.02) << begin;
  }
}

TEST(AudioMixTest, BytesThatAreNoTune) {
  const Bytes ramp = StereoWave(Ramp(100, 10, 3), Ramp(100, 10, 3));
  struct Case {
    const char* name;
    Bytes bytes;
    bool accepted;
  };
  Bytes adpcm =
      test::RiffWave({{"fmt ", test::FormatBody(2, 1, 8000, 4)}, {"data", Bytes(400, 0x11)}});
  Bytes huge_rate = test::RiffWave(
      {{"fmt ", test::FormatBody(1, 1, 4'000'000'000u, 8)}, {"data", Bytes(400, 0x90)}});
  Bytes no_data = test::RiffWave({{"fmt ", test::FormatBody(1, 1, 8000, 8)}});
  Bytes broken_midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0};
  for (const Case& c :
       {Case{"not a tune", Bytes{'I', 'D', '3', 4, 0, 0, 0, 0}, false},
        Case{"a WAV without samples", no_data, false}, Case{"ADPCM: accepted, silent", adpcm, true},
        Case{"an absurd rate: accepted, silent", huge_rate, true},
        Case{"a broken MIDI file: accepted, silent", broken_midi, true}}) {
    SCOPED_TRACE(c.name);
    AudioMix mix;
    EXPECT_EQ(mix.Start(c.bytes.data(), c.bytes.size(), true, 0), c.accepted);
    // Whatever it was, it is not heard and the tunes around it are.
    ASSERT_TRUE(mix.Start(ramp.data(), ramp.size(), false, 10'000));
    const Track track = RenderTo(mix, 50'000);
    EXPECT_EQ(track.FirstSound(), 441u);
    EXPECT_EQ(track.EndOfSound(), 541u);
  }
}

TEST(AudioMixTest, LateEventTakesEffectWhereTheTrackHasGot) {
  const Bytes ramp = StereoWave(Ramp(100, 10, 3), Ramp(100, 10, 3));
  AudioMix mix;
  Track track = RenderTo(mix, 100'000);
  ASSERT_TRUE(mix.Start(ramp.data(), ramp.size(), false, 50'000));
  mix.Render(200'000, track.samples);
  EXPECT_EQ(mix.late_events(), 1);
  EXPECT_EQ(track.FirstSound(), 4410u);
}

// MIDI tunes through the synthesiser: silent before their sample, heard
// after it, and a second MIDI tune replaces the first.
TEST(AudioMixTest, MidiTunesPlayBetweenTheirMoments) {
  if (FindSoundfont().empty()) GTEST_SKIP() << "no General MIDI sound font installed";
  const Bytes melody = test::MidiMelody({60, 64, 67, 72}, 150);
  AudioMix mix;
  ASSERT_TRUE(mix.Start(melody.data(), melody.size(), true, 200'000));
  ASSERT_TRUE(mix.Start(melody.data(), melody.size(), true, 1'200'000));
  mix.StopAll(1'700'000);
  const Track track = RenderTo(mix, 2'000'000);
  const size_t start = 8820, second = 52920, stop = 74970;
  const size_t first_sound = track.FirstSound();
  EXPECT_GE(first_sound, start);
  EXPECT_LT(first_sound, start + 441) << "heard within 10 ms of its start";
  EXPECT_EQ(track.EndOfSound(), stop);
  EXPECT_GT(track.MeanSquare(start, second), 1e-5);
  EXPECT_GT(track.MeanSquare(second, stop), 1e-5);
  // The second tune starts from its beginning at its own moment: the sound
  // just after it matches the sound just after the first one began.
  double difference = 0;
  for (size_t i = 0; i < 4410; ++i) {
    difference += std::fabs(track.left(start + i) - track.left(second + i));
  }
  EXPECT_LT(difference / 4410, 1e-3);
}

}  // namespace
}  // namespace gs
