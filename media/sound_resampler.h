// Changing the sample rate of a stereo stream: windowed-sinc interpolation
// whose filter reaches at most about 30 output samples either side (a short
// tail after the sound ends), fed and drained a little at a time. Each
// output sample depends only on its position and the input, so any split of
// the feeding and the draining gives the same stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gs {

class StereoResampler {
 public:
  // Rates from 1 Hz up; equal rates pass the samples through untouched.
  StereoResampler(unsigned from_rate, unsigned to_rate);

  // Appends `frames` interleaved left/right input frames.
  void Push(const float* interleaved, size_t frames);
  // No more input: the filter's tail follows, then the end.
  void EndInput();

  // Writes up to `frames` output frames, as many as the input so far makes;
  // 0 when it needs more (see wanted()) or the stream has ended (done()).
  size_t Pull(float* out, size_t frames);
  // Input frames still missing for the next output frame.
  size_t wanted() const;
  bool done() const;

 private:
  double InputTime(uint64_t n, int64_t* whole) const;
  void Forget(int64_t before);

  unsigned from_, to_;
  bool identity_;
  double cutoff_ = 1;  // of the input's band, 1 when upsampling
  double reach_ = 0;   // the filter's half width, in input samples
  std::vector<float> table_;  // the filter's shape over [0, 1] of its reach
  std::vector<float> input_;  // interleaved, starting at input frame `base_`
  int64_t base_ = 0;
  int64_t pushed_ = 0;
  bool ended_ = false;
  uint64_t next_ = 0;  // the next output frame
};

}  // namespace gs
