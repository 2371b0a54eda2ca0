// The compact form a packed greeting carries its sounds in: every sample
// comes back exactly, and damaged or impossible bytes are refused with a
// reason, before any memory is set aside for what they claim.
#include "greeting/packed_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "media/sound_decode.h"

namespace gs {
namespace {

using Bytes = std::vector<uint8_t>;

// The cases build their input with this same helper, so a round trip can compare the unpacked
// bytes with the original wave byte for byte.
Bytes Wave(const std::vector<int16_t>& samples, uint32_t rate, uint32_t channels) {
  return MakePcm16Wave(samples, rate, channels);
}

// Samples come out interleaved, frame by frame, so `frames` 44100 in 2 channels gives 88200
// values. Channel c is shifted by 7*c samples so the channels differ. The amplitude of 20000 keeps
// every value inside int16_t.
std::vector<int16_t> Sine(size_t frames, uint32_t channels, double hz, uint32_t rate) {
  std::vector<int16_t> out;
  for (size_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < channels; ++c)
      out.push_back(static_cast<int16_t>(20000 * std::sin(2 * M_PI * hz * (i + c * 7) / rate)));
  return out;
}

TEST(PackedSound, EverySampleComesBack) {
  std::mt19937 random(7);
  std::vector<int16_t> noise(3 * 5000);
  // The seed 7 makes the noise the same on every run. The cast keeps the low 16 bits of each
  // 32-bit draw.
  for (int16_t& sample : noise) sample = static_cast<int16_t>(random());
  std::vector<int16_t> extremes;  // the predictor's sums wrap around both ends
  for (int i = 0; i < 2000; ++i) {
    // In the 48000 Hz stereo case the first push is channel 0, which flips between the extremes
    // every frame. Channel 1 is 32767 only when i is a multiple of 3, so the two channels jump out
    // of step.
    extremes.push_back(i % 2 ? 32767 : -32768);
    extremes.push_back(i % 3 ? -32768 : 32767);
  }
  const struct {
    const char* what;
    Bytes wave;
  } kCases[] = {
      {"one frame", Wave({-5}, 8000, 1)},
      {"mono silence", Wave(std::vector<int16_t>(22050, 0), 22050, 1)},
      {"stereo sine", Wave(Sine(44100, 2, 440, 44100), 44100, 2)},
      {"full-scale extremes", Wave(extremes, 48000, 2)},
      {"noise, three channels", Wave(noise, 8000, 3)},
  };
  // Each case must pack to something non-empty that LooksLikePackedSound recognises, then unpack
  // to exactly the wave it came from.
  for (const auto& c : kCases) {
    const Bytes packed = PackSound(c.wave);
    ASSERT_FALSE(packed.empty()) << c.what;
    EXPECT_TRUE(LooksLikePackedSound(packed.data(), packed.size())) << c.what;
    const Result<Bytes> unpacked = UnpackSound(packed.data(), packed.size());
    ASSERT_TRUE(unpacked) << c.what << ": " << unpacked.reason();
    EXPECT_EQ(*unpacked, c.wave) << c.what;
  }
  // Music-like sound takes far less room than its samples.
  const Bytes sine = Wave(Sine(44100, 2, 440, 44100), 44100, 2);
  // The bound is half of the whole wave, header included.
  EXPECT_LT(PackSound(sine).size(), sine.size() / 2);
}

// PackSound shows a refusal by returning an empty vector; this test asks for no reason.
TEST(PackedSound, OnlyPlainSixteenBitWavesArePacked) {
  Bytes eight_bit = Wave({1, 2, 3, 4}, 8000, 1);
  // Offset 34 of a canonical WAV header is bits per sample, so the header no longer claims 16-bit
  // samples.
  eight_bit[34] = 8;
  Bytes cut = Wave({1, 2, 3, 4}, 8000, 1);
  // Dropping the last byte leaves the data one byte short of its declared length.
  cut.pop_back();
  for (const Bytes& wave : {eight_bit, cut, Bytes{'R', 'I', 'F', 'F'}, Wave({}, 8000, 1)})
    EXPECT_TRUE(PackSound(wave).empty());
}

TEST(PackedSound, DamagedOrImpossibleBytesAreRefused) {
  const Bytes good = PackSound(Wave(Sine(4000, 2, 300, 8000), 8000, 2));
  // Above 40 bytes, every patch below lands inside the stream, and so does the 24-byte header
  // slice.
  ASSERT_GT(good.size(), 40u);
  // Copies the good stream and overwrites bytes starting at `at`. The header fields touched are
  // the rate (4 bytes at 8), the channels (2 at 12) and a little-endian frame count (8 at 16).
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    Bytes out = good;
    for (size_t i = 0; i < bytes.size(); ++i) out[at + i] = bytes[i];
    return out;
  };
  Bytes cut = good;
  cut.resize(good.size() - 3);
  Bytes longer = good;
  longer.push_back(0);
  Bytes flipped = good;
  // Flips one bit in the middle of the stream.
  flipped[good.size() / 2] ^= 0x10;
  const struct {
    const char* what;
    Bytes bytes;
    const char* problem;
  } kCases[] = {
      {"header only", Bytes(good.begin(), good.begin() + 24), "is a damaged packed sound"},
      {"stream cut short", cut, "is a damaged packed sound"},
      {"bytes after the stream", longer, "is a damaged packed sound"},
      {"a changed byte", flipped, "is a damaged packed sound"},
      {"more frames than the stream holds", with(16, {0xA1, 0x0F}), "is a damaged packed sound"},
      {"rate 0", with(8, {0, 0, 0, 0}), "is a packed sound with an impossible header"},
      {"nine channels", with(12, {9, 0}), "is a packed sound with an impossible header"},
      {"no frames", with(16, {0, 0, 0, 0, 0, 0, 0, 0}),
       "is a packed sound with an impossible header"},
      // Past the decoded-samples limit: refused before anything is allocated.
      {"2^62 frames", with(16, {0, 0, 0, 0, 0, 0, 0, 0x40}),
       "is a packed sound with an impossible header"},
      {"not packed at all", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, "is not a packed sound"},
  };
  // Every case must fail, and the reason must match exactly, not just contain the expected text.
  for (const auto& c : kCases) {
    const Result<Bytes> unpacked = UnpackSound(c.bytes.data(), c.bytes.size());
    ASSERT_FALSE(unpacked) << c.what;
    EXPECT_EQ(unpacked.reason(), c.problem) << c.what;
  }
}

}  // namespace
}  // namespace gs
