#include "media/music.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core/file.h"
#include "media/audio_tune.h"
#include "media/midi_file.h"
#include "media/midi_synth.h"
#include "media/wave_format.h"
#include "media/wave_source.h"

namespace gs {
namespace {

using audio::Tune;

struct MusicState {
  std::mutex wave_players_lock;
  std::vector<std::shared_ptr<Tune>> active_wave_players;  // under wave_players_lock

  // The one MIDI tune and its copy of the bytes (callers' thread only, but
  // guarded all the same).
  std::mutex midi_lock;
  std::shared_ptr<Tune> midi_tune;
  std::shared_ptr<const std::vector<uint8_t>> midi_bytes;

  // While set, every call goes here instead (held during the call, so
  // clearing it waits for calls on their way).
  std::mutex sink_lock;
  MusicSink* sink = nullptr;  // under sink_lock
};

// Never destroyed: feeding threads may still use it while the process ends.
MusicState& State() {
  static MusicState* state = new MusicState;
  return *state;
}

void LeaveWavePlayers(const Tune& tune) {
  MusicState& state = State();
  std::lock_guard<std::mutex> lock(state.wave_players_lock);
  auto& players = state.active_wave_players;
  players.erase(std::remove_if(players.begin(), players.end(),
                               [&](const std::shared_ptr<Tune>& t) { return t.get() == &tune; }),
                players.end());
}

bool StartWaveTune(const uint8_t* bytes, size_t length, bool loop) {
  const WaveLayout layout = ReadWaveLayout(bytes, length);
  // A "fmt " chunk too short for its fields names no format the output can
  // take: like any such format the tune starts, is not heard, and is given up.
  if (!layout.ok() && layout.refusal != WaveRefusal::kBadFormat) return false;
  const audio::PcmFormat format = audio::FormatOfWave(layout);
  std::shared_ptr<Tune> tune;
  try {
    std::vector<uint8_t> samples(bytes + layout.data_offset,
                                 bytes + layout.data_offset + layout.data_length);
    tune = std::make_shared<Tune>(std::make_unique<WaveSource>(std::move(samples), format, loop),
                                  LeaveWavePlayers);
    MusicState& state = State();
    std::lock_guard<std::mutex> lock(state.wave_players_lock);
    state.active_wave_players.push_back(tune);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A format no output can take is simply not heard; the start goes on.
  Tune::Start(tune);
  return true;
}

void StopMidiTune(MusicState& state) {
  if (state.midi_tune) state.midi_tune->Stop();
  state.midi_tune.reset();
  state.midi_bytes.reset();
}

bool StartMidiTune(const uint8_t* bytes, size_t length, bool loop) {
  MusicState& state = State();
  std::lock_guard<std::mutex> lock(state.midi_lock);
  StopMidiTune(state);
  try {
    state.midi_bytes = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + length);
    if (!ReadMidiLayout(bytes, length).ok) return true;  // kept, but silent
    state.midi_tune =
        std::make_shared<Tune>(std::make_unique<MidiSource>(state.midi_bytes, loop), nullptr);
  } catch (const std::bad_alloc&) {
    state.midi_tune.reset();
    return true;
  }
  Tune::Start(state.midi_tune);
  return true;
}

bool PlayBytes(const uint8_t* bytes, int64_t length, bool loop) {
  if (!bytes || length <= 0) return false;
  const size_t size = static_cast<size_t>(length);
  {
    MusicState& state = State();
    std::lock_guard<std::mutex> lock(state.sink_lock);
    if (state.sink) return state.sink->Play(bytes, size, loop);
  }
  if (LooksLikeWave(bytes, size)) return StartWaveTune(bytes, size, loop);
  if (LooksLikeMidi(bytes, size)) return StartMidiTune(bytes, size, loop);
  return false;
}

}  // namespace

bool PlayMusic(const ByteBlock* bytes, bool loop) {
  if (!bytes) return false;
  return PlayBytes(bytes->bytes(), bytes->length, loop);
}

bool PlayMusic(const std::string& file_name, bool loop) {
  if (file_name.empty()) return false;
  // Larger than any tune decoded for playback may become.
  WholeFileRead options;
  options.limit = uint64_t{256} << 20;
  const Result<std::vector<uint8_t>> contents = ReadWholeFile(file_name, options);
  if (!contents) return false;
  return PlayBytes(contents->data(), static_cast<int64_t>(contents->size()), loop);
}

void StopMusic() {
  MusicState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.sink_lock);
    if (state.sink) {
      state.sink->Stop();
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lock(state.midi_lock);
    StopMidiTune(state);
  }
  std::lock_guard<std::mutex> lock(state.wave_players_lock);
  for (const auto& tune : state.active_wave_players) tune->Stop();
}

void DivertMusic(MusicSink* sink) {
  MusicState& state = State();
  std::lock_guard<std::mutex> lock(state.sink_lock);
  state.sink = sink;
}

int ActiveWavePlayerCount() {
  MusicState& state = State();
  std::lock_guard<std::mutex> lock(state.wave_players_lock);
  return static_cast<int>(state.active_wave_players.size());
}

}  // namespace gs
