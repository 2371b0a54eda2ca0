// Sound files for a greeting: WAV and MIDI pass through unchanged, FLAC, Ogg
// Vorbis and MP3 (written here by libsndfile's own encoders) come out as
// 16-bit PCM WAV with the same rate, channels, length and tone; anything else
// is refused with a reason.
#include "media/sound_decode.h"
#include "media/sndfile_library.h"
#include "media/synth_library.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/audio_format.h"
#include "media/wave_format.h"
#include "tests/greeting/greeting_fixtures.h"

namespace gs {
namespace {

using test::Bytes;

Result<DecodedSound> Decode(const Bytes& bytes) {
  return DecodeSound(bytes.data(), bytes.size());
}

// The decoded WAV's samples of channel `channel` as floats.
std::vector<float> Channel(const DecodedSound& sound, uint32_t channel) {
  const WaveLayout layout = ReadWaveLayout(sound.bytes.data(), sound.bytes.size());
  std::vector<float> out;
  const uint8_t* data = sound.bytes.data() + layout.data_offset;
  for (size_t i = channel; i < layout.data_length / 2; i += sound.channels) {
    out.push_back(static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8)) / 32768.0f);
  }
  return out;
}

// The normalised correlation of `got` with `want`: near 1 when the tone
// survived, in phase, at about its level or any other.
double Correlation(const std::vector<float>& got, const std::vector<float>& want) {
  const size_t n = std::min(got.size(), want.size());
  double gw = 0, gg = 0, ww = 0;
  for (size_t i = 0; i < n; ++i) {
    gw += got[i] * want[i];
    gg += got[i] * got[i];
    ww += want[i] * want[i];
  }
  return gg > 0 && ww > 0 ? gw / std::sqrt(gg * ww) : 0;
}

struct Encoded {
  const char* what;
  int format;
  SoundSource source;
  int rate;
  int channels;
};

