#include "media/video_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/child_process.h"
#include "core/file.h"
#include "media/video_format.h"
#include "media/yuv420.h"

namespace gs {
namespace {

constexpr int kMaxSide = 8192;
// What ffmpeg says is kept up to this much (it says little: errors only).
constexpr size_t kMaxErrorText = 16 * 1024;
// How long a picture may stay unwritten before silence fills in the sound
// it waits for.
constexpr int kStuckMs = 1000;
// VP9's quality scale (0-63) is not H.264's; this is its usual HD setting.
constexpr int kVp9Crf = 31;
// The unfinished file's name ends so, beside the one asked for.
constexpr const char* kPartSuffix = ".part";

// ffmpeg's command line: raw pictures on descriptor 3, raw sound on 4, the
// file given by name (the MP4 index is moved to the front by reading the
// file back, which a pipe cannot do).
std::vector<std::string> EncoderArguments(VideoFormat format, int width, int height,
                                          const VideoWriterOptions& options,
                                          const std::string& temporary) {
  std::vector<std::string> a = {
      "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
      // Both inputs are fully described: ffmpeg must not wait for seconds of
      // one to study it while the other fills up (neither could then go on).
      "-probesize", "32", "-f", "rawvideo", "-pix_fmt", "yuv420p",
      "-video_size", std::to_string(width) + "x" + std::to_string(height),
      "-framerate", std::to_string(VideoWriter::kFramesPerSecond), "-i", "pipe:3",
      "-probesize", "32", "-f", "f32le", "-ar", std::to_string(VideoWriter::kSampleRate),
      "-ac", std::to_string(VideoWriter::kChannels), "-i", "pipe:4",
      "-map", "0:v", "-map", "1:a",
      // BT.709 in limited range, as converted here: what players assume for
      // HD pictures; stated in the stream all the same.
      "-vf", "setsar=1",
      "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
      "-color_range", "tv",
      "-g", std::to_string(options.keyframe_interval)};
  const std::vector<std::string> h264_aac = {
      "-c:v", "libx264", "-preset", options.preset, "-crf", std::to_string(options.crf),
      "-c:a", "aac", "-b:a", "192k"};
  switch (format) {
    case VideoFormat::kMp4:
      a.insert(a.end(), h264_aac.begin(), h264_aac.end());
      a.insert(a.end(), {"-movflags", "+faststart", "-f", "mp4"});
      break;
    case VideoFormat::kMkv:
      a.insert(a.end(), h264_aac.begin(), h264_aac.end());
      a.insert(a.end(), {"-f", "matroska"});
      break;
    case VideoFormat::kWebm:
      // Opus takes 48 kHz, not 44.1. Its encoder puts its look-ahead (312
      // samples) before the sound and marks it to be skipped; the sound is
      // stamped that much later so that after the skip its first sample
      // plays with the first picture, as in the other formats.
      a.insert(a.end(), {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", std::to_string(kVp9Crf),
                         "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                         "-af", "aresample=48000,asetpts=PTS+312",
                         "-c:a", "libopus", "-b:a", "128k", "-f", "webm"});
      break;
  }
  a.insert(a.end(), {"-y", "file:" + temporary});  // whatever characters the name holds
  return a;
}

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The last line of what ffmpeg said, with control characters shown as '?'.
std::string LastLine(const std::string& text) {
  std::string line;
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  size_t begin = text.rfind('\n', end == 0 ? 0 : end - 1);
  begin = begin == std::string::npos ? 0 : begin + 1;
  for (size_t i = begin; i < end && line.size() < 300; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    line += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  return line;
}

}  // namespace

struct VideoWriter::State {
  std::string path;
  std::string temporary;
  VideoFormat format = VideoFormat::kMp4;
  int width = 0;
  int height = 0;
  bool finished = false;

  pid_t pid = -1;
  int video_fd = -1;
  int audio_fd = -1;
  int error_fd = -1;
  std::string said;  // ffmpeg's standard error

