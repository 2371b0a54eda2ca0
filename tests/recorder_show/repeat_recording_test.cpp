// The same show recorded twice gives the same frames up to the bursts (whose
// places are drawn at random): the falling flowers' workers, like everything
// else, take their steps at their own program time whatever the machine's
// load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "tests/recorder_show/recording_run.h"
#include "tests/support/virtual_desktop.h"

namespace gs::test {
namespace {

// Each frame's number (its time in 1/30 s) and a checksum of its decoded picture.
std::vector<std::pair<int64_t, std::string>> FrameSums(const std::string& video) {
  std::string output;
  RunCommand({"ffmpeg", "-v", "error", "-i", video, "-map", "0:v", "-f", "framemd5", "-"}, 120000,
             &output);
  std::vector<std::pair<int64_t, std::string>> sums;
  std::istringstream lines(output);
  std::string line;
  int64_t tb_num = 0, tb_den = 0;  // the listing's time base, "#tb 0: 1/30"
  while (std::getline(lines, line)) {
    long long num = 0, den = 0;
    if (std::sscanf(line.c_str(), "#tb 0: %lld/%lld", &num, &den) == 2) tb_num = num, tb_den = den;
    if (line.empty() || line[0] == '#' || tb_den == 0) continue;
    // stream, dts, pts, duration, size, md5
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    if (fields.size() == 6)
      sums.push_back({std::stoll(fields[2]) * tb_num * kFps / tb_den, fields[5]});
  }
  return sums;
}

TEST(RepeatedRecording, SameFramesUpToTheBursts) {
  char dir[] = "/tmp/gs-repeat-recording-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::vector<std::pair<int64_t, std::string>> sums[2];
  for (int i = 0; i < 2; ++i) {
    const std::string video = std::string(dir) + "/take" + std::to_string(i) + ".mp4";
    RecordRun run = Record(video, {"--size", "320x240"});
    ASSERT_EQ(run.status, 0) << run.output;
    sums[i] = FrameSums(video);
    std::remove(video.c_str());
  }
  rmdir(dir);
  ASSERT_EQ(sums[0].size(), sums[1].size());
  ASSERT_GT(sums[0].size(), static_cast<size_t>(FrameAt(timeline::kEnd)));
  // The encoder looks some frames ahead when it shares out its bits, so the
  // last second before the bursts may be encoded differently already.
  const int64_t bursts = FrameAt(timeline::kCardsDone + 30.0) - kFps;
  int64_t compared = 0, differing = 0, first = -1;
  for (size_t i = 0; i < sums[0].size(); ++i) {
    if (sums[0][i].first >= bursts) break;
    ++compared;
    if (sums[0][i] != sums[1][i]) {
      ++differing;
      if (first < 0) first = static_cast<int64_t>(i);
    }
  }
  std::printf("[ repeat   ] %lld of %lld frames before the bursts differ (first: %lld)\n",
              static_cast<long long>(differing), static_cast<long long>(compared),
              static_cast<long long>(first));
  EXPECT_EQ(compared, bursts);
  EXPECT_EQ(differing, 0) << "first at frame " << first;
}

}  // namespace
}  // namespace gs::test