const Encoded kEncoded[] = {
    {"FLAC mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SoundSource::kFlac, 22050, 1},
    {"FLAC stereo 24-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, SoundSource::kFlac, 48000, 2},
    {"Ogg Vorbis stereo", SF_FORMAT_OGG | SF_FORMAT_VORBIS, SoundSource::kOggVorbis, 44100, 2},
    {"Ogg Vorbis mono", SF_FORMAT_OGG | SF_FORMAT_VORBIS, SoundSource::kOggVorbis, 32000, 1},
    {"MP3 stereo", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, SoundSource::kMp3, 44100, 2},
    {"MP3 mono", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, SoundSource::kMp3, 22050, 1},
};

TEST(SoundDecode, CompressedSoundsDecodeToPcmWaveKeepingRateChannelsLengthAndTone) {
  for (const Encoded& e : kEncoded) {
    SCOPED_TRACE(e.what);
    const double seconds = 0.75;
    const std::vector<float> sine = test::Sine(440, e.rate, e.channels, seconds);
    const Result<DecodedSound> sound = Decode(test::EncodeSound(e.format, e.rate, e.channels, sine));
    ASSERT_TRUE(sound.ok()) << sound.reason();
    EXPECT_EQ(sound->source, e.source);
    EXPECT_EQ(sound->sample_rate, static_cast<uint32_t>(e.rate));
    EXPECT_EQ(sound->channels, static_cast<uint32_t>(e.channels));
    // The MP3 decoder drops the encoder's delay and padding, so lengths match exactly.
    EXPECT_EQ(sound->frames, sine.size() / e.channels);

    // What playback will see: a WAV the existing checks accept, as 16-bit samples.
    const WaveLayout layout = ReadWaveLayout(sound->bytes.data(), sound->bytes.size());
    ASSERT_TRUE(layout.ok());
    const audio::PcmFormat format = audio::FormatOfWave(layout);
    EXPECT_EQ(format.encoding, audio::SampleEncoding::kS16);
    EXPECT_EQ(format.rate, sound->sample_rate);
    EXPECT_EQ(format.channels, sound->channels);
    EXPECT_EQ(layout.data_length, sound->frames * sound->channels * 2);
    EXPECT_EQ(layout.data_offset + layout.data_length, sound->bytes.size());

    std::vector<float> want;
    for (size_t i = 0; i < sine.size(); i += e.channels) want.push_back(sine[i]);
    for (int c = 0; c < e.channels; ++c) {
      EXPECT_GT(Correlation(Channel(*sound, c), want), 0.99) << "channel " << c;
    }
  }
}

TEST(SoundDecode, SixteenBitFlacComesBackSampleForSample) {
  std::vector<int16_t> samples;
  for (int i = 0; i < 2000; ++i) samples.push_back(static_cast<int16_t>(i * 977 % 65536 - 32768));
  const Bytes flac = test::EncodeShorts(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 2, samples);
  const Result<DecodedSound> sound = Decode(flac);
  ASSERT_TRUE(sound.ok()) << sound.reason();
  EXPECT_EQ(sound->bytes, MakePcm16Wave(samples, 8000, 2));
}

TEST(SoundDecode, WaveAndMidiPassThroughUnchanged) {
  const Bytes wave = test::Wave16(11025, 2, 0.5);
  const Result<DecodedSound> w = Decode(wave);
  ASSERT_TRUE(w.ok()) << w.reason();
  EXPECT_EQ(w->source, SoundSource::kWave);
  EXPECT_EQ(w->bytes, wave);
  EXPECT_EQ(w->sample_rate, 11025u);
  EXPECT_EQ(w->channels, 2u);
  EXPECT_EQ(w->frames, 5513u);  // 0.5 s rounded to whole frames

  const Bytes midi = test::Midi();
  const Result<DecodedSound> m = Decode(midi);
  ASSERT_TRUE(m.ok()) << m.reason();
  EXPECT_EQ(m->source, SoundSource::kMidi);
  EXPECT_EQ(m->bytes, midi);
  EXPECT_EQ(m->midi_tracks, 1u);
}

Bytes WithFormatTag(Bytes wave, uint16_t tag) {
  wave[20] = static_cast<uint8_t>(tag);
  wave[21] = static_cast<uint8_t>(tag >> 8);
  return wave;
}

Bytes Cut(Bytes bytes, size_t keep) {
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

TEST(SoundDecode, RefusesWhatCannotBePlayedAndSaysWhy) {
  const Bytes wave = test::Wave16(8000, 1, 0.1);
  const Bytes flac = test::Flac(8000, 1, 0.5);
  Bytes no_data = wave;
  std::memcpy(no_data.data() + 36, "junk", 4);
  const std::vector<float> tone = test::Sine(440, 8000, 1, 0.1);
  struct Case {
    const char* what;
    Bytes bytes;
    const char* problem;
  };
  const Case cases[] = {
      {"nothing", {}, "is empty"},
      {"text",
       {'h', 'e', 'l', 'l', 'o', '\n'},
       "is not a WAV, MIDI, FLAC, Ogg Vorbis or MP3 sound"},
      {"a WAV without samples", no_data, "is a WAV file without a data chunk"},
      {"an ADPCM WAV", WithFormatTag(wave, 2), "cannot play (format tag 0x0002)"},
      {"a cut MIDI file", Cut(test::Midi(), 20), "is not a valid MIDI file"},
      {"a FLAC header only", Cut(flac, 4), "is a damaged or unsupported FLAC file"},
      {"Ogg framing around noise",
       {'O', 'g', 'g', 'S', 0, 2, 9, 9, 9, 9, 9, 9, 9, 9},
       "is a damaged or unsupported Ogg file"},
      {"an AIFF sound", test::EncodeSound(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1, tone),
       "is a sound in the AIFF"},
      {"Ogg Opus", test::EncodeSound(SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1, tone),
       "is an Ogg file that does not hold Vorbis sound"},
      {"a rate too low", test::EncodeSound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1000, 1, tone),
       "has a sample rate of 1000 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<DecodedSound> sound = Decode(c.bytes);
    ASSERT_FALSE(sound.ok());
    EXPECT_NE(sound.reason().find(c.problem), std::string::npos) << sound.reason();
  }
}

// The MP3 decoder inside libsndfile reports damage on stderr; the program's
// own problem lines must be all that reaches it.
TEST(SoundDecode, DamagedMp3LeavesStderrAlone) {
  Bytes mp3 = test::Mp3(22050, 1, 1.0);
  ASSERT_GT(mp3.size(), 1200u);
  std::fill(mp3.begin() + 600, mp3.begin() + 1000, 0);
  testing::internal::CaptureStderr();
  [[maybe_unused]] const Result<DecodedSound> decoded = Decode(mp3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// FLAC of silence at 192 kHz in 8 channels: a small file that decodes to more
// PCM than a greeting may hold.
TEST(SoundDecode, StopsDecodingAtTheSizeCap) {
  const int rate = 192000, channels = 8;
  const size_t frames = kMaxDecodedPcmBytes / (2 * channels) + rate;
  char path[] = "/tmp/gs-long-XXXXXX";
  ASSERT_GE(mkstemp(path), 0);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const std::vector<short> silence(static_cast<size_t>(rate) * channels, 0);
  for (size_t done = 0; done < frames; done += rate) sf_writef_short(file, silence.data(), rate);
  sf_close(file);
  const Bytes flac = test::ReadAll(path);
  unlink(path);
  EXPECT_LT(flac.size(), size_t{8} << 20);
  const Result<DecodedSound> sound = Decode(flac);
  ASSERT_FALSE(sound.ok());
  EXPECT_NE(sound.reason().find("decodes to more than 192 MiB"), std::string::npos) << sound.reason();
}

// The sound-file library and the synthesiser are opened on first use. On this
// machine (which has both) every call they are used through binds; from a
// library that is not there nothing does, and the message names the package.
TEST(OptionalLibraries, BindEveryCallOrNone) {
  SndFileCalls sndfile{};
  EXPECT_TRUE(BindSndFile(kSndFileLibrary.soname, &sndfile));
  EXPECT_NE(SndFile(), nullptr);
  SynthCalls synth{};
  EXPECT_TRUE(BindSynth(kSynthLibrary.soname, &synth));
  EXPECT_NE(Synth(), nullptr);

  SndFileCalls missing{};
  EXPECT_FALSE(BindSndFile("libsndfile.so.0-not-here", &missing));
  EXPECT_EQ(missing.open_virtual, nullptr);
  EXPECT_EQ(MissingLibraryText("playing MIDI", kSynthLibrary),
            "playing MIDI needs FluidSynth, which is not installed (Debian: apt install "
            "libfluidsynth3)");
}

}  // namespace
}  // namespace gs
