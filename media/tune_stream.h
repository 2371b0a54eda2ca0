// A tune's samples in the recording's sound format: whatever the source's
// sample format, rate and channel count, out come 44.1 kHz stereo floats,
// converted a little at a time so a long tune never sits decoded in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio_tune.h"

struct SwrContext;

namespace gs {

class TuneStream {
 public:
  static constexpr int kRate = 44100;
  // Source rates the conversion takes; beyond them the resampling filter
  // would grow without bound.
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
  // Reads up to `frames` source frames and returns the converter's input.
  size_t ReadSource(size_t frames, const uint8_t** input);

  std::unique_ptr<audio::TuneSource> source_;
  audio::PcmFormat format_;
  SwrContext* converter_ = nullptr;
  std::vector<uint8_t> raw_;      // source frames as rendered
  std::vector<uint8_t> widened_;  // the same in a format the converter reads
  bool source_ended_ = false;
  bool drained_ = false;
};

}  // namespace gs
