// Music playback: WAV tunes fed to the default audio output, MIDI through a
// software synthesiser. Every call returns at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/byte_block.h"

namespace gs {

bool PlayMusic(const ByteBlock* bytes, bool loop = false);
bool PlayMusic(const std::string& file_name, bool loop = false);
void StopMusic();

// Takes the tunes instead of the sound output: a recording's sound track.
class MusicSink {
 public:
  virtual ~MusicSink() = default;
  // The bytes as PlayMusic got them (never null or empty); returns what
  // PlayMusic returns.
  virtual bool Play(const uint8_t* bytes, size_t length, bool loop) = 0;
  virtual void Stop() = 0;
};

// From now on PlayMusic and StopMusic go to `sink` (null: back to the sound
// output). Returns once no call is still on its way to the previous sink.
void DivertMusic(MusicSink* sink);

// Number of WAV tunes in active_wave_players (tests and reports).
int ActiveWavePlayerCount();

}  // namespace gs
