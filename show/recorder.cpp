#include "show/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "core/clock.h"
#include "core/driven_clock.h"
#include "core/fatal_cleanup.h"
#include "core/quoted.h"
#include "core/result.h"
#include "greeting/load.h"
#include "media/calm_picture.h"
#include "media/picture_render.h"
#include "media/recorded_music.h"
#include "media/video_writer.h"
#include "show/active_greeting.h"
#include "show/program.h"
#include "stage/capture.h"
#include "stage/error_box.h"
#include "stage/event_loop.h"
#include "stage/private_screen.h"
#include "stage/program_end.h"
#include "stage/root_background.h"
#include "stage/session.h"
#include "stage/x_connection.h"

namespace gs {
namespace {

// The standard show's length in program time (its delays and timer periods),
// for the progress line; a greeting's closing countdown adds to it.
constexpr double kShowSeconds = 145.3;
// A show that runs longer than this in program time has gone wrong.
constexpr int64_t kMaxProgramUs = int64_t{15} * 60 * 1000000;

int64_t FrameTimeUs(int64_t frame) {
  return (frame * 1000000 + VideoWriter::kFramesPerSecond - 1) / VideoWriter::kFramesPerSecond;
}

void Say(const std::string& text) {
  std::fprintf(stderr, "greeting-show: %s\n", text.c_str());
}

// What the lost-screen hook says, made beforehand: the hook may only make
// system calls.
char g_lost_message[4200];
size_t g_lost_message_size = 0;

// The private screen went away (killed, or crashed): the show cannot go on,
// and the X library ends the process right after this.
void RemovePartialFileOnLostScreen() {
  CleanUpForFatalEndNow();
  ssize_t ignored = write(2, g_lost_message, g_lost_message_size);
  (void)ignored;
}

// Ctrl-C, a kill, a closed terminal, a crash or a lost screen half way: the
// encoder is killed first, so that nothing writes to the file once it is
// gone, then the partial file goes (the private screen's cookie with it,
// and the screen itself follows its parent).
void RemovePartialFileOnEveryEnd(const std::string& path, pid_t encoder, const std::string& output) {
  if (RemoveFileOnFatalSignal(path) < 0) return;
  KillOnFatalSignal(encoder);
  const std::string lost =
      "greeting-show: writing " + output + ": the private screen was lost; nothing was written\n";
  g_lost_message_size = std::min(lost.size(), sizeof g_lost_message);
  std::memcpy(g_lost_message, lost.data(), g_lost_message_size);
  x::SetConnectionLostHook(RemovePartialFileOnLostScreen);
}

// Nothing of the user's session may reach the recording: of the
// environment only what says where programs, fonts, settings and temporary
// files are and how text is shown stays. No session bus, no sound server,
// no Wayland or X display of the user's, no runtime folder.
void LeaveTheSession(const std::string& display, const std::string& authority) {
  static const char* const kKept[] = {"PATH", "HOME", "USER", "LOGNAME", "TMPDIR", "TZ", "LANG",
                                      "LANGUAGE", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                      "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CACHE_HOME",
                                      "FONTCONFIG_FILE", "FONTCONFIG_PATH"};
  std::vector<std::pair<std::string, std::string>> kept;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = text.substr(0, equals);
    bool keep = name.rfind("LC_", 0) == 0 || name.rfind("GS_TEST_", 0) == 0 ||
                name.find("SAN_OPTIONS") != std::string::npos;
    for (const char* wanted : kKept) keep = keep || name == wanted;
    if (keep) kept.emplace_back(name, text.substr(equals + 1));
  }
  clearenv();
  for (const auto& [name, value] : kept) setenv(name.c_str(), value.c_str(), 1);
  setenv("DISPLAY", display.c_str(), 1);
  setenv("XAUTHORITY", authority.c_str(), 1);
  setenv("XDG_SESSION_TYPE", "x11", 1);
  UsePrivateScreen();
}

class Recording : public ClockDriver {
 public:
  Recording() : music_(DrivenTimeUs) {}

  Result<void> Open(const CommandLine& line) {
    // gs::Fail, not the member: nothing has started that could fail.
    if (!writer_.Open(line.output, line.width, line.height)) return gs::Fail(writer_.error());
    RemovePartialFileOnEveryEnd(writer_.temporary_path(), writer_.encoder_pid(), line.output);
    expected_seconds_ = kShowSeconds + ClosingSeconds();
    progress_ = isatty(2);
    started_us_ = MonotonicUs();
    return {};
  }

  int64_t NextStopUs(int64_t now_us) override {
    int64_t frame = now_us * VideoWriter::kFramesPerSecond / 1000000 + 1;
    while (FrameTimeUs(frame) <= now_us) ++frame;
    return FrameTimeUs(frame);
  }

  void AtStop(int64_t now_us) override {
    if (now_us > kMaxProgramUs)
      Fail("the show did not end within 15 minutes of its own time");
    else
      AddFrame(now_us);
    // Nothing more can go into the file: end here rather than play the rest
    // of the show unrecorded (or, past the limit, for ever).
    if (failed_) EndProgram(1);
  }

