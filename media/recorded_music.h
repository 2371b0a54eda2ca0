// The program's music while it records itself: PlayMusic and StopMusic go
// into the recording's sound track at the program time of each call, and
// nothing reaches the sound output.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "media/audio_mix.h"
#include "media/music.h"

namespace gs {

class RecordedMusic : public MusicSink {
 public:
  // The program's time in microseconds, as the recording drives it.
  using ProgramClock = std::function<int64_t()>;

  // Takes the music over until destroyed.
  explicit RecordedMusic(ProgramClock clock);
  ~RecordedMusic() override;
  RecordedMusic(const RecordedMusic&) = delete;
  RecordedMusic& operator=(const RecordedMusic&) = delete;

  // The sound track up to `until_us`, as AudioMix::Render.
  void Render(int64_t until_us, std::vector<float>& out);
  int late_events() const;

  bool Play(const uint8_t* bytes, size_t length, bool loop) override;
  void Stop() override;

 private:
  ProgramClock clock_;
  mutable std::mutex lock_;  // the mix is fed by the show and read by the recorder
  AudioMix mix_;
};

}  // namespace gs
