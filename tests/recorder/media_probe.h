// Looking at a written video file from the outside: what ffprobe reports,
// the order of the file's top-level boxes, and the pictures and sound
// decoded back by the ffmpeg and ffprobe programs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace gs::test {

using Fields = std::map<std::string, std::string>;

struct Probe {
  std::string error;  // empty when ffprobe ran and read the file
  std::vector<Fields> streams;
  Fields format;
};

// Runs `ffprobe -show_streams -show_format` on the file.
Probe RunProbe(const std::string& path);

// Runs `ffprobe -show_frames` for one stream ("v:0", "a:0"): each frame's
// fields, in the order the decoder gives them. `first_only`: the first frame.
std::vector<Fields> ProbeFrames(const std::string& path, const std::string& stream,
                                bool first_only = false);

// The four-character types of the file's top-level boxes, in file order.
std::vector<std::string> TopLevelBoxes(const std::string& path);

struct Picture420 {
  int64_t pts = 0;  // in frames of 1/30 s from the first picture
  bool key = false;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v;  // packed planes; u and v are half size both ways
  int Y(int x, int y_) const { return y[static_cast<size_t>(y_) * width + x]; }
  int U(int x, int y_) const { return u[static_cast<size_t>(y_ / 2) * (width / 2) + x / 2]; }
  int V(int x, int y_) const { return v[static_cast<size_t>(y_ / 2) * (width / 2) + x / 2]; }
};

struct DecodedFile {
  std::string error;
  std::vector<Picture420> pictures;
  int sample_rate = 0;
  int channels = 0;
  // Left and right of the decoded sound, with the time of its first sample
  // as the decoder's timestamps give it: the file tells the decoder to drop
  // the encoder's priming samples (an MP4's edit list, a WebM's codec
  // delay), so without that the sound would come out late by the priming
  // (1024 samples, 23 ms, for AAC).
  std::vector<float> left, right;
  double sound_start_seconds = 0;
  // When the first picture shows (not always 0: a Matroska file starts its
  // pictures after the AAC encoder's priming).
  double picture_start_seconds = 0;
};

// Every picture's timestamp is kept; its planes only when `keep_planes` is
// empty or says yes for its timestamp (a whole show at full size would not
// fit in memory).
DecodedFile DecodeFile(const std::string& path,
                       const std::function<bool(int64_t pts)>& keep_planes = {});

}  // namespace gs::test
