/*
 * Runs the shipped program in record mode as a child process and offers helpers for what it
 * produced: the reported timing line, decoded pictures turned into packed RGB, per-channel image
 * differences over a band of rows, and simple measures of a sound track. Record builds the child's
 * arguments and environment, can wrap the command in script so it runs on a terminal, and times
 * the run with a steady clock. The other helpers stand alone and work on data that is already
 * decoded.
 */
#include "tests/recorder_show/recording_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tests/show/show_process.h"
#include "tests/support/child_process.h"

namespace gs::test {
namespace {

// Wraps a word in single quotes for a shell command line and writes each embedded quote as '\''
// (close, escaped quote, reopen); it's becomes 'it'\''s'.
std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

RecordRun Record(const std::string& output, const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
                 int timeout_ms, bool on_terminal) {
  ChildSpec spec;
  spec.argv = {ShippedPath(), "--record", output};
  spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
  if (on_terminal) {
    std::string command;
    for (const std::string& word : spec.argv) command += " " + Quote(word);
    // script runs the joined command string on a new pseudo-terminal; --return passes the child's
    // exit status through, and the typescript goes to /dev/null.
    spec.argv = {"script", "--quiet", "--return", "--command", command, "/dev/null"};
  }
  // Nothing of a desktop the tests may run on: the recorder brings its own.
  spec.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  spec.env.insert(spec.env.end(), env.begin(), env.end());
  RecordRun run;
  auto start = std::chrono::steady_clock::now();
  run.status = RunChild(spec, timeout_ms, &run.output);
  // The measured time covers start-up, the run and any wait up to the timeout.
  run.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

bool ReadRecordedLine(const std::string& output, double* show_seconds, double* wall_seconds) {
  const std::string lead = "greeting-show: recorded ";
  size_t at = output.find(lead);
  if (at == std::string::npos) return false;
  // Reads the two numbers after the first occurrence of the lead; both must match, so a line cut
  // short gives false.
  return std::sscanf(output.c_str() + at + lead.size(), "%lf s of show in %lf s", show_seconds,
                     wall_seconds) == 2;
}

std::vector<uint32_t> ToRgb(const Picture420& p) {
  std::vector<uint32_t> rgb(static_cast<size_t>(p.width) * p.height);
  auto clamp = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // Limited-range luma spans 16..235, and 1.164383 is 255/219; Y=235 with U=V=128 gives 255 in
      // each channel.
      const double luma = 1.164383 * (p.Y(x, y) - 16);
      const double u = p.U(x, y) - 128, v = p.V(x, y) - 128;
      const uint32_t r = clamp(luma + 1.792741 * v);
      const uint32_t g = clamp(luma - 0.213249 * u - 0.532909 * v);
      const uint32_t b = clamp(luma + 2.112402 * u);
      // Row-major, packed as 0x00RRGGBB.
      rgb[static_cast<size_t>(y) * p.width + x] = r << 16 | g << 8 | b;
    }
  return rgb;
}

Difference Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width,
                   int top, int bottom, int limit) {
  Difference d;
  size_t count = 0, over = 0;
  double sum = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      // Each pixel adds three channel differences, so the mean and the share are per channel, not
      // per pixel.
      for (int shift : {16, 8, 0}) {
        const int diff = std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                  static_cast<int>((b[i] >> shift) & 0xFF));
        sum += diff;
        d.max = std::max(d.max, diff);
        over += diff > limit;
        ++count;
      }
    }
  // An empty band, where top >= bottom, leaves the mean and the share at zero.
  if (count > 0) {
    d.mean = sum / static_cast<double>(count);
    d.share_over = static_cast<double>(over) / static_cast<double>(count);
  }
  return d;
}

double ToneAmplitude(const std::vector<float>& sound, int rate, size_t first, size_t count,
                     double hertz) {
  double re = 0, im = 0;
  const size_t end = std::min(sound.size(), first + count);
  for (size_t i = first; i < end; ++i) {
    // The phase counts from the stretch's first sample, so where the stretch starts does not
    // matter.
    const double phase = 2 * M_PI * hertz * static_cast<double>(i - first) / rate;
    re += sound[i] * std::cos(phase);
    im += sound[i] * std::sin(phase);
  }
  // Scaling by 2/N makes a sine of amplitude A over whole periods come out near A; an empty
  // stretch gives 0.
  return end > first ? 2 * std::hypot(re, im) / static_cast<double>(end - first) : 0;
}

float Peak(const std::vector<float>& sound, size_t first, size_t count) {
  float peak = 0;
  // The end is clipped to the sound's length; when first lies at or past it, the peak stays 0.
  for (size_t i = first; i < std::min(sound.size(), first + count); ++i)
    peak = std::max(peak, std::fabs(sound[i]));
  return peak;
}

}  // namespace gs::test
