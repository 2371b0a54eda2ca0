// A tune's samples in the recording's sound format: whatever the source's
// sample format, rate and channel count, out come 44.1 kHz stereo floats,
// converted a little at a time so a long tune never sits decoded in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio_tune.h"
#include "media/sound_resampler.h"

namespace gs {

class TuneStream {
 public:
  static constexpr int kRate = 44100;
  // Source rates the conversion takes.
  static constexpr unsigned kMinSourceRate = 1;
  static constexpr unsigned kMaxSourceRate = 768000;

  explicit TuneStream(std::unique_ptr<audio::TuneSource> source);
  ~TuneStream();
  TuneStream(const TuneStream&) = delete;
  TuneStream& operator=(const TuneStream&) = delete;

  // Prepares the source and the conversion. False: the tune cannot be heard.
  bool Prepare();

  // Writes up to `frames` interleaved stereo frames to `out`; fewer only
  // once the tune has ended (then 0 from there on).
  size_t Pull(float* out, size_t frames);

 private:
  // Reads up to `frames` source frames into the resampler; 0 at the end.
  size_t Feed(size_t frames);

  std::unique_ptr<audio::TuneSource> source_;
  audio::PcmFormat format_;
  std::vector<float> left_share_, right_share_;  // each channel's part of each side
  std::unique_ptr<StereoResampler> resampler_;
  std::vector<uint8_t> raw_;     // source frames as rendered
  std::vector<float> stereo_;    // the same folded to two channels
  std::vector<int16_t> decoded_; // logarithmic codes made linear
};

}  // namespace gs