  std::vector<uint32_t> last_input;  // the previous frame's pixels, rows packed
  std::vector<uint8_t> picture;      // the same converted for ffmpeg
  bool have_picture = false;
  size_t video_sent = 0;  // bytes of `picture` already in the pipe
  std::vector<float> sound;  // interleaved samples not yet in the pipe
  size_t sound_sent = 0;     // bytes of `sound` already in the pipe
  int64_t pictures = 0;      // pictures written
  int64_t sound_frames = 0;  // sample frames written, silence put in included
  int64_t given_frames = 0;  // sample frames given by the caller

  ~State() { Close(); }

  // Stops ffmpeg, closes the pipes and removes the temporary file unless it
  // was renamed.
  void Close() {
    CloseFd(video_fd);
    CloseFd(audio_fd);
    CloseFd(error_fd);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (!temporary.empty()) {
      unlink(temporary.c_str());
      temporary.clear();
    }
  }

  // Takes what ffmpeg has written to its standard error; false at its end
  // (the process has gone).
  bool Listen() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(error_fd, buffer, sizeof buffer);
      if (got > 0) {
        if (said.size() < kMaxErrorText) said.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      return got < 0 && errno == EAGAIN;
    }
  }

  size_t video_size() const { return picture.size(); }
  size_t sound_size() const { return sound.size() * sizeof(float); }

  // Writes the picture (from video_sent on) and, with
  // `all_sound`, every pending sample, taking sound whenever the sound pipe
  // has room so that ffmpeg never waits for one while we wait on the
  // other. False once ffmpeg has gone.
  bool Pump(bool all_sound) {
    for (;;) {
      const bool video_due = video_sent < video_size();
      const bool sound_due = sound_sent < sound_size();
      if (!video_due && (!sound_due || !all_sound)) break;
      pollfd fds[3] = {{error_fd, POLLIN, 0}, {video_fd, 0, 0}, {audio_fd, 0, 0}};
      if (video_due) fds[1].events = POLLOUT;
      if (sound_due) fds[2].events = POLLOUT;
      const int ready = poll(fds, 3, video_due ? kStuckMs : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (ready == 0) {
        FillSilence();
        continue;
      }
      if (fds[0].revents && !Listen()) return false;
      if (video_due && fds[1].revents) {
        if (fds[1].revents & (POLLERR | POLLHUP)) return false;
        if (!WriteSome(video_fd, picture.data(), video_size(), &video_sent)) {
          return false;
        }
      }
      if (sound_due && fds[2].revents) {
        if (fds[2].revents & (POLLERR | POLLHUP)) return false;
        if (!WriteSome(audio_fd, reinterpret_cast<const uint8_t*>(sound.data()), sound_size(),
                       &sound_sent)) {
          return false;
        }
      }
    }
    if (sound_sent == sound_size() && sound_sent > 0) {
      sound.clear();
      sound_sent = 0;
    }
    return true;
  }

  // ffmpeg takes a picture only once it has the sound up to it. A caller
  // that gives no sound, or gives it late, would leave both pipes waiting
  // for each other; when a picture has not moved for a while, silence
  // stands in for the sound of the pictures already written (the caller's
  // own samples for that time are then left out, see AddAudio).
  void FillSilence() {
    const int64_t due = (pictures - 1) * kSampleRate / kFramesPerSecond;
    if (sound_frames >= due) return;
    sound.resize(sound.size() + static_cast<size_t>(due - sound_frames) * kChannels, 0.0f);
    sound_frames = due;
  }

  static bool WriteSome(int fd, const uint8_t* data, size_t size, size_t* sent) {
    const ssize_t wrote = write(fd, data + *sent, size - *sent);
    if (wrote > 0) *sent += static_cast<size_t>(wrote);
    return wrote >= 0 || errno == EAGAIN || errno == EINTR;
  }

  // Why ffmpeg ended with `status` before its time, or unsuccessfully.
  std::string WhyEnded(int status) const {
    for (int code : {ENOSPC, EFBIG, EDQUOT, EROFS, EIO, EACCES, EPERM, ENOENT, ENOTDIR, EISDIR,
                     ENOMEM}) {
      if (said.find(std::strerror(code)) != std::string::npos) return std::strerror(code);
    }
    if (WIFSIGNALED(status)) {
      return std::string("ffmpeg stopped unexpectedly (") + strsignal(WTERMSIG(status)) + ")";
    }
    const std::string last = LastLine(said);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && last.empty())
      return "ffmpeg could not be started";
    return "ffmpeg failed" + (last.empty() ? std::string() : ": " + last);
  }

