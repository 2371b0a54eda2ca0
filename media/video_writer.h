// Writing a recording to a video file: pictures at 30 frames per second and
// stereo sound, in the format the file's extension names (see
// video_format.h). The encoding is done by the ffmpeg program, run as a
// child and fed raw pictures and samples through two pipes; the program
// itself links no video library. The file appears under its name only once
// it is complete: until then it is a hidden temporary file in the same
// folder, removed again when anything fails (ffmpeg ending early included)
// or the recording is abandoned.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace gs {

struct VideoWriterOptions {
  // The H.264 speed/size trade-off and quality (lower CRF: better, larger).
  std::string preset = "veryfast";
  int crf = 20;
  // Frames between key frames (2 s): where players can seek to.
  int keyframe_interval = 60;
};

class VideoWriter {
 public:
  static constexpr int kFramesPerSecond = 30;
  static constexpr int kSampleRate = 44100;
  static constexpr int kChannels = 2;

  VideoWriter();
  // Abandons an unfinished recording (as Abort).
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Creates the temporary file next to `path` and starts ffmpeg on it.
  // `width` and `height` must be even (the chroma planes are half size), and
  // `path` must end in one of the accepted extensions. False with error()
  // set when the folder cannot be written, ffmpeg is missing or does not
  // start; nothing is left behind then.
  bool Open(const std::string& path, int width, int height,
            const VideoWriterOptions& options = VideoWriterOptions());

  // The next frame: pixels 0x00RRGGBB, `stride` bytes from row to row, the
  // size given to Open (any other size fails the recording). A frame equal
  // to the one before costs no colour conversion.
  bool AddFrame(const uint32_t* pixels, int width, int height, size_t stride);
  // The previous frame once more (the first frame is black when there is
  // none yet).
  bool RepeatFrame();

  // The next `frames` frames of sound: interleaved left/right samples in
  // [-1, 1] at 44.1 kHz. Feed it alongside the pictures (say a frame's worth
  // of sound per picture): the file interleaves the two as they come.
  bool AddAudio(const float* interleaved, size_t frames);

  // Ends both streams, waits for ffmpeg to finish the file and gives it its
  // name. On failure the temporary file is removed.
  bool Finish();
  // Stops and removes the temporary file. Safe at any time.
  void Abort();

  // The hidden file being written while the recording is open; empty
  // otherwise. For a process that must remove it when killed.
  std::string temporary_path() const;
  // The ffmpeg process while the recording is open, else -1. For a process
  // that must stop it when killed.
  pid_t encoder_pid() const;

  // Where ffmpeg is on the PATH, or empty.
  static std::string FindEncoder();

  // What went wrong, naming the output: "writing OUT.mp4: No space left on
  // device". Empty while all is well.
  const std::string& error() const { return error_; }

 private:
  struct State;

  bool Fail(const std::string& what);

  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace gs