  // The frame at `now_us` and the sound up to it.
  void AddFrame(int64_t now_us) {
    if (failed_) return;
    bool ok = GrabScreen(frame_) && frame_.width == writer_width() &&
              writer_.AddFrame(frame_.pixels.data(), frame_.width, frame_.height,
                               static_cast<size_t>(frame_.width) * 4);
    if (!ok) {
      Fail(writer_.error().empty() ? "the private screen could not be read" : writer_.error());
      return;
    }
    ++frames_;
    // The sound only up to the time reached: a tune started or stopped later
    // in this frame still lands on its own sample.
    AddSoundUntil(now_us);
    if (progress_ && frames_ % 15 == 0) ShowProgress(now_us);
  }

  void AddSoundUntil(int64_t until_us) {
    sound_.clear();
    music_.Render(until_us, sound_);
    if (!sound_.empty() && !writer_.AddAudio(sound_.data(), sound_.size() / 2))
      Fail(writer_.error());
  }

  // The show has ended with `status` at the current program time.
  int Finish(int status) {
    if (progress_) std::fputs("\r\033[K", stderr);
    if (status != 0 && !failed_) Fail("the show stopped with an error");
    // The closing frame: time never leaves the end's moment, so its frame is
    // taken here.
    if (!failed_) AddFrame(DrivenTimeUs());
    if (!failed_) AddSoundUntil(FrameTimeUs(frames_));  // to the end of the last frame
    KillOnFatalSignal(0);
    if (failed_) {
      writer_.Abort();
      Say(error_ + "; nothing was written");
      return 1;
    }
    if (!writer_.Finish()) {
      Say(writer_.error() + "; nothing was written");
      return 1;
    }
    double wall = (MonotonicUs() - started_us_) / 1e6;
    double length = DrivenTimeUs() / 1e6;
    std::fprintf(stderr, "greeting-show: recorded %.1f s of show in %.1f s\n", length, wall);
    return 0;
  }

  void set_width(int width) { width_ = width; }

 private:
  int writer_width() const { return width_; }

  void Fail(const std::string& what) {
    if (failed_) return;
    failed_ = true;
    error_ = what;
  }

  void ShowProgress(int64_t now_us) {
    double done = std::min(1.0, now_us / 1e6 / expected_seconds_);
    double elapsed = (MonotonicUs() - started_us_) / 1e6;
    double left = done > 0.01 ? elapsed * (1.0 - done) / done : 0.0;
    std::fprintf(stderr, "\r\033[Krecording: %3.0f%%, %.0f s elapsed, about %.0f s left",
                 done * 100.0, elapsed, left);
    std::fflush(stderr);
  }

  VideoWriter writer_;
  RecordedMusic music_;  // takes the show's tunes over while it lives
  Image frame_;
  std::vector<float> sound_;
  int64_t frames_ = 0;
  int width_ = 0;
  bool failed_ = false;
  std::string error_;
  bool progress_ = false;
  double expected_seconds_ = kShowSeconds;
  int64_t started_us_ = 0;
};

Recording* g_recording = nullptr;

int FinishRecording(int32_t status) {
  return g_recording ? g_recording->Finish(status) : status;
}

// The picture under the show: the given file, or our calm one.
bool LoadBackground(const CommandLine& line, Image* picture) {
  if (line.background.empty()) {
    *picture = CalmPicture(line.width, line.height);
    return true;
  }
  // The same limits as a greeting's pictures: a background is as much a
  // file from outside.
  const Result<std::unique_ptr<Picture>> decoded = ReadPictureFile(line.background);
  if (!decoded) {
    Say(Quoted(line.background) + " " + decoded.reason());
    return false;
  }
  *picture = RenderPicture(**decoded, 0x00FFFFFF);
  return true;
}

}  // namespace

int RunRecording(const CommandLine& line) {
  if (!line.greeting.empty()) {
    GreetingLoad load = LoadGreetingFile(line.greeting);
    if (!load.problems.empty()) {
      for (const std::string& problem : load.problems)
        std::fprintf(stderr, "%s\n", problem.c_str());
      return 2;
    }
    UseGreeting(std::move(*load.greeting));
  }
  Image background;
  if (!LoadBackground(line, &background)) return 2;
  static PrivateScreen screen;
  if (FindXvfb().empty()) {
    Say("recording needs Xvfb, which is not installed (Debian: apt install xvfb)");
    return 1;
  }
  if (VideoWriter::FindEncoder().empty()) {
    Say("recording needs ffmpeg, which is not installed (Debian: apt install ffmpeg)");
    return 1;
  }
  static Recording recording;
  recording.set_width(line.width);
  if (const Result<void> opened = recording.Open(line); !opened) {
    Say(opened.reason());
    return 1;
  }
  if (const Result<void> started = screen.Start(line.width, line.height); !started) {
    Say(started.reason());
    return 1;
  }
  // Only the private screen: nothing of the show reaches the user's desktop,
  // and nothing of the user's session reaches the show.
  LeaveTheSession(screen.display(), screen.authority());
  const bool connected = FrameworkInit();
  screen.ForgetAuthority();  // the server has the cookie, we have the connection
  if (!connected || !SetRootBackground(background)) {
    Say("the private screen " + screen.display() + " does not answer");
    return 1;
  }
  SendErrorBoxToStandardError();
  g_recording = &recording;
  SetEndObserver(FinishRecording);
  DriveClock(&recording);
  return RunProgram();
}

}  // namespace gs