  // After a failed write or poll: ffmpeg has gone, or is going. Waits for
  // it and says why.
  std::string Reap() {
    CloseFd(video_fd);
    CloseFd(audio_fd);
    int status = 0;
    if (pid > 0) {
      // Whatever it still says before it ends.
      const int flags = fcntl(error_fd, F_GETFL);
      if (flags >= 0) fcntl(error_fd, F_SETFL, flags & ~O_NONBLOCK);
      Listen();
      waitpid(pid, &status, 0);
      pid = -1;
    }
    return WhyEnded(status);
  }
};

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() {
  Abort();
}

std::string VideoWriter::FindEncoder() {
  return FindProgram("ffmpeg");
}

bool VideoWriter::Fail(const std::string& what) {
  const std::string path = state_ ? state_->path : std::string();
  error_ = "writing " + path + ": " + what;
  state_.reset();  // stops ffmpeg and removes the temporary file
  return false;
}

void VideoWriter::Abort() {
  state_.reset();
}

std::string VideoWriter::temporary_path() const {
  return state_ ? state_->temporary : std::string();
}

pid_t VideoWriter::encoder_pid() const {
  return state_ ? state_->pid : -1;
}

bool VideoWriter::Open(const std::string& path, int width, int height,
                       const VideoWriterOptions& options) {
  state_.reset();
  error_.clear();
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.path = path;
  s.width = width;
  s.height = height;

  if (path.empty()) return Fail("no file name");
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Fail(std::strerror(EISDIR));
  const std::optional<VideoFormat> format = VideoFormatFor(path);
  if (!format) return Fail(std::string("not a video name: it must end in ") +
                           AcceptedVideoExtensions());
  s.format = *format;
  if (width < 2 || height < 2 || width > kMaxSide || height > kMaxSide || width % 2 != 0 ||
      height % 2 != 0) {
    return Fail("the size " + std::to_string(width) + "x" + std::to_string(height) +
                " is not an even size up to " + std::to_string(kMaxSide));
  }
  const std::string ffmpeg = FindEncoder();
  if (ffmpeg.empty()) return Fail("ffmpeg is not installed");

  // The temporary file proves early that the folder takes new files.
  std::string name = TemporaryNameBeside(path, kPartSuffix);
  const int fd = mkstemps(name.data(), static_cast<int>(std::strlen(kPartSuffix)));
  if (fd < 0) return Fail(std::strerror(errno));
  s.temporary = name;
  fchmod(fd, static_cast<mode_t>(0666 & ~ProcessUmask()));
  close(fd);

  // A write to a pipe whose reader has gone fails with EPIPE instead of
  // ending the program.
  signal(SIGPIPE, SIG_IGN);
  int video[2] = {-1, -1}, audio[2] = {-1, -1}, said[2] = {-1, -1};
  if (pipe2(video, O_CLOEXEC) != 0 || pipe2(audio, O_CLOEXEC) != 0 ||
      pipe2(said, O_CLOEXEC) != 0) {
    const int code = errno;
    for (int p : {video[0], video[1], audio[0], audio[1], said[0], said[1]})
      if (p >= 0) close(p);
    return Fail(std::strerror(code));
  }
  // Whole pictures per write where the system allows (fewer wake-ups).
  fcntl(video[1], F_SETPIPE_SZ, 1 << 20);
  ChildStart start;
  start.program = ffmpeg;
  start.argv = EncoderArguments(s.format, width, height, options, s.temporary);
  start.descriptors = {{video[0], 3}, {audio[0], 4}, {said[1], 2}};
  start.death_signal = SIGKILL;
  start.own_session = true;
  const Result<pid_t> child = StartChild(start);
  close(video[0]);
  close(audio[0]);
  close(said[1]);
  s.video_fd = video[1];
  s.audio_fd = audio[1];
  s.error_fd = said[0];
  if (!child) return Fail("cannot start ffmpeg: " + child.reason());
  s.pid = *child;
  if (!SetNonBlocking(s.video_fd) || !SetNonBlocking(s.audio_fd) ||
      !SetNonBlocking(s.error_fd)) {
    return Fail(std::strerror(errno));
  }
  return true;
}

bool VideoWriter::AddFrame(const uint32_t* pixels, int width, int height, size_t stride) {
  if (!state_ || state_->finished) return false;
  State& s = *state_;
  if (width != s.width || height != s.height || !pixels || stride < width * sizeof(uint32_t)) {
    return Fail("a frame of " + std::to_string(width) + "x" + std::to_string(height) +
                " does not fit the video's " + std::to_string(s.width) + "x" +
                std::to_string(s.height));
  }
  const size_t row_bytes = static_cast<size_t>(width) * sizeof(uint32_t);
  const auto* first = reinterpret_cast<const uint8_t*>(pixels);
  if (s.have_picture) {
    bool same = true;
    for (int y = 0; same && y < height; ++y) {
      same = std::memcmp(first + y * stride, s.last_input.data() + static_cast<size_t>(y) * width,
                         row_bytes) == 0;
    }
    if (same) return RepeatFrame();
  }
  if (s.last_input.empty()) s.last_input.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(s.last_input.data() + static_cast<size_t>(y) * width, first + y * stride,
                row_bytes);
  }
  ConvertToYuv420(s.last_input.data(), width, height, row_bytes, &s.picture);
  s.have_picture = true;
  return RepeatFrame();
}

