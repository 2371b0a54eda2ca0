/*
 * Runs the ffprobe and ffmpeg programs through shell pipes on a written file and turns what they
 * print into string maps, raw picture planes and float samples. ReadSections parses ffprobe's
 * default text output into one map per section, and RunProbe and ProbeFrames build ffprobe command
 * lines on top of it. DecodeFile combines them: it probes the streams for sizes and rates, takes
 * each picture's timestamp and key flag from ProbeFrames, and reads the planes of the same
 * pictures in the same order from one ffmpeg pipe and the sound from a second. TopLevelBoxes reads
 * the file itself, walking box headers with no helper program.
 */
#include "tests/recorder/media_probe.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace gs::test {
namespace {

// Wraps the text in single quotes for the shell; each quote inside closes the quoting, adds an
// escaped quote and reopens it, so "it's" becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Big-endian 32-bit value from four bytes: 00 00 00 18 gives 24.
uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Deleter for unique_ptr, so a pipe opened by popen is closed with pclose on every return path,
// including the early error returns in DecodeFile.
struct PipeCloser {
  void operator()(FILE* pipe) const { pclose(pipe); }
};
using Pipe = std::unique_ptr<FILE, PipeCloser>;

// ffprobe's "default" output: [SECTION] lines, key=value lines, [/SECTION].
// Sections named `wanted` become entries; the format section goes to
// `format` when given. False when ffprobe failed.
bool ReadSections(const std::string& command, const std::string& wanted,
                  std::vector<Fields>* entries, Fields* format, std::string* text) {
  // Standard error is merged into the pipe so that ffprobe's complaints end up in `text`, which
  // RunProbe puts into its error message.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return false;
  Fields* section = nullptr;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string entry(line);
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
    *text += entry + "\n";
    if (entry == "[" + wanted + "]") {
      entries->emplace_back();
      section = &entries->back();
    } else if (entry == "[FORMAT]" && format) {
      section = format;
    } else if (entry.rfind("[/", 0) == 0) {
      section = nullptr;
    } else if (section) {
      const size_t equals = entry.find('=');
      if (equals != std::string::npos)
        (*section)[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
  }
  // pclose gives the child's wait status, which is 0 only when ffprobe exited normally with status
  // 0.
  return pclose(pipe) == 0;
}

double Seconds(const Fields& fields, const char* key) {
  auto it = fields.find(key);
  // ffprobe prints "N/A" for an unknown time; NaN lets callers fall back to another key and then
  // to 0.
  if (it == fields.end() || it->second == "N/A") return NAN;
  return std::strtod(it->second.c_str(), nullptr);
}

// Reads exactly `size` bytes; false at the end.
bool ReadExactly(FILE* pipe, uint8_t* target, size_t size) {
  // fread counts whole bytes read, so a short read at the end of the stream or on an error gives
  // false.
  return std::fread(target, 1, size, pipe) == size;
}

}  // namespace

Probe RunProbe(const std::string& path) {
  Probe probe;
  std::string text;
  const bool ok = ReadSections("ffprobe -v error -show_streams -show_format -of default " +
                                   Quote(path),
                               "STREAM", &probe.streams, &probe.format, &text);
  // A run that exits cleanly but prints no format section is also an error, with all captured
  // output attached.
  if (!ok || probe.format.empty()) probe.error = "ffprobe failed: " + text;
  return probe;
}

std::vector<Fields> ProbeFrames(const std::string& path, const std::string& stream,
                                bool first_only) {
  std::vector<Fields> frames;
  std::string text;
  // With `first_only`, ffprobe reads only the first four packets from the start, enough to get
  // past packets that decode to nothing.
  const std::string command = "ffprobe -v error -select_streams " + stream +
                              (first_only ? " -read_intervals %+#4" : "") +
                              " -show_frames -of default " + Quote(path);
  ReadSections(command, "FRAME", &frames, nullptr, &text);
  // The first packets may decode to nothing (an MP4's priming is dropped).
  if (first_only && frames.size() > 1) frames.resize(1);
  return frames;
}

std::vector<std::string> TopLevelBoxes(const std::string& path) {
  std::vector<std::string> boxes;
  std::ifstream file(path, std::ios::binary);
  file.seekg(0, std::ios::end);
  const uint64_t size = static_cast<uint64_t>(file.tellg());
  uint64_t at = 0;
  // Continues while a whole 8-byte size and type header fits before the end of the file.
  while (at + 8 <= size) {
    unsigned char header[16];
    file.seekg(static_cast<std::streamoff>(at));
    file.read(reinterpret_cast<char*>(header), 16);
    uint64_t length = Be32(header);
    // A size of 1 means the real size is the 64-bit value stored after the type.
    if (length == 1) length = (uint64_t{Be32(header + 8)} << 32) | Be32(header + 12);
    // A size of 0 means the box runs to the end of the file.
    if (length == 0) length = size - at;
    boxes.emplace_back(reinterpret_cast<const char*>(header + 4), 4);
    // The type is recorded first; a size below 8 cannot advance past the header, so the walk stops
    // there instead of looping.
    if (length < 8) break;
    at += length;
  }
  return boxes;
}

DecodedFile DecodeFile(const std::string& path, const std::function<bool(int64_t)>& keep_planes) {
  DecodedFile out;
  const Probe probe = RunProbe(path);
  if (!probe.error.empty()) {
    out.error = probe.error;
    return out;
  }
  Fields video, audio;
  for (const Fields& stream : probe.streams) {
    auto type = stream.find("codec_type");
    if (type == stream.end()) continue;
    // Only the first stream of each type is kept, matching the v:0 and a:0 selections used below.
    if (type->second == "video" && video.empty()) video = stream;
    if (type->second == "audio" && audio.empty()) audio = stream;
  }
  if (video.empty() || audio.empty()) {
    out.error = "a stream is missing";
    return out;
  }
  // operator[] on a missing key inserts an empty string, which atoi turns into 0; the check below
  // rejects such streams.
  out.sample_rate = std::atoi(audio["sample_rate"].c_str());
  out.channels = std::atoi(audio["channels"].c_str());
  const int width = std::atoi(video["width"].c_str());
  const int height = std::atoi(video["height"].c_str());
  if (width < 2 || height < 2 || out.channels < 1) {
    out.error = "streams without a size or channels";
    return out;
  }

  // The pictures: their timestamps and key flags from ffprobe, their planes
  // from ffmpeg, both in the decoder's order.
  const std::vector<Fields> frames = ProbeFrames(path, "v:0");
  // For 320x240: luma 76800 bytes, each chroma plane 160x120 = 19200, so one yuv420p picture is
  // 115200 bytes on the pipe.
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t chroma = static_cast<size_t>(width / 2) * (height / 2);
  // Passthrough keeps every decoded frame with no dropping or duplicating, so the pipe holds one
  // picture per frame that ffprobe listed.
  Pipe pictures(popen(("ffmpeg -v error -nostdin -i " + Quote(path) +
                       " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -")
                          .c_str(),
                      "r"));
  if (!pictures) {
    out.error = "cannot run ffmpeg";
    return out;
  }
  // Scratch space for pictures whose planes are not kept; they still have to be read so that the
  // next picture starts at the right byte.
  std::vector<uint8_t> skipped(luma + 2 * chroma);
  for (const Fields& frame : frames) {
    Picture420 picture;
    picture.width = width;
    picture.height = height;
    double time = Seconds(frame, "best_effort_timestamp_time");
    if (std::isnan(time)) time = Seconds(frame, "pts_time");
    if (std::isnan(time)) time = 0;
    if (out.pictures.empty()) out.picture_start_seconds = time;
    // Timestamps become 1/30 s steps from the first picture: with a start of 0.5 s, a frame at
    // 1.5333 s gives lround(31.0) = 31.
    picture.pts = std::lround((time - out.picture_start_seconds) * 30);
    auto key = frame.find("key_frame");
    picture.key = key != frame.end() && key->second == "1";
    if (keep_planes && !keep_planes(picture.pts)) {
      if (!ReadExactly(pictures.get(), skipped.data(), skipped.size())) break;
    } else {
      picture.y.resize(luma);
      picture.u.resize(chroma);
      picture.v.resize(chroma);
      if (!ReadExactly(pictures.get(), picture.y.data(), luma) ||
          !ReadExactly(pictures.get(), picture.u.data(), chroma) ||
          !ReadExactly(pictures.get(), picture.v.data(), chroma)) {
        break;
      }
    }
    out.pictures.push_back(std::move(picture));
  }
  // A short read breaks the loop above, which leaves fewer pictures than frames and is caught
  // here.
  if (out.pictures.size() != frames.size()) {
    out.error = "ffmpeg decoded fewer pictures than ffprobe counted";
    return out;
  }

  // The sound: its first frame's time, then every sample as 32-bit floats.
  const std::vector<Fields> first = ProbeFrames(path, "a:0", true);
  if (!first.empty()) {
    double time = Seconds(first[0], "best_effort_timestamp_time");
    if (std::isnan(time)) time = Seconds(first[0], "pts_time");
    out.sound_start_seconds = std::isnan(time) ? 0 : time;
  }
  Pipe sound(popen(("ffmpeg -v error -nostdin -i " + Quote(path) +
                    " -map 0:a:0 -c:a pcm_f32le -f f32le -")
                       .c_str(),
                   "r"));
  if (!sound) {
    out.error = "cannot run ffmpeg";
    return out;
  }
  // Reads 4096 interleaved sample frames at a time, each holding `channels` floats.
  std::vector<float> block(4096 * static_cast<size_t>(out.channels));
  for (;;) {
    const size_t got = std::fread(block.data(), sizeof(float), block.size(), sound.get());
    // A trailing partial frame (fewer than `channels` floats) is dropped.
    for (size_t i = 0; i + static_cast<size_t>(out.channels) <= got; i += out.channels) {
      out.left.push_back(block[i]);
      // A mono stream supplies the same sample to left and right; channels after the second are
      // ignored.
      out.right.push_back(block[i + (out.channels > 1 ? 1 : 0)]);
    }
    // A block shorter than requested means ffmpeg has closed its output, so this ends the loop.
    if (got < block.size()) break;
  }
  return out;
}

}  // namespace gs::test
