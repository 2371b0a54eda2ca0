/*
 * Diverts the program's music to itself for its whole lifetime and hands each Play and Stop to an
 * AudioMix, stamped with the clock's current time. One mutex guards the mix, shared between those
 * callers and Render.
 */
#include "media/recorded_music.h"

namespace gs {

RecordedMusic::RecordedMusic(ProgramClock clock) : clock_(std::move(clock)) {
  DivertMusic(this);
}

RecordedMusic::~RecordedMusic() {
  DivertMusic(nullptr);
}

void RecordedMusic::Render(int64_t until_us, std::vector<float>& out) {
  std::lock_guard<std::mutex> lock(lock_);
  mix_.Render(until_us, out);
}

int RecordedMusic::late_events() const {
  std::lock_guard<std::mutex> lock(lock_);
  return mix_.late_events();
}

bool RecordedMusic::Play(const uint8_t* bytes, size_t length, bool loop) {
  std::lock_guard<std::mutex> lock(lock_);
  return mix_.Start(bytes, length, loop, clock_());
}

void RecordedMusic::Stop() {
  std::lock_guard<std::mutex> lock(lock_);
  mix_.StopAll(clock_());
}

}  // namespace gs