bool VideoWriter::RepeatFrame() {
  if (!state_ || state_->finished) return false;
  State& s = *state_;
  if (!s.have_picture) {
    s.last_input.assign(static_cast<size_t>(s.width) * s.height, 0);  // black
    BlackYuv420(s.width, s.height, &s.picture);
    s.have_picture = true;
  }
  ++s.pictures;
  s.video_sent = 0;
  if (!s.Pump(false)) return Fail(s.Reap());
  return true;
}

bool VideoWriter::AddAudio(const float* interleaved, size_t frames) {
  if (!state_ || state_->finished) return false;
  State& s = *state_;
  // Samples whose time silence has already filled are left out, so the
  // rest keep their time.
  const size_t covered = static_cast<size_t>(
      std::clamp<int64_t>(s.sound_frames - s.given_frames, 0, static_cast<int64_t>(frames)));
  for (size_t i = covered * kChannels; i < frames * kChannels; ++i) {
    const float v = interleaved[i];
    s.sound.push_back(std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f));
  }
  s.given_frames += static_cast<int64_t>(frames);
  s.sound_frames = std::max(s.sound_frames, s.given_frames);
  // What the pipe takes now; the rest goes along with the next picture.
  // The sound runs ahead of the pictures by the video encoder's delay (a
  // second or two), so some waits here: ffmpeg takes it once the pictures
  // have caught up.
  if (s.sound_sent < s.sound_size() &&
      !State::WriteSome(s.audio_fd, reinterpret_cast<const uint8_t*>(s.sound.data()),
                        s.sound_size(), &s.sound_sent)) {
    return Fail(s.Reap());
  }
  return true;
}

bool VideoWriter::Finish() {
  if (!state_ || state_->finished) return false;
  State& s = *state_;
  // The end of the pictures first: the sound still waiting is taken only
  // once ffmpeg knows no picture comes before it.
  CloseFd(s.video_fd);
  if (!s.Pump(true)) return Fail(s.Reap());
  // The end of the sound: ffmpeg drains its encoders, writes the index
  // (moving it to the front of an MP4) and ends.
  CloseFd(s.audio_fd);
  const int flags = fcntl(s.error_fd, F_GETFL);
  if (flags >= 0) fcntl(s.error_fd, F_SETFL, flags & ~O_NONBLOCK);
  s.Listen();
  int status = 0;
  while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
  }
  s.pid = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail(s.WhyEnded(status));
  if (std::rename(s.temporary.c_str(), s.path.c_str()) != 0) return Fail(std::strerror(errno));
  s.temporary.clear();
  s.finished = true;
  state_.reset();
  return true;
}

}  // namespace gs
