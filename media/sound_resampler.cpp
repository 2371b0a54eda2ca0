/*
 * Converts interleaved stereo float frames from one rate to another with a Kaiser-windowed sinc
 * filter, read from a precomputed table. The caller pushes input while wanted() is nonzero and
 * pulls output; after EndInput it keeps pulling until done(). Output frame n sits at input
 * position n * from / to. The buffer holds input from base_ onward and is trimmed as output
 * advances. Equal rates take a path that copies frames.
 */
#include "media/sound_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gs {
namespace {

constexpr int kTableSteps = 4096;  // filter samples over its reach
constexpr double kKaiserBeta = 7.0;

// Power series of the modified Bessel function I0, stopped once a term falls under 1e-12 of the
// sum.
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

}  // namespace

StereoResampler::StereoResampler(unsigned from_rate, unsigned to_rate)
    : from_(std::max(from_rate, 1u)), to_(std::max(to_rate, 1u)), identity_(from_ == to_) {
  if (identity_) return;
  // Below 1 only when downsampling, which widens the filter so it cuts at the new rate: 48000 to
  // 8000 gives 1/6.
  cutoff_ = std::min(1.0, static_cast<double>(to_) / from_);
  // Zero crossings of the filter either side, in the lower rate's samples:
  // as many as keep its reach within about 30 output samples.
  const double lower = std::min(from_, to_);
  // Example: 8000 to 48000 gives 30 * 8000 / 48000 = 5 crossings and a reach of 5 input frames.
  // 48000 to 8000 clamps to 16, for a reach of 96.
  const int crossings = std::clamp(static_cast<int>(30 * lower / to_), 2, 16);
  reach_ = crossings / cutoff_;
  table_.resize(kTableSteps + 2);
  const double i0_beta = BesselI0(kKaiserBeta);
  for (int i = 0; i <= kTableSteps + 1; ++i) {
    const double u = std::min(1.0, static_cast<double>(i) / kTableSteps);
    const double x = std::numbers::pi * crossings * u;
    const double sinc = x == 0 ? 1.0 : std::sin(x) / x;
    const double window = BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - u * u))) / i0_beta;
    table_[i] = static_cast<float>(sinc * window);
  }
}

void StereoResampler::Push(const float* interleaved, size_t frames) {
  input_.insert(input_.end(), interleaved, interleaved + 2 * frames);
  pushed_ += static_cast<int64_t>(frames);
}

void StereoResampler::EndInput() {
  ended_ = true;
}

double StereoResampler::InputTime(uint64_t n, int64_t* whole) const {
  const uint64_t scaled = n * from_;
  *whole = static_cast<int64_t>(scaled / to_);
  // The exact integer split avoids drift. Example: 44100 to 48000 at n 3 gives 132300 / 48000, so
  // whole 2 and fraction 0.75625.
  return static_cast<double>(scaled % to_) / to_;
}

size_t StereoResampler::wanted() const {
  if (ended_) return 0;
  int64_t whole = 0;
  const double fraction = InputTime(next_, &whole);
  // The next output needs input up to floor(t + reach). The shortfall from there is what the
  // caller should push.
  const int64_t last = identity_ ? whole : static_cast<int64_t>(std::floor(whole + fraction + reach_));
  return last < pushed_ ? 0 : static_cast<size_t>(last + 1 - pushed_);
}

bool StereoResampler::done() const {
  if (!ended_) return false;
  int64_t whole = 0;
  const double fraction = InputTime(next_, &whole);
  if (identity_) return whole >= pushed_;
  // Finished once the earliest frame the next output would touch lies past the last pushed one.
  return std::ceil(whole + fraction - reach_) > static_cast<double>(pushed_ - 1);
}

void StereoResampler::Forget(int64_t before) {
  // Drop input no later output can reach, a block at a time.
  if (before - base_ < 4096) return;
  input_.erase(input_.begin(), input_.begin() + 2 * (before - base_));
  base_ = before;
}

size_t StereoResampler::Pull(float* out, size_t frames) {
  size_t made = 0;
  while (made < frames && wanted() == 0 && !done()) {
    int64_t whole = 0;
    const double fraction = InputTime(next_, &whole);
    float* target = out + 2 * made;
    if (identity_) {
      target[0] = input_[2 * (whole - base_)];
      target[1] = input_[2 * (whole - base_) + 1];
    } else {
      const double t = whole + fraction;
      const auto first = static_cast<int64_t>(std::floor(t - reach_)) + 1;
      const auto last = static_cast<int64_t>(std::ceil(t + reach_)) - 1;
      double left = 0, right = 0, sum = 0;
      for (int64_t k = first; k <= last; ++k) {
        const double position = std::fabs(t - static_cast<double>(k)) / reach_ * kTableSteps;
        const auto at = static_cast<size_t>(position);
        const double part = position - static_cast<double>(at);
        const double w = at >= static_cast<size_t>(kTableSteps)
                             ? 0.0
                             : table_[at] + (table_[at + 1] - table_[at]) * part;
        // Weights of frames outside the buffer still count in `sum`, so missing frames act as
        // silence. Dividing by the total keeps a steady signal at unit gain.
        sum += w;
        if (k >= base_ && k < pushed_) {
          left += w * input_[2 * (k - base_)];
          right += w * input_[2 * (k - base_) + 1];
        }
      }
      target[0] = sum > 0 ? static_cast<float>(left / sum) : 0.0f;
      target[1] = sum > 0 ? static_cast<float>(right / sum) : 0.0f;
    }
    ++made;
    ++next_;
    int64_t next_whole = 0;
    InputTime(next_, &next_whole);
    // Input before the next output's reach, less one frame of margin, can be dropped.
    Forget(next_whole - static_cast<int64_t>(std::ceil(reach_)) - 1);
  }
  return made;
}

}  // namespace gs
