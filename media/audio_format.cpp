/*
 * Describes and decodes the sample formats of wave audio. UnplayableShape rejects channel counts
 * and rates outside the playable limits. FormatOfWave maps a wave header's format tag and bit
 * depth to a SampleEncoding. ConvertToS16 then turns raw samples of that encoding into signed
 * 16-bit values, and BytesPerSample gives the stride between them.
 */
#include "media/audio_format.h"

#include <cmath>
#include <cstring>

namespace gs::audio {

// Returns an empty string when both values are within the limits, otherwise the reason. Channels
// are checked first, so a file with 0 channels at 1 Hz is reported for its channels.
std::string UnplayableShape(int64_t rate, int64_t channels) {
  if (channels < 1 || channels > kMaxPlayableChannels) {
    return "has " + std::to_string(channels) + " channels; at most " +
           std::to_string(kMaxPlayableChannels) + " can be played";
  }
  if (rate < kMinPlayableRate || rate > kMaxPlayableRate) {
    return "has a sample rate of " + std::to_string(rate) + " Hz; it must lie between " +
           std::to_string(kMinPlayableRate) + " and " + std::to_string(kMaxPlayableRate) + " Hz";
  }
  return {};
}
namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagALaw = 6;
constexpr uint16_t kTagMuLaw = 7;

// Expands one A-law byte: after the XOR, bits 0..3 give the step, bits 4..6 the segment that
// shifts it, and bit 7 set means positive.
int16_t FromALaw(uint8_t a) {
  a ^= 0x55;
  int magnitude = (a & 0x0F) << 4;
  const int segment = (a & 0x70) >> 4;
  magnitude += 8;
  if (segment >= 1) magnitude += 0x100;
  if (segment > 1) magnitude <<= segment - 1;
  return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

// Expands one μ-law byte, stored inverted: bits 0..3 give the step, bits 4..6 the shift, and bit 7
// set means negative.
int16_t FromMuLaw(uint8_t u) {
  u = static_cast<uint8_t>(~u);
  int magnitude = ((u & 0x0F) << 3) + 0x84;
  magnitude <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? 0x84 - magnitude : magnitude - 0x84);
}

// Maps [-1, 1] to the 16-bit range and clamps the rest: 1.0 gives 32767 and -1.0 gives -32767,
// while -1.5 rounds to -49151 and clamps to -32768. NaN gives silence.
int16_t FromUnit(double v) {
  if (std::isnan(v)) return 0;
  const double scaled = std::round(v * 32767.0);
  if (scaled > 32767.0) return 32767;
  if (scaled < -32768.0) return -32768;
  return static_cast<int16_t>(scaled);
}

}  // namespace

size_t PcmFormat::BytesPerSample() const {
  switch (encoding) {
    case SampleEncoding::kU8:
    case SampleEncoding::kALaw:
    case SampleEncoding::kMuLaw:
      return 1;
    case SampleEncoding::kS16:
      return 2;
    case SampleEncoding::kS24In3:
      return 3;
    case SampleEncoding::kS32:
    case SampleEncoding::kFloat32:
      return 4;
    case SampleEncoding::kFloat64:
      return 8;
    case SampleEncoding::kUnsupported:
      break;
  }
  // Zero marks an encoding that cannot be read.
  return 0;
}

PcmFormat FormatOfWave(const WaveLayout& layout) {
  PcmFormat format;
  format.channels = layout.channels;
  format.rate = layout.sample_rate;
  // Samples sit in whole bytes: 12-bit audio comes in 16-bit containers.
  const unsigned container = (layout.bits_per_sample + 7u) / 8u;
  // A tag or container size with no match leaves the encoding untouched.
  switch (layout.effective_tag) {
    case kTagPcm:
      if (container == 1) format.encoding = SampleEncoding::kU8;
      if (container == 2) format.encoding = SampleEncoding::kS16;
      if (container == 3) format.encoding = SampleEncoding::kS24In3;
      if (container == 4) format.encoding = SampleEncoding::kS32;
      break;
    case kTagFloat:
      if (container == 4) format.encoding = SampleEncoding::kFloat32;
      if (container == 8) format.encoding = SampleEncoding::kFloat64;
      break;
    case kTagALaw:
      if (container == 1) format.encoding = SampleEncoding::kALaw;
      break;
    case kTagMuLaw:
      if (container == 1) format.encoding = SampleEncoding::kMuLaw;
      break;
    default:
      break;
  }
  return format;
}

// count is a number of samples, not frames; in must hold count × BytesPerSample bytes,
// little-endian.
void ConvertToS16(SampleEncoding encoding, const uint8_t* in, size_t count, int16_t* out) {
  for (size_t i = 0; i < count; ++i) {
    int16_t v = 0;
    switch (encoding) {
      case SampleEncoding::kU8:
        // 8-bit samples are unsigned around 128: 0 gives -32768, 128 gives 0 and 255 gives 32512.
        v = static_cast<int16_t>((in[i] - 128) * 256);
        break;
      case SampleEncoding::kS16:
        v = static_cast<int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
        break;
      case SampleEncoding::kS24In3:
        // Wider integer samples keep only their top two bytes and drop the low ones.
        v = static_cast<int16_t>(in[3 * i + 1] | (in[3 * i + 2] << 8));
        break;
      case SampleEncoding::kS32:
        v = static_cast<int16_t>(in[4 * i + 2] | (in[4 * i + 3] << 8));
        break;
      case SampleEncoding::kFloat32: {
        float f;
        // memcpy reads the value without needing in to be aligned.
        std::memcpy(&f, in + 4 * i, 4);
        v = FromUnit(f);
        break;
      }
      case SampleEncoding::kFloat64: {
        double d;
        std::memcpy(&d, in + 8 * i, 8);
        v = FromUnit(d);
        break;
      }
      case SampleEncoding::kALaw:
        v = FromALaw(in[i]);
        break;
      case SampleEncoding::kMuLaw:
        v = FromMuLaw(in[i]);
        break;
      case SampleEncoding::kUnsupported:
        // Unreadable samples come out as silence.
        break;
    }
    out[i] = v;
  }
}

}  // namespace gs::audio
