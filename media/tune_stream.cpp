/*
 * Turns a TuneSource's frames, in any supported encoding and channel count, into 44.1 kHz stereo
 * floats on demand. Prepare reads the source's format, works out each channel's share of each side
 * and builds a StereoResampler. Pull drains the resampler, and whenever it yields nothing, Feed
 * renders a bounded batch of source frames, decodes and folds them to two sides, and pushes them
 * in. The scratch vectors are reused, so a batch no larger than an earlier one needs no new
 * allocation.
 */
#include "media/tune_stream.h"

#include <algorithm>
#include <cstring>

#include "media/audio_format.h"

namespace gs {
namespace {

using audio::SampleEncoding;

// Source frames converted at a time.
constexpr size_t kChunkFrames = 4096;

// Where each channel of the usual layouts sits, in the order WAV files and
// sound servers give them.
enum Place { kLeft, kRight, kCentre, kLowFrequency, kBackLeft, kBackRight, kBackCentre };

// The index is channels - 3, so 3 to 8 channels pick the six rows; any other count has no usual
// layout.
const std::vector<Place>* UsualLayout(unsigned channels) {
  static const std::vector<Place> layouts[] = {
      {kLeft, kRight, kCentre},                                   // 3.0
      {kLeft, kRight, kBackLeft, kBackRight},                     // quadraphonic
      {kLeft, kRight, kCentre, kBackLeft, kBackRight},            // 5.0
      {kLeft, kRight, kCentre, kLowFrequency, kBackLeft, kBackRight},  // 5.1
      {kLeft, kRight, kCentre, kLowFrequency, kBackCentre, kBackLeft, kBackRight},  // 6.1
      {kLeft, kRight, kCentre, kLowFrequency, kBackLeft, kBackRight, kBackLeft,
       kBackRight},  // 7.1: the sides join the backs
  };
  return channels >= 3 && channels <= 8 ? &layouts[channels - 3] : nullptr;
}

// Mono goes to both sides at full level, stereo stays as it is, the usual
// surround layouts fold the centre and the backs into the sides (without
// the low-frequency channel) and layouts without a usual meaning alternate
// left and right, as a sound server plays them. Shares are scaled so that
// every channel at full level together is full level on each side.
void FoldShares(unsigned channels, std::vector<float>* left, std::vector<float>* right) {
  left->assign(channels, 0.0f);
  right->assign(channels, 0.0f);
  if (channels == 1) {
    (*left)[0] = (*right)[0] = 1.0f;
    return;
  }
  constexpr float kHalfPower = 0.70710678f;
  if (const std::vector<Place>* layout = UsualLayout(channels)) {
    for (unsigned c = 0; c < channels; ++c) {
      switch ((*layout)[c]) {
        case kLeft: (*left)[c] = 1.0f; break;
        case kRight: (*right)[c] = 1.0f; break;
        case kCentre: (*left)[c] = (*right)[c] = kHalfPower; break;
        case kBackLeft: (*left)[c] = kHalfPower; break;
        case kBackRight: (*right)[c] = kHalfPower; break;
        case kBackCentre: (*left)[c] = (*right)[c] = 0.5f; break;
        case kLowFrequency: break;
      }
    }
  } else {
    // Stereo also comes here, since UsualLayout has no row for 2: channel 0 goes left and channel
    // 1 goes right.
    for (unsigned c = 0; c < channels; ++c) (c % 2 == 0 ? *left : *right)[c] = 1.0f;
  }
  // Dividing by the left column's sum gives unity: for 5.1 that sum is 1 + 0.707 + 0.707 = 2.414.
  // The usual layouts give the right column the same sum. Mono and stereo are skipped, since their
  // shares are already 1.
  float sum = 0;
  for (float share : *left) sum += share;
  if (channels > 2) {
    for (unsigned c = 0; c < channels; ++c) {
      (*left)[c] /= sum;
      (*right)[c] /= sum;
    }
  }
}

// One sample in [-1, 1).
float SampleAt(SampleEncoding encoding, const uint8_t* in, int16_t decoded) {
  switch (encoding) {
    case SampleEncoding::kU8:
      // Unsigned 8-bit is centred on 128: a byte of 0 gives -1 and 255 gives 0.992.
      return (in[0] - 128) / 128.0f;
    case SampleEncoding::kS16:
      return static_cast<int16_t>(in[0] | in[1] << 8) / 32768.0f;
    case SampleEncoding::kS24In3:
      // The three bytes fill the top of a 32-bit word, so the third byte carries the sign and one
      // divisor serves both 24- and 32-bit samples.
      return static_cast<int32_t>(static_cast<uint32_t>(in[0]) << 8 |
                                  static_cast<uint32_t>(in[1]) << 16 |
                                  static_cast<uint32_t>(in[2]) << 24) /
             2147483648.0f;
    case SampleEncoding::kS32:
      return static_cast<int32_t>(static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                                  static_cast<uint32_t>(in[2]) << 16 |
                                  static_cast<uint32_t>(in[3]) << 24) /
             2147483648.0f;
    case SampleEncoding::kFloat32: {
      float f;
      std::memcpy(&f, in, 4);
      return f;
    }
    case SampleEncoding::kFloat64: {
      double d;
      std::memcpy(&d, in, 8);
      return static_cast<float>(d);
    }
    case SampleEncoding::kALaw:
    case SampleEncoding::kMuLaw:
      return decoded / 32768.0f;
    case SampleEncoding::kUnsupported:
      break;
  }
  return 0.0f;
}

}  // namespace

TuneStream::TuneStream(std::unique_ptr<audio::TuneSource> source) : source_(std::move(source)) {}

TuneStream::~TuneStream() = default;

bool TuneStream::Prepare() {
  // If any check here fails, resampler_ stays null and Pull returns 0 from then on.
  if (!source_ || !source_->Prepare()) return false;
  format_ = source_->format();
  if (!format_.playable()) return false;
  if (format_.rate < kMinSourceRate || format_.rate > kMaxSourceRate) return false;
  if (format_.channels > 64) return false;
  FoldShares(format_.channels, &left_share_, &right_share_);
  resampler_ = std::make_unique<StereoResampler>(format_.rate, kRate);
  return true;
}

size_t TuneStream::Feed(size_t frames) {
  const size_t sample_bytes = format_.BytesPerSample();
  const unsigned channels = format_.channels;
  raw_.resize(frames * format_.BytesPerFrame());
  const size_t got = source_->Render(raw_.data(), frames);
  const size_t samples = got * channels;
  const bool logarithmic = format_.encoding == SampleEncoding::kALaw ||
                           format_.encoding == SampleEncoding::kMuLaw;
  if (logarithmic) {
    decoded_.resize(samples);
    audio::ConvertToS16(format_.encoding, raw_.data(), samples, decoded_.data());
  }
  stereo_.assign(2 * got, 0.0f);
  for (size_t frame = 0; frame < got; ++frame) {
    float left = 0, right = 0;
    for (unsigned c = 0; c < channels; ++c) {
      const size_t i = frame * channels + c;
      const float v =
          SampleAt(format_.encoding, raw_.data() + i * sample_bytes, logarithmic ? decoded_[i] : 0);
      left += left_share_[c] * v;
      right += right_share_[c] * v;
    }
    stereo_[2 * frame] = left;
    stereo_[2 * frame + 1] = right;
  }
  resampler_->Push(stereo_.data(), got);
  return got;
}

size_t TuneStream::Pull(float* out, size_t frames) {
  if (!resampler_) return 0;
  size_t done = 0;
  while (done < frames && !resampler_->done()) {
    const size_t made = resampler_->Pull(out + 2 * done, frames - done);
    done += made;
    if (done >= frames || resampler_->done()) break;
    if (made == 0) {
      // Feed only what the output still lacks, so little sits converted.
      const size_t lack = static_cast<size_t>(
          (static_cast<uint64_t>(frames - done) * format_.rate + kRate - 1) / kRate);
      // At least wanted(), so the filter's reach is covered even when lack is tiny, and at least
      // 1. At most kChunkFrames: a 768 kHz tune lacking 4096 output frames would need about 71331,
      // capped to 4096.
      const size_t ask = std::clamp<size_t>(std::max(lack, resampler_->wanted()), 1, kChunkFrames);
      // A source that renders nothing has ended. EndInput lets the resampler give out its tail and
      // then report done(), which ends the loop.
      if (Feed(ask) == 0) resampler_->EndInput();
    }
  }
  return done;
}

}  // namespace gs
