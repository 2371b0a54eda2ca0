// Running `greeting-show --record` as a child and looking at what it wrote:
// the show's timeline in program time, the decoded frames as RGB and the
// sound track as mono.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/recorder/media_probe.h"

namespace gs::test {

// The standard show in program time, from its own delays and timer periods.
namespace timeline {
// The first heart: 16 stamps 500 ms apart, then a pause of 1 s.
constexpr double kFirstHeart = 16 * 0.5 + 1.0;
// Pass 1: 15 hearts of 16 stamps 100 ms apart, each followed by 500 ms;
// passes 2 and 3: 15 pauses of 500 ms each; passes 4 and 5 do not wait.
constexpr double kTuneChange = kFirstHeart + 15 * (16 * 0.1 + 0.5) + 2 * 15 * 0.5;
constexpr double kCards = kTuneChange + 3.0;
// Cards 1 to 3 are followed by 100 ms, card 4 by 500 ms, then the centre.
constexpr double kCardFour = kCards + 0.3;
constexpr double kCardsDone = kCards + 0.8;
// 30 ticks of 1 s start the bursts, which take 55 s; the closing tick comes 1 s later.
constexpr double kEnd = kCardsDone + 30.0 + 55.0 + 1.0;
}  // namespace timeline

constexpr int kFps = 30;
inline int64_t FrameAt(double seconds) {
  return static_cast<int64_t>(seconds * kFps + 1e-6);
}

struct RecordRun {
  int status = -1;     // exit status, 128 + signal, or -1 (timeout, not started)
  std::string output;  // stdout and stderr
  double wall_seconds = 0;
};

// Runs the shipped program with these arguments (after "--record OUTPUT")
// and environment changes (a value sets, nullopt removes), off any desktop;
// `on_terminal` gives it a terminal for its standard error (through script(1)).
RecordRun Record(const std::string& output, const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::optional<std::string>>>& env = {},
                 int timeout_ms = 600000, bool on_terminal = false);

// "recorded X s of show in Y s" from the program's output; false when absent.
bool ReadRecordedLine(const std::string& output, double* show_seconds, double* wall_seconds);

// A decoded picture as 0x00RRGGBB (limited-range BT.709, as written).
std::vector<uint32_t> ToRgb(const Picture420& picture);

// Mean and largest difference per colour channel of two equally sized images
// over the rows [top, bottom); `over` counts channel differences above `limit`.
struct Difference {
  double mean = 0;
  int max = 0;
  double share_over = 0;
};
Difference Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width,
                   int top, int bottom, int limit);

// The amplitude of one frequency in a stretch of sound (a single-bin DFT).
double ToneAmplitude(const std::vector<float>& sound, int rate, size_t first, size_t count,
                     double hertz);

// Largest absolute sample in [first, first + count).
float Peak(const std::vector<float>& sound, size_t first, size_t count);

}  // namespace gs::test
